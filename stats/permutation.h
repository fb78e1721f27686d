// Permutation p-values of the composite LD test of a locus pair, in one population or in all
// populations pooled.
//
// A shuffle permutes the genotypes at the second locus among the individuals typed at both loci
// (each individual keeps its two alleles together; pooled, only within each population), which
// keeps both loci's allele and genotype counts and breaks only their association.  The shuffled
// tally's overall chi-square is compared with the observed one:
//     p_perm = (1 + #shuffles with chi-square >= observed (1 - 1e-6)) / (N + 1).
// Per allele pair with a D(IJ), the same shuffles give a p_perm of its own chi-square n R^2 as
// screenAllelePairs computes it (a shuffle that leaves the pair without a D(IJ) gives it 0).
// Only pairs with the overall test (hasPermutationTest) are shuffled at all.
//
// Allele and genotype counts, and so p, q and every denominator, are the same for every shuffle:
// only T(i, j) changes.  A shuffle is tallied as integer counts of half units, and the terms of
// each allele pair are looked up in a table filled as values of T(i, j) turn up, computed by the
// formulas (stats/cellterms.h) and in the order of computePairStatistics, so the observed
// statistic equals PairStatistics::chiTotal bit for bit and equal tables give equal values.
//
// The random stream of a test is a function of the seed and of the positions in the input file
// of the population and both loci (Population::sourceIndex, Locus::sourceIndex): results do not
// depend on threads, on the order of the calls, or on which other populations and loci a
// selection kept.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "dataset/dataset.h"
#include "stats/pairstats.h"

// The seed of a run that names none.
constexpr uint64_t kDefaultPermutationSeed = 1;

struct PermutationSettings {
    int64_t permutations = 999;  // N
    uint64_t seed = kDefaultPermutationSeed;
    bool perAllele = false;  // also count for every allele pair with a D(IJ)
};

// A pair has a permutation test where it has the overall chi-square test.
inline bool hasPermutationTest(const PairStatistics& s) { return s.tested && !s.fixed && !s.noData; }

// Whether a shuffle's statistic counts as reaching the observed one: it does when it lies no
// more than a relative 1e-6 below it, so that equal tables whose terms were summed in another
// order (a mirrored table) tie.
inline bool reachesObserved(float shuffled, float observed) {
    return static_cast<double>(shuffled) >= static_cast<double>(observed) * (1 - 1e-6);
}

struct PermutationResult {
    bool tested = false;
    float observed = 0;        // the overall chi-square of the unshuffled tally
    int64_t permutations = 0;  // N
    int64_t atLeast = 0;       // shuffles whose chi-square reached the observed one (ties included)
    int32_t kA = 0, kB = 0;
    // Per allele pair [i * (kB + 1) + j] (with perAllele): the same count for its own chi-square,
    // -1 for an allele pair without a D(IJ) or when not asked for.
    std::vector<int64_t> alleleAtLeast;
    std::vector<float> alleleObserved;  // their own chi-squares unshuffled (AlleleScreen::chi), 0 elsewhere

    double p() const { return tested ? pOf(atLeast) : std::numeric_limits<double>::quiet_NaN(); }
    bool alleleTested(int i, int j) const { return !alleleAtLeast.empty() && alleleAtLeast[cell(i, j)] >= 0; }
    double alleleP(int i, int j) const {
        return alleleTested(i, j) ? pOf(alleleAtLeast[cell(i, j)]) : std::numeric_limits<double>::quiet_NaN();
    }

private:
    double pOf(int64_t count) const { return static_cast<double>(count + 1) / static_cast<double>(permutations + 1); }
    std::size_t cell(int i, int j) const {
        return static_cast<std::size_t>(i) * (static_cast<std::size_t>(kB) + 1) + static_cast<std::size_t>(j);
    }
};

// What one thread needs for permutation tests; its buffers keep their size from call to call, so
// no shuffle and, after the first calls, no test allocates.
struct PermutationWork {
    std::vector<uint32_t> genotypesA, genotypesB;  // two compact allele indices per individual, packed
    std::vector<int32_t> segments;                 // first individual of each population, then the end
    std::vector<int32_t> codeToA, codeToB;         // allele code -> compact index (-1: absent)
    std::vector<int32_t> codesA, codesB;           // compact index -> allele code
    std::vector<int32_t> copiesA, homsA, copiesB, homsB;
    std::vector<float> p, q, eA, eB;
    std::vector<int32_t> counts;     // T(i, j) in half units, [i * kB' + j] over compact indices
    std::vector<int32_t> chiCells;   // cells entering the overall chi-square, in its order
    std::vector<int64_t> chiOffset;  // their first entry in chiTable
    std::vector<float> chiTable;     // term by half-unit count; negative: not yet computed
    std::vector<int32_t> alleleCells;
    std::vector<int64_t> alleleOffset;  // the same for the allele pairs' own chi-squares
    std::vector<float> alleleDen, alleleTable, alleleObserved;
    std::vector<int64_t> alleleCounts;
    std::vector<int32_t> rowA1, rowA2;  // per individual: its first and second allele at A times kB'
};

// The test of population p (0-based in `data`) at the loci (locusA, locusB), whose statistics
// computePairStatistics gave as `observed`.
void permutePopulationPair(const DataSet& data, int p, int locusA, int locusB, const PairStatistics& observed,
                           const PermutationSettings& settings, PermutationWork& work, PermutationResult& out);

// The stratified test of all populations pooled; `observed` holds the statistics of the pooled
// tally.
void permutePooledPair(const DataSet& data, int locusA, int locusB, const PairStatistics& observed,
                       const PermutationSettings& settings, PermutationWork& work, PermutationResult& out);
