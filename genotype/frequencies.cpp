#include "genotype/frequencies.h"

#include <string>

#include "genotype/input.h"

void countAlleles(Workspace& ws) {
    TextFile& f = ws.inputFile;
    const int p = ws.curPop;
    const int n = ws.sampleSize[p];
    for (int t = 1; t <= n; ++t) {
        if (inputExhausted(ws)) return;
        for (int l = 1; l <= ws.locusCount; ++l) {
            ws.firstAllele[l] = readGenotypeValue(f);
            ws.secondAllele[l] = readGenotypeValue(f);
            const int a = ws.firstAllele[l];
            const int b = ws.secondAllele[l];
            if (!isAllele(a, ws.nAlleles[l]) || !isAllele(b, ws.nAlleles[l])) continue;
            if (a != b) {
                ws.alleleFreq[p][l][a] += 1;
                ws.alleleFreq[p][l][b] += 1;
            } else {
                ws.alleleFreq[p][l][a] += 2;
            }
            ws.typedCount[p][l] += 1;
        }
        // The pair passes skip the rest of the line after a record; a further value there would be
        // read here as the start of the next record, so the two readings would disagree.
        long line = f.line;
        bool blankRest = lineRestIsBlank(f);
        ioCheck();
        if (!blankRest)
            refuseRun(displayName(f) + ": line " + std::to_string(line) + ": a further value follows the " +
                      std::to_string(2 * ws.locusCount) + " values of individual " + std::to_string(t) +
                      " of population " + std::to_string(p) + "; each record must end its line");
    }
}

void computeAlleleFrequencies(Workspace& ws) {
    for (int l = 1; l <= ws.locusCount; ++l)
        for (int p = 1; p <= ws.popCount; ++p) ws.locusTypedTotal[l] += ws.typedCount[p][l];

    for (int p = 1; p <= ws.popCount; ++p)
        for (int l = 1; l <= ws.locusCount; ++l) {
            if (ws.typedCount[p][l] == 0) continue;
            const long double copies = 2.0L * ws.typedCount[p][l];
            for (int i = 1; i <= ws.nAlleles[l]; ++i)
                ws.alleleFreq[p][l][i] = static_cast<float>(static_cast<long double>(ws.alleleFreq[p][l][i]) / copies);
        }

    // Each population's weight is its share of the typed individuals of the locus, rounded to
    // float; the pooled frequency is rounded to float after every population's term.
    float weight[kMaxPops + 1][kMaxLoci + 1] = {};
    for (int l = 1; l <= ws.locusCount; ++l)
        for (int p = 1; p <= ws.popCount; ++p)
            if (ws.typedCount[p][l] != 0)
                weight[p][l] = static_cast<float>(static_cast<long double>(ws.typedCount[p][l]) /
                                                  static_cast<long double>(ws.locusTypedTotal[l]));

    PooledFreqTable& pooled = *ws.pooledFreq;
    for (int l = 1; l <= ws.locusCount; ++l)
        for (int i = 1; i <= ws.nAlleles[l]; ++i)
            for (int p = 1; p <= ws.popCount; ++p) {
                if (ws.typedCount[p][l] == 0) continue;
                const long double term =
                    static_cast<long double>(weight[p][l]) * static_cast<long double>(ws.alleleFreq[p][l][i]);
                pooled[l][i] = static_cast<float>(static_cast<long double>(pooled[l][i]) + term);
            }
}
