// The rows of one locus pair in the tables: a row per population, pooled and combined in
// pairs.tsv, the pair's row of ohta.tsv, its allele-pair rows and its row of summary.tsv;
// computed apart from the files, so that pairs are computed on several threads and written in
// order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/biallelic.h"
#include "dataset/dataset.h"
#include "dataset/frequencies.h"
#include "dataset/tally.h"
#include "stats/pairstats.h"
#include "stats/permutation.h"
#include "stats/screen.h"

struct TableScopes {
    bool subpop = true;
    bool pooled = true;
    bool combined = true;
};

struct TableContext {
    const DataSet& data;
    const AlleleFrequencies& freqs;
    TableScopes scopes;
    bool alleles = false;  // allele-pair rows
    bool ohta = true;      // Ohta's components (they need the per-population statistics)
    // Permutation p-values (settings.permutations 0: none).
    PermutationSettings permutation{0, kDefaultPermutationSeed, false};
    double alpha = 0.05;  // the level of populations_ld in summary.tsv
    // Loci of two alleles as bit planes, for the pooled tally when no population is analysed
    // alone (null: tally individual by individual).
    const BiallelicPlanes* planes = nullptr;
};

// The family of tests a row belongs to for the adjusted p-values: one per population (its
// position), one for pooled, one for combined.
inline int32_t pooledFamily(const DataSet& data) { return data.popCount(); }
inline int32_t combinedFamily(const DataSet& data) { return data.popCount() + 1; }

struct PairRows {
    // pairs.tsv rows of the first pass: the family, the cells up to p_report, t2 and p_t2, p_perm
    // and shuffles when the run permutes, and the status; the adjusted p-values are added when
    // every family is complete.
    std::string pairs;
    std::string ohta;
    std::string allelePairs;
    // summary.tsv rows of the first pass: locus_a, locus_b, populations, populations_ld, the
    // combined p, then the cells from the pooled p on; populations_ld_q and the combined q are
    // added with the adjusted p-values.
    std::string summary;
    int64_t permutationTests = 0, stoppedEarly = 0, shuffles = 0;  // over the tests with a p_perm
    // Every row with a test, in row order: its family, p and (when the run permutes) p_perm.
    std::vector<int32_t> testFamily;
    std::vector<double> testP;
    std::vector<double> testPermP;
    int32_t faults = 0;  // rows whose computation met an arithmetic fault

    void clear();
};

// What one thread needs to compute pairs; its tables keep their size from pair to pair.
struct TableWork {
    PairTally pop;
    PairTally pooled;
    PairStatistics stats;
    AlleleScreen screen;
    PermutationWork permutation;
    PermutationResult permuted;
    std::vector<double> subpopP, subpopPermP;
};

// The cells a row of summary.tsv takes from the first pass: the first nine (the loci, their
// places, populations and populations_ld), then one (the combined p) before the rest.
constexpr int kSummaryLeadingCells = 9;

void computePairRows(const TableContext& context, int locusA, int locusB, TableWork& work, PairRows& out);

// The header lines of the final tables (with or without the permutation columns).
std::string pairsHeader(bool permutations);
std::string allelePairsHeader(bool permutations);
std::string summaryHeader(bool permutations);
extern const char* const kOhtaHeader;
