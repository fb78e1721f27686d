// The set of tables that a run of the table mode or a merge of its shards writes under one
// prefix: which tables, their paths, the list of outputs, the files open while the run writes
// them, and the threads of a run.  One place for both, so that a merge writes the same set, in the
// same order, as the run over every pair.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tables/runreport.h"
#include "tables/shard.h"
#include "tables/tablefiles.h"
#include "textio/outputfile.h"
#include "textio/outputrun.h"

// The tables a run writes (run.tsv always).
struct ChosenTables {
    bool pairs = false, summary = false, ohta = false, freq = false, alleles = false;
};

// The tables of a prefix: PREFIX.pairs.tsv, ...
struct TablePaths {
    explicit TablePaths(const std::string& prefix);
    std::string pairs, summary, ohta, freq, run, alleles;
    // The outputs of a run that writes `tables`, in the order of the run's record.
    std::vector<std::string> outputs(const ChosenTables& tables) const;
};

// The program's tables of `prefix` that are not among `outputs`: a --force run removes them (they
// would describe another run).
std::vector<std::string> tablesNotWritten(const std::string& prefix, const std::vector<std::string>& outputs);

// The threads of a run: `asked`, or every core when it is 0.
int threadsOf(int asked);

// The open files of the tables a run writes (null: not written); ohta.tsv and allele_pairs.tsv
// begin with their header.
struct TableOutputs {
    TableOutputs(const TablePaths& paths, const ChosenTables& tables, bool permutations);
    std::unique_ptr<OutputFile> freq, pairs, summary, ohta, alleles;
    // Closes every table and `run` and gives each its final name, run.tsv last.
    void commit(OutputRun& outputRun, OutputFile& run);
};

// The shape of pairs.tsv and summary.tsv: the permutation columns, the populations, the rows of
// each pair.
TableWriter::Shape tableShape(bool permutations, int64_t populations, bool subpop, std::size_t rowsPerPair);

// Adds the counts of the shuffles and faults of a run's pairs (or of a shard's) to `facts`.
void addCounts(RunFacts& facts, const ShardTrailer& counts);
