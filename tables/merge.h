// The merge of shard files into the tables of a whole run: the shards opened and checked, the
// facts of the run and the tables it wrote taken from them, and the two passes over the pairs
// (the families' p-values, then the tables with the adjusted values).  The mode's options and its
// procedure are the command line's (cli/mergecommand.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tables/families.h"
#include "tables/runreport.h"
#include "tables/shard.h"
#include "tables/tableset.h"

using Shards = std::vector<std::unique_ptr<ShardReader>>;

// The shards, opened and checked (one input, one set of options, one N, every slice once), by
// slice; a refusal names what is wrong.
Shards openShards(const std::vector<std::string>& paths);

// The facts of the run the shards come from, with their counts added up and `commandLine` that
// of the merge.
RunFacts mergedFacts(const Shards& shards, const std::string& commandLine);

// The tables the run of the shards writes.
ChosenTables mergedTables(const ShardHeader& header);

// Pass one: the p-values of every family, read from the shards in pair order and adjusted; the
// shards are then opened again for pass two.
TestFamilies mergeFamilies(Shards& shards, const RunFacts& facts, int threads);

// Pass two: the shards read in pair order again, their rows written with the adjusted values into
// the tables of `out`.
void mergeTables(Shards& shards, const TestFamilies& families, const RunFacts& facts, TableOutputs& out, int threads);
