// `ldsub table`: every statistic of every locus pair as tab-separated tables, for any number of
// populations, loci and alleles, computed on several threads with the same bytes for any number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/input.h"
#include "stats/permutation.h"

struct TableOptions {
    std::string input;
    std::string prefix;                         // outputs PREFIX.pairs.tsv, ...; empty: the input without its extension
    InputFormat from = InputFormat::automatic;  // --from; automatic: told by the content
    ReadOptions read;                           // --popmap, --locus-map, ...
    std::string pops;                           // --pops LIST
    std::string loci;                           // --loci LIST
    std::string scope = "subpop,pooled,combined";
    bool alleles = false;                            // --alleles: allele_pairs.tsv besides --tables
    std::string tables = "pairs,summary,ohta,freq";  // --tables LIST
    int64_t permutations = 9999;                     // the most shuffles per test; 0: no permutation p-values
    int64_t stopAfter = 20;  // a test stops at its stopAfter-th shuffle reaching the observed; 0: never
    PermutationStatistic statistic = PermutationStatistic::t2;
    double alpha = 0.05;  // the level of the counts in summary.tsv and on standard error
    uint64_t seed = 1;
    int threads = 0;                 // 0: every core
    uint64_t shard = 0, shards = 0;  // --shard K/N (shards 0: the whole run)
    bool force = false;
    bool quiet = false;
    std::string version;  // of the program, and its command line as typed, for run.tsv
    std::string commandLine;
};

// Runs the table mode; returns the exit status.
int runTable(const TableOptions& options);

// The program's tables of `prefix` that are not among `outputs`: a --force run removes them (they
// would describe another run).
std::vector<std::string> tablesNotWritten(const std::string& prefix, const std::vector<std::string>& outputs);

struct MergeOptions {
    std::vector<std::string> shards;  // the shard files
    std::string prefix;               // -o PREFIX
    int threads = 0;                  // 0: every core
    bool force = false;
    bool quiet = false;
    std::string version, commandLine;
};

// Merges the shards of a run into its tables; returns the exit status.
int runMerge(const MergeOptions& options);
