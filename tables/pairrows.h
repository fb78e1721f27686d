// The rows of one locus pair in the tables: a row per population, pooled and combined in
// pairs.tsv, the pair's row of ohta.tsv, and its allele-pair rows; computed apart from the files,
// so that pairs are computed on several threads and written in order.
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
    // Loci of two alleles as bit planes, for the pooled tally when no population is analysed
    // alone (null: tally individual by individual).
    const BiallelicPlanes* planes = nullptr;
};

// The family of tests a row belongs to for the adjusted p-values: one per population (its
// position), one for pooled, one for combined.
inline int32_t pooledFamily(const DataSet& data) { return data.popCount(); }
inline int32_t combinedFamily(const DataSet& data) { return data.popCount() + 1; }

struct PairRows {
    // pairs.tsv rows of the first pass: the family, the cells up to p_report, p_perm when the run
    // permutes, and the status; the adjusted p-values are added when every family is complete.
    std::string pairs;
    std::string ohta;
    std::string allelePairs;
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

void computePairRows(const TableContext& context, int locusA, int locusB, TableWork& work, PairRows& out);

// The header lines of the final tables (pairs.tsv with or without the permutation columns).
std::string pairsHeader(bool permutations);
std::string allelePairsHeader(bool permutations);
extern const char* const kOhtaHeader;
