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
#include "stats/ohta.h"
#include "stats/pairstats.h"
#include "stats/permutation.h"
#include "stats/screen.h"
#include "tables/rows.h"

struct TableScopes {
    bool subpop = true;
    bool pooled = true;
    bool combined = true;
};

struct TableContext {
    const DataSet& data;
    const AlleleFrequencies& freqs;
    const TableNames& names;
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
    // The rows of pairs.tsv and summary.tsv as numbers, in order: the pairs.tsv rows of each pair
    // (a row per population, pooled, combined, as the scopes ask), then one summary row per pair.
    std::vector<PairsRow> pairs;
    std::vector<SummaryRow> summary;
    // ohta.tsv and allele_pairs.tsv need no adjustment: their rows are written here; per pair,
    // where its text ends.
    std::string ohta;
    std::string allelePairs;
    std::vector<std::size_t> ohtaEnd, allelePairsEnd;
    int64_t permutationTests = 0, stoppedEarly = 0, shuffles = 0;  // over the tests with a p_perm
    int32_t faults = 0;                                            // rows whose computation met an arithmetic fault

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
    OhtaScratch ohta;
    std::vector<double> subpopP, subpopPermP;
};

void computePairRows(const TableContext& context, int locusA, int locusB, TableWork& work, PairRows& out);

// The header line of allele_pairs.tsv (with or without the permutation columns).
std::string allelePairsHeader(bool permutations);
