// Permutation p-values of the composite LD test of a locus pair, in one population or in all
// populations pooled.
//
// A shuffle permutes the genotypes at the second locus among the individuals typed at both loci
// (each individual keeps its two alleles together; pooled, only within each population), which
// keeps both loci's allele and genotype counts and breaks only their association.  The shuffled
// tally's statistic is compared with the observed one; three statistics can be ranked:
//   chisq      the overall chi-square sum n D^2 / (p q) (PairStatistics::chiTotal, a float);
//   t2         T2 = ((k - 1)(m - 1) / (k m)) n sum R(IJ)^2 over the allele pairs with a positive
//              denominator, k and m the alleles present (t2Statistic, a double);
//   t2-common  T2 and T2 over the common alleles (frequency >= 0.05 among the individuals typed at
//              both loci) from the same shuffles: every value of each statistic, observed and
//              shuffled, gets its rank p among all N + 1 values, and -(ln p1 + ln p2) of the
//              observed is ranked among those of the N shuffles.  A locus with fewer than two
//              common alleles leaves T2 alone.  Needs all N shuffles.
// A shuffle reaches the observed statistic when it lies no more than a relative 1e-6 below it.
// With stopAfter = H > 0 a test stops at the shuffle L where the H-th shuffle reaching the observed
// statistic occurs, with p = H / L (Besag and Clifford's sequential p-value); a test that never
// gets there in N shuffles, and every test with H = 0, has p = (1 + hits) / (N + 1).
// Per allele pair with a D(IJ), the same shuffles give a p_perm of its own chi-square n R^2 as
// screenAllelePairs computes it (a shuffle that leaves the pair without a D(IJ) gives it 0), under
// the same stopping rule; the shuffles of a test end when every statistic has stopped or after N.
// Only pairs with the overall test (hasPermutationTest) are shuffled at all.
//
// Allele and genotype counts, and so p, q and every denominator, are the same for every shuffle:
// only T(i, j) changes.  A shuffle is tallied as integer counts of half units, and the terms of
// each allele pair are looked up in tables filled as values of T(i, j) turn up, computed by the
// formulas (stats/cellterms.h) and in the order of computePairStatistics, so the observed
// statistics equal PairStatistics::chiTotal and t2Statistic of the same tally bit for bit and
// equal tables give equal values.  While tallying, a double running sum of the terms' changes
// gives each shuffle's statistic to within a bound far below the ties tolerance; only a shuffle
// whose running sum lies within that bound of the observed value is summed in the exact order.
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

enum class PermutationStatistic { chisq, t2, t2Common };

// The settings of the tests themselves; the table mode's defaults (N = 9999, T2, H = 20) are its
// options' defaults.
struct PermutationSettings {
    int64_t permutations = 999;  // N, the most shuffles per test
    uint64_t seed = kDefaultPermutationSeed;
    bool perAllele = false;  // also count for every allele pair with a D(IJ)
    int64_t stopAfter = 0;   // H; 0: every test takes N shuffles (always so for t2Common)
    PermutationStatistic statistic = PermutationStatistic::chisq;
};

// A pair has a permutation test where it has the overall chi-square test.
inline bool hasPermutationTest(const PairStatistics& s) { return s.tested && !s.fixed && !s.noData; }

// Whether a shuffle's statistic counts as reaching the observed one: it does when it lies no
// more than a relative 1e-6 below it, so that equal tables whose terms were summed in another
// order (a mirrored table) tie.
inline bool reachesObserved(double shuffled, double observed) { return shuffled >= observed * (1 - 1e-6); }
inline bool reachesObserved(float shuffled, float observed) {
    return reachesObserved(static_cast<double>(shuffled), static_cast<double>(observed));
}

// T2 = ((k - 1)(m - 1) / (k m)) n sum R^2, for k and m alleles and n individuals.
inline double t2Statistic(int64_t k, int64_t m, int32_t n, double sumOfSquaredR) {
    return static_cast<double>((k - 1) * (m - 1)) / static_cast<double>(k * m) * n * sumOfSquaredR;
}

// sum R(IJ)^2 of the statistics of a tally, in the order of their computation (allele codes
// ascending, the first locus outer), each square formed in double.
double sumOfSquaredCorrelations(const PairStatistics& s);
// T2 of the statistics of a tally (s.tested), from the sum of squares formed with them (which is
// sumOfSquaredCorrelations of them).
double t2Of(const PairStatistics& s);

// The sequential count of one statistic: shuffles are added one by one until it stops.
class SequentialCount {
public:
    SequentialCount(int64_t permutations, int64_t stopAfter) : n_(permutations), h_(stopAfter) {}
    // Adds a shuffle; true when this shuffle stopped the count (the H-th reaching).
    bool add(bool reached) {
        ++done_;
        if (reached) ++hits_;
        if (h_ > 0 && hits_ == h_) stopped_ = true;
        return stopped_;
    }
    bool stopped() const { return stopped_; }
    int64_t hits() const { return hits_; }
    int64_t shuffles() const { return done_; }
    // H / L once stopped, (1 + hits) / (N + 1) otherwise.
    double p() const {
        if (stopped_) return static_cast<double>(h_) / static_cast<double>(done_);
        return static_cast<double>(hits_ + 1) / static_cast<double>(n_ + 1);
    }

private:
    int64_t n_, h_;
    int64_t hits_ = 0, done_ = 0;
    bool stopped_ = false;
};

struct PermutationResult {
    bool tested = false;
    float observed = 0;         // the overall chi-square of the unshuffled tally
    double observedRanked = 0;  // the ranked statistic of the unshuffled tally (t2Common: -(ln p1 + ln p2))
    int64_t permutations = 0;   // N
    int64_t shuffles = 0;       // shuffles the overall test took (N unless it stopped)
    int64_t atLeast = 0;        // of those, shuffles whose statistic reached the observed one
    double pValue = 0;
    int32_t kA = 0, kB = 0;
    // Per allele pair [i * (kB + 1) + j] (with perAllele): the same count for its own chi-square,
    // -1 for an allele pair without a D(IJ) or when not asked for, and its p.
    std::vector<int64_t> alleleAtLeast;
    std::vector<int64_t> alleleShuffles;
    std::vector<double> alleleProbability;
    std::vector<float> alleleObserved;  // their own chi-squares unshuffled (AlleleScreen::chi), 0 elsewhere

    double p() const { return tested ? pValue : std::numeric_limits<double>::quiet_NaN(); }
    bool alleleTested(int i, int j) const { return !alleleAtLeast.empty() && alleleAtLeast[cell(i, j)] >= 0; }
    double alleleP(int i, int j) const {
        return alleleTested(i, j) ? alleleProbability[cell(i, j)] : std::numeric_limits<double>::quiet_NaN();
    }

private:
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
    std::vector<int32_t> cellOffset;  // per cell: its first entry in the tables by half-unit count
    // Following changes, per cell (i * kB' + j): the entry of its present count T(i, j) in half units.
    std::vector<int32_t> cellAt;
    // Tallying counts alone: two tallies of the units per cell, the first starting at the cell's first
    // entry, so that their sum is the entry of the present count.
    std::vector<int32_t> units;
    std::vector<uint32_t> drawBuffer;  // the random stream's outputs read ahead
    std::vector<float> cellDen;        // per cell: the denominator of R(IJ)
    std::vector<int32_t> chiCells;     // cells with a positive denominator, in the order of the sums
    std::vector<uint8_t> commonCell;   // per cell: both alleles common
    std::vector<float> chiTable;       // chi-square term by count; negative: not yet computed
    std::vector<double> r2Table;       // R^2 by count; negative: not yet computed
    std::vector<double> deltaTable;    // the ranked term's change from count c to c + 1; NaN: not yet
    std::vector<int32_t> alleleCells;
    std::vector<float> alleleTable, alleleObserved;
    std::vector<SequentialCount> alleleCounts;
    std::vector<int32_t> rowsA;  // per individual t: its first and second allele at A times kB', at 2t and 2t + 1
    std::vector<double> valuesAll, valuesCommon, sorted, fisher, pCommon;  // t2Common: every value
};

// The test of population p (0-based in `data`) at the loci (locusA, locusB), whose statistics
// computePairStatistics gave as `observed`.
void permutePopulationPair(const DataSet& data, int p, int locusA, int locusB, const PairStatistics& observed,
                           const PermutationSettings& settings, PermutationWork& work, PermutationResult& out);

// The stratified test of all populations pooled; `observed` holds the statistics of the pooled
// tally.
void permutePooledPair(const DataSet& data, int locusA, int locusB, const PairStatistics& observed,
                       const PermutationSettings& settings, PermutationWork& work, PermutationResult& out);
