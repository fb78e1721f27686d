#include "reports/freqtable.h"

#include <algorithm>

namespace {

// One block of up to ten populations, first..last: the population heading line, then a section
// per locus with the pooled column and one column per population.
void writeBlock(TextFile& f, const Workspace& ws, int first, int last) {
    for (int p = first; p <= last; ++p) {
        putText(f, "    ");
        putInt(f, p);
        putText(f, "  ");
    }
    putLineEnd(f);
    for (int l = 1; l <= ws.locusCount; ++l) {
        putText(f, ws.locusName[l]);
        putLineEnd(f);
        putText(f, " (N)");
        putText(f, "  ");
        putInt(f, ws.locusTypedTotal[l], 4);
        for (int p = first; p <= last; ++p) {
            putText(f, "    ");
            putInt(f, ws.typedCount[p][l], 3);
        }
        putLineEnd(f);
        for (int a = 1; a <= ws.nAlleles[l]; ++a) {
            putText(f, "  ");
            putInt(f, a);
            putText(f, "  ");
            putReal(f, (*ws.pooledFreq)[l][a], 5, 3);
            for (int p = first; p <= last; ++p) {
                putText(f, "  ");
                putReal(f, ws.alleleFreq[p][l][a], 5, 3);
            }
            putLineEnd(f);
        }
        putLineEnd(f);
    }
    putLineEnd(f);
}

}  // namespace

void writeFreqTable(Workspace& ws, const std::string& name) {
    TextFile freqFile;
    bindFile(freqFile, name);
    openWrite(freqFile);
    ioCheck();

    putLineEnd(freqFile);
    putText(freqFile, "        ALLELIC FREQUENCIES IN SUBPOPULATIONS        ");
    putLineEnd(freqFile);
    putLineEnd(freqFile);
    putLineEnd(freqFile);
    // The first block's population heading continues this line.
    putText(freqFile, "LOCUS  TOT");

    for (int k = 1; k <= 6; ++k) {
        const int first = 10 * k - 9;
        if (first > ws.popCount) continue;
        writeBlock(freqFile, ws, first, std::min(10 * k, static_cast<int>(ws.popCount)));
    }

    closeFile(freqFile);
    ioCheck();
}
