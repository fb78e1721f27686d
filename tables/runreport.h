// What a run of the table mode says about itself once its families are adjusted: PREFIX.run.tsv
// (the input, the data set, the options, the floors of the permutation families and the counts of
// the shuffles) and the summary on standard error.  A merge of shards writes them from what the
// shards recorded.
#pragma once

#include <cstdint>
#include <string>

#include "stats/permutation.h"
#include "tables/families.h"
#include "textio/outputfile.h"

struct RunFacts {
    std::string version, commandLine;
    std::string input, inputSha256, inputFormat, namesChanged;
    int64_t populations = 0, individuals = 0, loci = 0, alleles = 0, missingGenotypes = 0;
    std::string scope;
    bool subpop = true, pooled = true, combined = true;
    int64_t pairs = 0;
    int64_t permutations = 0, stopAfter = 0;
    PermutationStatistic statistic = PermutationStatistic::t2;
    uint64_t seed = 1;
    double alpha = 0.05;
    int64_t permutationTests = 0, stoppedEarly = 0, shuffles = 0, faults = 0;
    int threads = 1;
    int64_t shards = 0;  // a merge: the shards it merged (0: a whole run)
};

const char* statisticName(PermutationStatistic statistic);

void writeRunTsv(OutputFile& out, const RunFacts& facts, const TestFamilies& families);
// The summary after the data set's line: pairs, the counts of each scope, faults and the time.
void printRunSummary(const RunFacts& facts, const TestFamilies& families, double seconds);
