/*
 * Maps a prefix and a choice of tables to names, open files and one commit. TablePaths builds the
 * names, and its outputs() lists the chosen ones for tablesNotWritten(), which returns the rest of
 * the prefix's names. TableOutputs opens the same choice and later hands its files, with the
 * caller's run file, to OutputRun.
 */
#include "tables/tableset.h"

#include <algorithm>
#include <thread>

#include "tables/pairrows.h"
#include "tables/rows.h"

namespace {

// Every table of a prefix, as the suffix added to it: a --force run removes those of its prefix
// that it does not write.
constexpr const char* kTableSuffixes[] = {".pairs.tsv", ".summary.tsv", ".ohta.tsv",
                                          ".freq.tsv",  ".run.tsv",     ".allele_pairs.tsv"};

std::string tablePath(const std::string& prefix, const char* table) { return prefix + "." + table + ".tsv"; }

}  // namespace

TablePaths::TablePaths(const std::string& prefix)
    : pairs(tablePath(prefix, "pairs")),
      summary(tablePath(prefix, "summary")),
      ohta(tablePath(prefix, "ohta")),
      freq(tablePath(prefix, "freq")),
      run(tablePath(prefix, "run")),
      alleles(tablePath(prefix, "allele_pairs")) {}

std::vector<std::string> TablePaths::outputs(const ChosenTables& tables) const {
    std::vector<std::string> list;
    if (tables.pairs) list.push_back(pairs);
    if (tables.summary) list.push_back(summary);
    if (tables.freq) list.push_back(freq);
    // run has no flag in ChosenTables, so the list is never empty.
    list.push_back(run);
    if (tables.ohta) list.push_back(ohta);
    if (tables.alleles) list.push_back(alleles);
    return list;
}

std::vector<std::string> tablesNotWritten(const std::string& prefix, const std::vector<std::string>& outputs) {
    std::vector<std::string> others;
    // Names are compared as whole strings, so `outputs` must be built from the same prefix. With
    // only pairs chosen, the pairs and run names are found and the other four are returned.
    for (const char* suffix : kTableSuffixes)
        if (std::find(outputs.begin(), outputs.end(), prefix + suffix) == outputs.end())
            others.push_back(prefix + suffix);
    return others;
}

int threadsOf(int asked) {
    if (asked != 0) return asked;
    // hardware_concurrency() may return 0 when the number of cores cannot be told; the run then
    // gets one thread.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

TableOutputs::TableOutputs(const TablePaths& paths, const ChosenTables& tables, bool permutations) {
    if (tables.freq) freq = std::make_unique<OutputFile>(paths.freq);
    if (tables.pairs) pairs = std::make_unique<OutputFile>(paths.pairs);
    if (tables.summary) summary = std::make_unique<OutputFile>(paths.summary);
    if (tables.ohta) {
        ohta = std::make_unique<OutputFile>(paths.ohta);
        // The header goes in as soon as the file is open, so that rows written later follow it.
        writeTextTo(*ohta, ohtaHeader());
    }
    if (tables.alleles) {
        alleles = std::make_unique<OutputFile>(paths.alleles);
        writeTextTo(*alleles, allelePairsHeader(permutations));
    }
}

void TableOutputs::commit(OutputRun& outputRun, OutputFile& run) {
    // A table that was not chosen is passed as null. The files stay owned by this object.
    outputRun.commit({freq.get(), ohta.get(), alleles.get(), pairs.get(), summary.get(), &run});
}

TableWriter::Shape tableShape(bool permutations, int64_t populations, bool subpop, std::size_t rowsPerPair) {
    TableWriter::Shape shape;
    shape.layout.permutations = permutations;
    shape.populations = static_cast<int32_t>(populations);
    shape.subpop = subpop;
    shape.rowsPerPair = rowsPerPair;
    return shape;
}

void addCounts(RunFacts& facts, const ShardTrailer& counts) {
    // Adds instead of assigning, so one call for each shard gives the total; the same counts
    // passed twice would count double.
    facts.faults += counts.faults;
    facts.permutationTests += counts.permutationTests;
    facts.stoppedEarly += counts.stoppedEarly;
    facts.shuffles += counts.shuffles;
}
