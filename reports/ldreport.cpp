#include "reports/ldreport.h"

#include <string>

#include "stats/screen.h"

namespace {

const std::string kStars(80, '*');
const std::string kDashes(80, '-');

void text(TextFile& f, const std::string& s) {
    writeString(f, s);
    ioCheck();
}

void integer(TextFile& f, long long n, int width = 0) {
    writeInt(f, n, width);
    ioCheck();
}

void real(TextFile& f, float v, int width, int decimals) {
    writeReal(f, v, width, decimals);
    ioCheck();
}

void lineEnd(TextFile& f) {
    writeLineEnd(f);
    ioCheck();
}

void line(TextFile& f, const std::string& s) {
    text(f, s);
    lineEnd(f);
}

}  // namespace

void writeLdHeader(Workspace& ws, int16_t locusA, int16_t locusB) {
    TextFile& f = ws.ldFile;
    line(f, "");
    line(f, "");
    line(f, kStars);
    line(f, "ANALYSIS OF LINKAGE DESEQUILIBRIUM BETWEEN " + ws.locusName[locusA] + " - " + ws.locusName[locusB]);
    line(f, "");
    line(f, kStars);
    line(f, "");
    line(f, "                 NUMBER OF      COMMON         CHI-");
    line(f, "  POPULATION      COMPARISONS    CORRELATION    SQUARE    D.F.    PROB.");
    line(f, kDashes);
}

void writeLdSummaryRow(Workspace& ws, int16_t mode, int16_t locusA, int16_t locusB, float level) {
    TextFile& f = ws.ldFile;
    text(f, mode == 0 ? ws.popName[ws.curPop] + std::string(13, ' ') : std::string("ALL SUBPOP       "));
    if (ws.fixedFlag != 0) {
        line(f, ": AN ALLELE AT ONE OR BOTH LOCI IS FIXED");
        return;
    }
    if (ws.noInfoFlag != 0) {
        line(f, "NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS");
        return;
    }
    text(f, "    ");
    integer(f, ws.pairN, 3);
    text(f, "          ");
    real(f, ws.commonCorrelation, 7, 5);
    text(f, "       ");
    real(f, ws.chiTotal, 4, 2);
    text(f, "     ");
    integer(f, ws.degreesOfFreedom);
    text(f, "    ");
    real(f, ws.chiTotalProb, 6, 4);
    lineEnd(f);

    bool anySignificant = screenAllelePairs(ws, locusA, locusB);
    if (ws.chiTotalProb <= level || anySignificant) writeLdDetail(ws, locusA, locusB, mode);
}

void writeLdDetail(Workspace& ws, int16_t locusA, int16_t locusB, int16_t mode) {
    TextFile& f = ws.tempFile;
    line(f, "");
    line(f, "");
    line(f, kStars);
    line(f, "detailed output " + ws.locusName[locusA] + " - " + ws.locusName[locusB]);
    line(f, "");
    line(f, mode == 0 ? "population " + ws.popName[ws.curPop] : std::string("all subpopulations"));
    line(f, kStars);
    line(f, "");
    text(f, "Sample size= ");
    integer(f, ws.pairN);
    line(f, " individuals");
    line(f, "");
    line(f, "   ALLELES     " "    T(IJ)" "      D(IJ)  " "      R(IJ)  " " CHI-SQUARE" "   PROB.");
    for (int i = 1; i <= ws.nAlleles[locusA]; ++i) {
        for (int j = 1; j <= ws.nAlleles[locusB]; ++j) {
            if ((*ws.dij)[i][j] == 0) continue;
            text(f, "    ");
            integer(f, i);
            text(f, "  -  ");
            integer(f, j);
            text(f, "        ");
            real(f, (*ws.pairHapCount)[i][j], 5, 1);
            text(f, "    ");
            real(f, (*ws.dij)[i][j], 8, 5);
            text(f, "    ");
            real(f, (*ws.rij)[i][j], 8, 5);
            text(f, "    ");
            real(f, ws.chiSquare[i][j], 7, 2);
            text(f, "    ");
            real(f, ws.chiProb[i][j], 6, 4);
            lineEnd(f);
        }
    }
    line(f, "");
    text(f, "variance= ");
    real(f, ws.variance, 7, 5);
    lineEnd(f);
    text(f, "common correlation= ");
    real(f, ws.commonCorrelation, 7, 5);
    lineEnd(f);
    text(f, "chi-square(");
    integer(f, ws.degreesOfFreedom);
    text(f, ")=");
    real(f, ws.chiTotal, 4, 2);
    lineEnd(f);
    text(f, "prob.= ");
    real(f, ws.chiTotalProb, 6, 4);
    lineEnd(f);
}
