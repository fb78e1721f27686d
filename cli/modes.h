// The registration of each mode with the argument parser: the mode's subcommand and options,
// bound to its options record, and the procedure that runs it once the arguments are parsed.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}
struct ReadOptions;

using ModeRun = std::function<int()>;

// Each adds its subcommand to `app` and sets `run` to be called when it is the one chosen.
void addConvertCommand(CLI::App& app, ModeRun& run);
void addTableCommand(CLI::App& app, ModeRun& run);
void addPlotCommand(CLI::App& app, ModeRun& run);
void addMergeCommand(CLI::App& app, ModeRun& run);

// The input options that `table` and `convert` share: --from (the formats of the reader table),
// --popmap, --locus-map, --vcf-alleles, --all-records, --structure-rows, --structure-columns.
void addInputOptions(CLI::App& sub, std::string& from, ReadOptions& read);
