#include "reports/ohtareport.h"

#include <string>

void writeOhtaHeading(Workspace& ws) {
    TextFile& f = ws.ohtaFile;
    const std::string stars(80, '*');
    const std::string rule(80, '-');
    putLine(f, stars);
    putLine(f, "VARIANCE COMPONENTS OF LINKAGE DESEQUILIBRIUM");
    putLine(f, rule);
    putLine(f, std::string(19, ' ') + "WITHIN SUBPOPULATION" + std::string(4, ' ') + "BETWEEN SUBPOPULATION" +
                     std::string(4, ' ') + "TOTAL POPULATION");
    putLine(f, "LOCI COMPARATED" + std::string(9, ' ') + "COMPONENTS" + std::string(14, ' ') + "COMPONENT");
    putLine(f, std::string(19, ' ') + std::string(20, '-') + std::string(4, ' ') + std::string(20, '-') +
                     std::string(4, ' ') + std::string(16, '-'));
    putLine(f, std::string(21, ' ') + "D(IS)" + std::string(6, ' ') + "D\"(IS)" + std::string(7, ' ') + "D(ST)" +
                     std::string(6, ' ') + "D\"(ST)" + std::string(10, ' ') + "D(IT)");
    putLine(f, rule);
}

void writeOhtaRow(Workspace& ws, int16_t locusA, int16_t locusB, float dIS, float dPrimeIS, float dST,
                  float dPrimeST, float dIT) {
    TextFile& f = ws.ohtaFile;
    putText(f, "  ");
    putText(f, ws.locusName[locusA]);
    putText(f, " - ");
    putText(f, ws.locusName[locusB]);
    putText(f, "    ");
    putText(f, "  ");
    putReal(f, dIS, 7, 5);
    putText(f, "  ");
    putReal(f, dPrimeIS, 7, 5);
    putText(f, "      ");
    putText(f, "  ");
    putReal(f, dST, 7, 5);
    putText(f, "  ");
    putReal(f, dPrimeST, 7, 5);
    putText(f, "      ");
    putText(f, "   ");
    putReal(f, dIT, 7, 5);
    putLineEnd(f);
}
