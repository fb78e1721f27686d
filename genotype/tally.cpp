#include "genotype/tally.h"

#include "genotype/input.h"

namespace {

// The composite counts of one individual typed at both loci, added to one set of tallies.
// Allele counts and homozygote counts follow the crosswise layout: locus A's alleles in column B,
// locus B's alleles in column A.
void addIndividual(PairTable& hap, CountTable& alleles, CountTable& homs, int locusA, int locusB, int a1, int a2,
                   int b1, int b2) {
    const bool homA = a1 == a2;
    const bool homB = b1 == b2;
    if (homA && homB) {
        hap[a1][b1] += 2.0f;
    } else if (homA) {
        hap[a1][b1] += 1.0f;
        hap[a1][b2] += 1.0f;
    } else if (homB) {
        hap[a1][b1] += 1.0f;
        hap[a2][b1] += 1.0f;
    } else {
        hap[a1][b1] += 0.5f;
        hap[a2][b1] += 0.5f;
        hap[a1][b2] += 0.5f;
        hap[a2][b2] += 0.5f;
    }
    alleles[a1][locusB] += 1;
    alleles[a2][locusB] += 1;
    alleles[b1][locusA] += 1;
    alleles[b2][locusA] += 1;
    if (homA) homs[a1][locusB] += 1;
    if (homB) homs[b1][locusA] += 1;
}

}  // namespace

void tallyPair(Workspace& ws, int16_t locusA, int16_t locusB) {
    TextFile& f = ws.inputFile;
    const int n = ws.sampleSize[ws.curPop];
    for (int t = 1; t <= n; ++t) {
        if (inputExhausted(ws)) return;
        for (int l = 1; l <= ws.locusCount; ++l) {
            ws.firstAllele[l] = readGenotypeValue(f);
            ws.secondAllele[l] = readGenotypeValue(f);
        }
        skipLine(f);
        ioCheck();

        const int a1 = ws.firstAllele[locusA], a2 = ws.secondAllele[locusA];
        const int b1 = ws.firstAllele[locusB], b2 = ws.secondAllele[locusB];
        const int nA = ws.nAlleles[locusA], nB = ws.nAlleles[locusB];
        if (!isAllele(a1, nA) || !isAllele(a2, nA) || !isAllele(b1, nB) || !isAllele(b2, nB)) continue;

        addIndividual(*ws.pairHapCount, *ws.pairAlleleCount, *ws.pairHomCount, locusA, locusB, a1, a2, b1, b2);
        addIndividual(*ws.totalHapCount, *ws.totalAlleleCount, *ws.totalHomCount, locusA, locusB, a1, a2, b1, b2);
        ws.pairN += 1;
        ws.totalN += 1;
    }
}
