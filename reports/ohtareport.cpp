#include "reports/ohtareport.h"

#include <string>

namespace {

void writeLine(TextFile& f, const std::string& s) {
    writeString(f, s);
    ioCheck();
    writeLineEnd(f);
    ioCheck();
}

void writeText(TextFile& f, const std::string& s) {
    writeString(f, s);
    ioCheck();
}

void writeComponent(TextFile& f, float v) {
    writeReal(f, v, 7, 5);
    ioCheck();
}

}  // namespace

void writeOhtaHeading(Workspace& ws) {
    TextFile& f = ws.ohtaFile;
    const std::string stars(80, '*');
    const std::string rule(80, '-');
    writeLine(f, stars);
    writeLine(f, "VARIANCE COMPONENTS OF LINKAGE DESEQUILIBRIUM");
    writeLine(f, rule);
    writeLine(f, std::string(19, ' ') + "WITHIN SUBPOPULATION" + std::string(4, ' ') + "BETWEEN SUBPOPULATION" +
                     std::string(4, ' ') + "TOTAL POPULATION");
    writeLine(f, "LOCI COMPARATED" + std::string(9, ' ') + "COMPONENTS" + std::string(14, ' ') + "COMPONENT");
    writeLine(f, std::string(19, ' ') + std::string(20, '-') + std::string(4, ' ') + std::string(20, '-') +
                     std::string(4, ' ') + std::string(16, '-'));
    writeLine(f, std::string(21, ' ') + "D(IS)" + std::string(6, ' ') + "D\"(IS)" + std::string(7, ' ') + "D(ST)" +
                     std::string(6, ' ') + "D\"(ST)" + std::string(10, ' ') + "D(IT)");
    writeLine(f, rule);
}

void writeOhtaRow(Workspace& ws, int16_t locusA, int16_t locusB, float dIS, float dPrimeIS, float dST,
                  float dPrimeST, float dIT) {
    TextFile& f = ws.ohtaFile;
    writeText(f, "  ");
    writeText(f, ws.locusName[locusA]);
    writeText(f, " - ");
    writeText(f, ws.locusName[locusB]);
    writeText(f, "    ");
    writeText(f, "  ");
    writeComponent(f, dIS);
    writeText(f, "  ");
    writeComponent(f, dPrimeIS);
    writeText(f, "      ");
    writeText(f, "  ");
    writeComponent(f, dST);
    writeText(f, "  ");
    writeComponent(f, dPrimeST);
    writeText(f, "      ");
    writeText(f, "   ");
    writeComponent(f, dIT);
    writeLineEnd(f);
    ioCheck();
}
