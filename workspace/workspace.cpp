/*
 * Allocates, frees and resets the large tables and running totals that one workspace carries
 * through a run. The tables must be obtained before any of the resets, which write through their
 * pointers unchecked. Resets come in three scopes: the data set, a locus pair, and one population
 * within that pair. The narrowest leaves the pooled totals standing, so they can gather over
 * populations and then be copied into the pair tallies.
 */
#include "workspace/workspace.h"

#include <cstring>
#include <new>

// The trailing parentheses zero each table. A failed request gives null instead of throwing, and
// the others are still tried, so after false some tables may be held; releaseTables frees them, as
// delete[] ignores null. Existing pointers are overwritten, so release them first.
bool allocateTables(Workspace& ws) {
    ws.pairAlleleCount = new (std::nothrow) CountTable[1]();
    ws.pairHomCount = new (std::nothrow) CountTable[1]();
    ws.totalAlleleCount = new (std::nothrow) CountTable[1]();
    ws.totalHomCount = new (std::nothrow) CountTable[1]();
    ws.pairHapCount = new (std::nothrow) PairTable[1]();
    ws.totalHapCount = new (std::nothrow) PairTable[1]();
    ws.dij = new (std::nothrow) PairTable[1]();
    ws.rij = new (std::nothrow) PairTable[1]();
    ws.pooledFreq = new (std::nothrow) PooledFreqTable[1]();
    return ws.pairAlleleCount && ws.pairHomCount && ws.totalAlleleCount && ws.totalHomCount &&
           ws.pairHapCount && ws.totalHapCount && ws.dij && ws.rij && ws.pooledFreq;
}

void releaseTables(Workspace& ws) {
    delete[] ws.pairAlleleCount;
    delete[] ws.pairHomCount;
    delete[] ws.totalAlleleCount;
    delete[] ws.totalHomCount;
    delete[] ws.pairHapCount;
    delete[] ws.totalHapCount;
    delete[] ws.dij;
    delete[] ws.rij;
    delete[] ws.pooledFreq;
    // Nulling the pointers makes a second release harmless.
    ws.pairAlleleCount = ws.pairHomCount = ws.totalAlleleCount = ws.totalHomCount = nullptr;
    ws.pairHapCount = ws.totalHapCount = ws.dij = ws.rij = nullptr;
    ws.pooledFreq = nullptr;
}

void clearWorkspace(Workspace& ws) {
    PooledFreqTable& pooled = *ws.pooledFreq;
    // Runs to the fixed limits, not the current counts, so nothing from a larger earlier data set
    // survives.
    for (int pop = 1; pop <= kMaxPops; ++pop) {
        ws.sampleSize[pop] = 0;
        for (int locus = 1; locus <= kMaxLoci; ++locus) {
            ws.typedCount[pop][locus] = 0;
            for (int allele = 1; allele <= kMaxAlleles; ++allele) {
                ws.alleleFreq[pop][locus][allele] = 0;
                pooled[locus][allele] = 0;
            }
        }
    }
    for (int locus = 1; locus <= kMaxLoci; ++locus) {
        ws.nAlleles[locus] = 0;
        ws.locusTypedTotal[locus] = 0;
    }
}

void clearPairState(Workspace& ws, int16_t locusA, int16_t locusB) {
    ws.popsWithData = ws.popCount;
    ws.pairN = ws.fixedFlag = ws.noInfoFlag = 0;
    ws.totalN = 0;
    ws.degreesOfFreedom = 0;
    ws.variance = ws.chiTotal = ws.commonCorrelation = ws.chiTotalProb = 0;
    ws.ohtaHapSq = ws.ohtaHapProd = ws.ohtaProdSq = ws.ohtaFreqProdSq = 0;
    for (int i = 1; i <= kMaxAlleles; ++i)
        for (int j = 1; j <= kMaxAlleles; ++j) {
            (*ws.pairHapCount)[i][j] = 0;
            (*ws.totalHapCount)[i][j] = 0;
            (*ws.dij)[i][j] = 0;
            (*ws.rij)[i][j] = 0;
            ws.chiSquare[i][j] = 0;
            ws.chiProb[i][j] = 0;
        }
    // Only the columns of these two loci are cleared; other columns keep old counts, so pass the
    // pair about to be tallied.
    for (int a = 1; a <= kMaxAlleles; ++a)
        for (int locus : {static_cast<int>(locusA), static_cast<int>(locusB)}) {
            (*ws.pairAlleleCount)[a][locus] = 0;
            (*ws.pairHomCount)[a][locus] = 0;
            (*ws.totalAlleleCount)[a][locus] = 0;
            (*ws.totalHomCount)[a][locus] = 0;
        }
}

// Unlike clearPairState, keeps the totals, popsWithData and the Ohta sums, and clears only up to
// each locus's nAlleles, which must therefore be set already.
void clearPopPairState(Workspace& ws, int16_t locusA, int16_t locusB) {
    ws.pairN = ws.fixedFlag = ws.noInfoFlag = ws.degreesOfFreedom = 0;
    ws.variance = ws.chiTotal = ws.commonCorrelation = ws.chiTotalProb = 0;
    for (int i = 1; i <= ws.nAlleles[locusA]; ++i)
        for (int j = 1; j <= ws.nAlleles[locusB]; ++j) {
            (*ws.pairHapCount)[i][j] = 0;
            (*ws.dij)[i][j] = 0;
            (*ws.rij)[i][j] = 0;
            ws.chiSquare[i][j] = 0;
            ws.chiProb[i][j] = 0;
            (*ws.pairAlleleCount)[i][locusB] = 0;
            (*ws.pairAlleleCount)[j][locusA] = 0;
            (*ws.pairHomCount)[i][locusB] = 0;
            (*ws.pairHomCount)[j][locusA] = 0;
        }
}

// Puts pooled totals where one population's tallies normally stand. With locusA 2 and locusB 5,
// allele 3 of locus 2 is copied at [3][5]. If either locus has no alleles, only pairN changes.
void copyPooledTallies(Workspace& ws, int16_t locusA, int16_t locusB) {
    ws.pairN = ws.totalN;
    for (int i = 1; i <= ws.nAlleles[locusA]; ++i)
        for (int j = 1; j <= ws.nAlleles[locusB]; ++j) {
            (*ws.pairHapCount)[i][j] = (*ws.totalHapCount)[i][j];
            (*ws.pairAlleleCount)[i][locusB] = (*ws.totalAlleleCount)[i][locusB];
            (*ws.pairAlleleCount)[j][locusA] = (*ws.totalAlleleCount)[j][locusA];
            (*ws.pairHomCount)[i][locusB] = (*ws.totalHomCount)[i][locusB];
            (*ws.pairHomCount)[j][locusA] = (*ws.totalHomCount)[j][locusA];
        }
}
