#include "reports/ldreport.h"

#include <string>

#include "stats/screen.h"

namespace {

const std::string kStars(80, '*');
const std::string kDashes(80, '-');

}  // namespace

void writeLdHeader(Workspace& ws, int16_t locusA, int16_t locusB) {
    TextFile& f = ws.ldFile;
    putLine(f, "");
    putLine(f, "");
    putLine(f, kStars);
    putLine(f, "ANALYSIS OF LINKAGE DESEQUILIBRIUM BETWEEN " + ws.locusName[locusA] + " - " + ws.locusName[locusB]);
    putLine(f, "");
    putLine(f, kStars);
    putLine(f, "");
    putLine(f, "                 NUMBER OF      COMMON         CHI-");
    putLine(f, "  POPULATION      COMPARISONS    CORRELATION    SQUARE    D.F.    PROB.");
    putLine(f, kDashes);
}

void writeLdSummaryRow(Workspace& ws, int16_t mode, int16_t locusA, int16_t locusB, float level) {
    TextFile& f = ws.ldFile;
    putText(f, mode == 0 ? ws.popName[ws.curPop] + std::string(13, ' ') : std::string("ALL SUBPOP       "));
    if (ws.fixedFlag != 0) {
        putLine(f, ": AN ALLELE AT ONE OR BOTH LOCI IS FIXED");
        return;
    }
    if (ws.noInfoFlag != 0) {
        putLine(f, "NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS");
        return;
    }
    putText(f, "    ");
    putInt(f, ws.pairN, 3);
    putText(f, "          ");
    putReal(f, ws.commonCorrelation, 7, 5);
    putText(f, "       ");
    putReal(f, ws.chiTotal, 4, 2);
    putText(f, "     ");
    putInt(f, ws.degreesOfFreedom);
    putText(f, "    ");
    putReal(f, ws.chiTotalProb, 6, 4);
    putLineEnd(f);

    bool anySignificant = screenAllelePairs(ws, locusA, locusB);
    if (ws.chiTotalProb <= level || anySignificant) writeLdDetail(ws, locusA, locusB, mode);
}

void writeLdDetail(Workspace& ws, int16_t locusA, int16_t locusB, int16_t mode) {
    TextFile& f = ws.tempFile;
    putLine(f, "");
    putLine(f, "");
    putLine(f, kStars);
    putLine(f, "detailed output " + ws.locusName[locusA] + " - " + ws.locusName[locusB]);
    putLine(f, "");
    putLine(f, mode == 0 ? "population " + ws.popName[ws.curPop] : std::string("all subpopulations"));
    putLine(f, kStars);
    putLine(f, "");
    putText(f, "Sample size= ");
    putInt(f, ws.pairN);
    putLine(f, " individuals");
    putLine(f, "");
    putLine(f, "   ALLELES     " "    T(IJ)" "      D(IJ)  " "      R(IJ)  " " CHI-SQUARE" "   PROB.");
    for (int i = 1; i <= ws.nAlleles[locusA]; ++i) {
        for (int j = 1; j <= ws.nAlleles[locusB]; ++j) {
            if ((*ws.dij)[i][j] == 0) continue;
            putText(f, "    ");
            putInt(f, i);
            putText(f, "  -  ");
            putInt(f, j);
            putText(f, "        ");
            putReal(f, (*ws.pairHapCount)[i][j], 5, 1);
            putText(f, "    ");
            putReal(f, (*ws.dij)[i][j], 8, 5);
            putText(f, "    ");
            putReal(f, (*ws.rij)[i][j], 8, 5);
            putText(f, "    ");
            putReal(f, ws.chiSquare[i][j], 7, 2);
            putText(f, "    ");
            putReal(f, ws.chiProb[i][j], 6, 4);
            putLineEnd(f);
        }
    }
    putLine(f, "");
    putText(f, "variance= ");
    putReal(f, ws.variance, 7, 5);
    putLineEnd(f);
    putText(f, "common correlation= ");
    putReal(f, ws.commonCorrelation, 7, 5);
    putLineEnd(f);
    putText(f, "chi-square(");
    putInt(f, ws.degreesOfFreedom);
    putText(f, ")=");
    putReal(f, ws.chiTotal, 4, 2);
    putLineEnd(f);
    putText(f, "prob.= ");
    putReal(f, ws.chiTotalProb, 6, 4);
    putLineEnd(f);
}
