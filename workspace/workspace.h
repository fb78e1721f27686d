// The one state record of a run and its reset operations.
//
// Every table is indexed from 1 (element 0 is never used).  The four pair count tables are
// indexed [allele][locus] crosswise: for the pair (A, B), entry [a][B] holds the count of allele a
// of locus A and entry [a][A] the count of allele a of locus B.  Counts are 32-bit so that pooled
// data beyond 16383 individuals is counted exactly.
#pragma once

#include <cstdint>
#include <string>

#include "textio/textio.h"

constexpr int kMaxPops = 40;
constexpr int kMaxLoci = 20;
constexpr int kMaxAlleles = 99;
constexpr int kPopNameLength = 10;
constexpr int kLocusNameLength = 5;
constexpr int kFileNameLength = 15;

struct RunOptions {
    bool wantPairwise = false;
    bool wantPooled = false;
    bool wantOhta = false;
    bool wantFreqTable = false;
    double significanceLevel = 0;
};

using CountTable = int32_t[kMaxAlleles + 1][kMaxLoci + 1];   // [allele][locus]
using PairTable = float[kMaxAlleles + 1][kMaxAlleles + 1];   // [allele of A][allele of B]
using PooledFreqTable = float[kMaxLoci + 1][kMaxAlleles + 1]; // [locus][allele]

struct Workspace {
    RunOptions options;

    std::string inputFileName;
    std::string ldFileName;
    std::string freqFileName;
    std::string ohtaFileName;
    TextFile inputFile;
    TextFile ldFile;
    TextFile ohtaFile;
    TextFile tempFile;

    // Data set description, from the input header.
    int16_t popCount = 0;
    int16_t locusCount = 0;
    std::string popName[kMaxPops + 1];
    int16_t sampleSize[kMaxPops + 1] = {};
    std::string locusName[kMaxLoci + 1];
    int16_t nAlleles[kMaxLoci + 1] = {};

    // Allele frequencies (counts during the first pass).
    float alleleFreq[kMaxPops + 1][kMaxLoci + 1][kMaxAlleles + 1] = {};
    int32_t typedCount[kMaxPops + 1][kMaxLoci + 1] = {};
    int32_t locusTypedTotal[kMaxLoci + 1] = {};
    PooledFreqTable* pooledFreq = nullptr;   // dynamic

    // The current individual.
    int16_t firstAllele[kMaxLoci + 1] = {};
    int16_t secondAllele[kMaxLoci + 1] = {};

    // Cursors of the run.
    int16_t curPop = 0;
    int16_t locusA = 0;
    int16_t locusB = 0;
    int16_t lineCounter = 0;
    int16_t pooledMode = 0;
    char answer = 0;

    // Tallies of the current locus pair (dynamic).
    CountTable* pairAlleleCount = nullptr;
    CountTable* pairHomCount = nullptr;
    CountTable* totalAlleleCount = nullptr;
    CountTable* totalHomCount = nullptr;
    PairTable* pairHapCount = nullptr;
    PairTable* totalHapCount = nullptr;
    int32_t pairN = 0;
    int32_t totalN = 0;
    int16_t popsWithData = 0;

    // Statistics of the current locus pair.
    PairTable* dij = nullptr;   // dynamic
    PairTable* rij = nullptr;   // dynamic
    float chiSquare[kMaxAlleles + 1][kMaxAlleles + 1] = {};
    float chiProb[kMaxAlleles + 1][kMaxAlleles + 1] = {};
    int16_t fixedFlag = 0;
    int16_t noInfoFlag = 0;
    int16_t degreesOfFreedom = 0;
    int16_t dfArg = 0;
    float variance = 0;
    float chiTotal = 0;
    float commonCorrelation = 0;
    float chiTotalProb = 0;
    float ohtaHapSq = 0;
    float ohtaHapProd = 0;
    float ohtaProdSq = 0;
    float ohtaFreqProdSq = 0;
};

// Obtains the nine dynamic tables; false when memory is exhausted.
bool allocateTables(Workspace& ws);
void releaseTables(Workspace& ws);

void clearWorkspace(Workspace& ws);
void clearPairState(Workspace& ws, int16_t locusA, int16_t locusB);
void clearPopPairState(Workspace& ws, int16_t locusA, int16_t locusB);
void copyPooledTallies(Workspace& ws, int16_t locusA, int16_t locusB);
