// `ldsub merge SHARDS -o PREFIX`: the tables of a whole run from the shard files of its slices,
// byte for byte those of one run over every pair.  The options record, its binding to the
// parser, and the procedure: the shards checked, the outputs under one lock, the two passes of
// tables/merge, run.tsv and the summary on standard error.
#include <CLI/CLI.hpp>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "tables/merge.h"
#include "tables/runreport.h"
#include "tables/tableset.h"
#include "textio/outputfile.h"
#include "textio/outputrun.h"
#include "textio/runerror.h"

namespace {

struct MergeOptions {
    std::vector<std::string> shards;  // the shard files
    std::string prefix;               // -o PREFIX
    int threads = 0;                  // 0: every core
    bool force = false;
    bool quiet = false;
    std::string version, commandLine;
};

using Clock = std::chrono::steady_clock;

// Merges the shards of a run into its tables; returns the exit status.
int runMerge(const MergeOptions& o) {
    const auto started = Clock::now();
    if (o.prefix.empty()) refuseRun("ldsub merge: give the prefix of the tables with -o PREFIX");
    Shards shards = openShards(o.shards);
    RunFacts facts = mergedFacts(shards, o.commandLine);
    const int threads = threadsOf(o.threads);
    facts.threads = threads;
    const ChosenTables tables = mergedTables(shards.front()->header());
    const TablePaths paths(o.prefix);
    const std::vector<std::string> outputs = paths.outputs(tables);
    OutputRun outputRun(o.prefix, outputs, o.shards, o.force, tablesNotWritten(o.prefix, outputs));

    const TestFamilies families = mergeFamilies(shards, facts, threads);
    TableOutputs out(paths, tables, facts.permutations > 0);
    mergeTables(shards, families, facts, out, threads);
    OutputFile runOut(paths.run);
    writeRunTsv(runOut, facts, families);
    out.commit(outputRun, runOut);
    if (!o.quiet) printRunSummary(facts, families, std::chrono::duration<double>(Clock::now() - started).count());
    return kExitSuccess;
}

}  // namespace

void addMergeCommand(CLI::App& app, ModeRun& run) {
    auto command = std::make_shared<MergeOptions>();
    MergeOptions& options = *command;
    CLI::App* sub = app.add_subcommand(
        "merge",
        "The tables of a whole run (PREFIX.pairs.tsv, .summary.tsv, ...) from the shard files of ldsub table "
        "--shard K/N, byte for byte those of one run over every pair.");
    sub->add_option("SHARDS", options.shards, "The shard files PREFIX.shard-K-of-N.ldshard, K = 1..N")->required();
    sub->add_option("-o,--output", options.prefix, "Prefix of the output files")->required();
    sub->add_option("--threads", options.threads, "Threads for the adjustments (default: every core)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->option_text("N");
    sub->add_flag("--force", options.force, "Replace output files that exist");
    sub->add_flag("--quiet", options.quiet, "No summary on standard error");
    sub->callback([&run, command] {
        MergeOptions& o = *command;
        if (o.prefix.empty() || o.prefix.back() == '/')
            throw CLI::ValidationError("--output", "give a file name prefix such as run1 or dir/run1");
        o.version = programVersion();
        o.commandLine = commandLine();
        run = [command] { return runMerge(*command); };
    });
}
