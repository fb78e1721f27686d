#include "reports/freqtable.h"

#include <algorithm>

namespace {

void putString(TextFile& f, const std::string& s, int width = 0) {
    writeString(f, s, width);
    ioCheck();
}

void putInt(TextFile& f, long long n, int width = 0) {
    writeInt(f, n, width);
    ioCheck();
}

void putReal(TextFile& f, float v, int width, int decimals) {
    writeReal(f, v, width, decimals);
    ioCheck();
}

void endLine(TextFile& f) {
    writeLineEnd(f);
    ioCheck();
}

// One block of up to ten populations, first..last: the population heading line, then a section
// per locus with the pooled column and one column per population.
void writeBlock(TextFile& f, const Workspace& ws, int first, int last) {
    for (int p = first; p <= last; ++p) {
        putString(f, "    ");
        putInt(f, p);
        putString(f, "  ");
    }
    endLine(f);
    for (int l = 1; l <= ws.locusCount; ++l) {
        putString(f, ws.locusName[l]);
        endLine(f);
        putString(f, " (N)");
        putString(f, "  ");
        putInt(f, ws.locusTypedTotal[l], 4);
        for (int p = first; p <= last; ++p) {
            putString(f, "    ");
            putInt(f, ws.typedCount[p][l], 3);
        }
        endLine(f);
        for (int a = 1; a <= ws.nAlleles[l]; ++a) {
            putString(f, "  ");
            putInt(f, a);
            putString(f, "  ");
            putReal(f, (*ws.pooledFreq)[l][a], 5, 3);
            for (int p = first; p <= last; ++p) {
                putString(f, "  ");
                putReal(f, ws.alleleFreq[p][l][a], 5, 3);
            }
            endLine(f);
        }
        endLine(f);
    }
    endLine(f);
}

}  // namespace

void writeFreqTable(Workspace& ws, const std::string& name) {
    TextFile freqFile;
    bindFile(freqFile, name);
    openWrite(freqFile);
    ioCheck();

    endLine(freqFile);
    putString(freqFile, "        ALLELIC FREQUENCIES IN SUBPOPULATIONS        ");
    endLine(freqFile);
    endLine(freqFile);
    endLine(freqFile);
    // The first block's population heading continues this line.
    putString(freqFile, "LOCUS  TOT");

    for (int k = 1; k <= 6; ++k) {
        const int first = 10 * k - 9;
        if (first > ws.popCount) continue;
        writeBlock(freqFile, ws, first, std::min(10 * k, static_cast<int>(ws.popCount)));
    }

    closeFile(freqFile);
    ioCheck();
}
