// The computation of `ldsub table`: the data set of a run read once, every statistic of every
// locus pair computed on several threads with the same bytes for any number, written as the
// tab-separated tables of a whole run or as the shard file of a slice of its pairs.  The mode's
// options and its procedure are the command line's (cli/tablecommand.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataset/biallelic.h"
#include "dataset/dataset.h"
#include "dataset/frequencies.h"
#include "formats/input.h"
#include "stats/permutation.h"
#include "tables/families.h"
#include "tables/pairrows.h"
#include "tables/runreport.h"
#include "tables/shard.h"
#include "tables/tableset.h"

// The data set of a run: read once (its bytes hashed for run.tsv, then parsed from memory), the
// selection applied, the names checked and told apart.  Unless `quiet`, the notes of the reader
// and the names told apart are said on standard error.
struct RunInput {
    DataSet data;
    std::string hash;
    InputSummary summary;
    std::vector<std::string> renamedPops, renamedLoci;
};
// `threads` threads share what goes locus by locus.
RunInput readRunInput(const std::string& input, InputFormat from, const ReadOptions& read, const std::string& pops,
                      const std::string& loci, bool quiet, int threads = 1);

// The locus pairs of a run (of a shard: its slice) and what computes them.
struct PairsRun {
    // shards 0: the whole run; otherwise the slice `shard` of `shards`.  `threads` threads share
    // the frequencies and planes.
    PairsRun(const DataSet& data, const TableScopes& scopes, bool alleles, bool ohta,
             const PermutationSettings& permutation, double alpha, uint64_t shard, uint64_t shards, int threads = 1);
    PairsRun(const PairsRun&) = delete;
    PairsRun& operator=(const PairsRun&) = delete;

    const DataSet& data;
    const AlleleFrequencies freqs;
    const TableNames names;
    std::unique_ptr<BiallelicPlanes> planes;
    TableContext context;
    std::vector<std::pair<int, int>> pairs;  // the pairs computed
    std::size_t allPairs = 0;                // the pairs of the whole run
    std::size_t rowsPerPair = 0;             // rows of pairs.tsv per pair
};

// Computes the pairs into the shard file, freq.tsv's text first when `freq` and ohta.tsv's rows
// when `ohta`, and closes it.
void writeShard(const PairsRun& run, ShardWriter& shard, bool freq, bool ohta, int threads, bool quiet);

// Computes the pairs into the tables of `out` (pass one: freq.tsv, ohta.tsv, allele_pairs.tsv and
// the rows of pairs.tsv and summary.tsv held as numbers, in `scratch` beyond what memory holds;
// pass two, once the families are adjusted: pairs.tsv and summary.tsv); returns the adjusted
// families, with the counts of the shuffles and faults added to `facts`.
TestFamilies writeTables(const PairsRun& run, TableOutputs& out, const std::string& scratch, RunFacts& facts,
                         int threads, bool quiet);
