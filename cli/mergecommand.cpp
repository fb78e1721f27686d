// `ldsub merge`: the options of the merge of shard files into the tables of a whole run.
#include <CLI/CLI.hpp>
#include <limits>
#include <string>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "tables/table.h"

void addMergeCommand(CLI::App& app, ModeRun& run) {
    static MergeOptions options;
    static int threads = 0;
    CLI::App* sub = app.add_subcommand(
        "merge",
        "The tables of a whole run (PREFIX.pairs.tsv, .summary.tsv, ...) from the shard files of ldsub table "
        "--shard K/N, byte for byte those of one run over every pair.");
    sub->add_option("SHARDS", options.shards, "The shard files PREFIX.shard-K-of-N.ldshard, K = 1..N")->required();
    sub->add_option("-o,--output", options.prefix, "Prefix of the output files")->required();
    sub->add_option("--threads", threads, "Threads for the adjustments (default: every core)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->option_text("N");
    sub->add_flag("--force", options.force, "Replace output files that exist");
    sub->add_flag("--quiet", options.quiet, "No summary on standard error");
    sub->callback([&run] {
        if (options.prefix.empty() || options.prefix.back() == '/')
            throw CLI::ValidationError("--output", "give a file name prefix such as run1 or dir/run1");
        options.threads = threads;
        options.version = programVersion();
        options.commandLine = commandLine();
        run = [] { return runMerge(options); };
    });
}
