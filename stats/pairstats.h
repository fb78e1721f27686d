// Linkage disequilibrium statistics of one locus pair in one population, or in all populations
// pooled: D(IJ) and R(IJ) of every informative allele pair, the overall chi-square with its
// degrees of freedom and probability, the variance and the common correlation.
//
// Every named quantity is rounded to a 32-bit float where it is formed and used rounded
// afterwards; the arithmetic inside one formula is 80-bit extended, or double where the double
// value provably rounds to the same float (stats/cellterms.h).
#pragma once

#include <cstdint>
#include <vector>

#include "dataset/tally.h"

// The four sums over the populations of a pair from which Ohta's components are formed.
struct OhtaSums {
    float hapSq = 0;       // sum of n x^2
    float hapProd = 0;     // sum of n x p q
    float prodSq = 0;      // sum of n p^2 q^2
    float freqProdSq = 0;  // sum of a(i)^2 b(j)^2 (population allele frequencies)
};

struct PairStatistics {
    int32_t kA = 0, kB = 0;
    int32_t n = 0;        // individuals typed at both loci
    bool fixed = false;   // an allele at one or both loci is fixed
    bool noData = false;  // nobody is typed at both loci
    bool tested = false;  // the overall chi-square got its degrees of freedom and probability
    int32_t degreesOfFreedom = 0;
    int32_t allelePairsUsed = 0;  // allele pairs that entered the sums (non-zero denominator)
    float variance = 0;
    float chiTotal = 0;
    float commonCorrelation = 0;
    float chiTotalProb = 0;  // the reported probability (never below 0.0001)
    // The sum of R(IJ)^2 in double over the allele pairs in order (those without an R add 0),
    // for T2.
    double sumSquaredR = 0;
    std::vector<float> dij;  // [i * (kB + 1) + j]; zero where no D(IJ) was formed
    std::vector<float> rij;  // zero where the denominator is zero

    // Sizes for loci of kA and kB alleles, every value zero.
    void reset(int32_t allelesOfA, int32_t allelesOfB);
    // Zeroes every value written by the last computation.
    void clear();

    float d(int i, int j) const {
        return dij[static_cast<std::size_t>(i) * (static_cast<std::size_t>(kB) + 1) + static_cast<std::size_t>(j)];
    }
    float r(int i, int j) const {
        return rij[static_cast<std::size_t>(i) * (static_cast<std::size_t>(kB) + 1) + static_cast<std::size_t>(j)];
    }

    // Allele codes present at each locus in the tally of the last computation, ascending.
    std::vector<int32_t> presentA, presentB;

    // Per allele of the second locus, for the computation: q and the factor q(1 - q) + eB of the
    // denominator (extended, unrounded), by position in presentB.
    std::vector<float> qB;
    std::vector<long double> factorB;
    // The same allele's terms for the double evaluation (stats/cellterms.h): q, the factor
    // rounded to double, 1 / q, q^2 and the square of the population frequency.
    std::vector<double> qBd, factorBd, invQB, qqB, bbB;
    // One row's x, D, denominators and R by position in presentB, between the passes.
    std::vector<float> rowX, rowD, rowDen, rowR, rowChi;
    // One row's Ohta sums as they grow, four doubles per allele pair: each sum before its
    // rounding to float, for the margin tests that follow the row.
    std::vector<double> rowOhta;
    // One row's entries of the remembered Fisher's z, by position in presentB.
    std::vector<uint32_t> rowZSlot;

    // Values of the last computation that the double evaluation left to the extended formula.
    uint32_t fallbacks = 0;
    // Set by the caller to form every value by the extended formulas alone (the double
    // evaluation gives the same bits; the tests compare the two).
    bool extendedOnly = false;
    // Set by the caller to keep the double evaluation to two numbers at a time where the
    // processor could take four (the tests compare the two).
    bool twoAtATime = false;
    // Set by the caller to false when it reads neither dij nor rij: the double evaluation then
    // leaves them zero.  Every other value is the same.
    bool keepMatrices = true;
    // Whether the last computation wrote dij and rij, which clear() then zeroes.
    bool matricesWritten = false;
};

// Computes the statistics of `tally` into `out` (reset for the tally's loci and cleared).  For one
// population, `ohta` receives the population's share of the Ohta sums and freqA / freqB are the
// population's allele frequencies at the two loci (indexed by code); for the pooled tally, `ohta`
// is null and the frequencies are not used.
void computePairStatistics(const PairTally& tally, const float* freqA, const float* freqB, OhtaSums* ohta,
                           PairStatistics& out);
