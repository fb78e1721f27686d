// The registration of each mode with the argument parser.  Every mode has the same shape: one
// options record, one function that binds it to its subcommand (the record is owned by the
// subcommand's callback, so nothing outlives the parse but what the run needs), and one procedure
// run(options) that reads the record, calls the layers below and writes the summary on standard
// error.  The options the modes share (the input options, the lists of names) are bound and read
// by the helpers here.
#pragma once

#include <functional>
#include <string>

#include "formats/input.h"

namespace CLI {
class App;
}

using ModeRun = std::function<int()>;

// Each adds its subcommand to `app` and sets `run` to be called when it is the one chosen.
void addConvertCommand(CLI::App& app, ModeRun& run);
void addTableCommand(CLI::App& app, ModeRun& run);
void addPlotCommand(CLI::App& app, ModeRun& run);
void addMergeCommand(CLI::App& app, ModeRun& run);

// The input options that `table` and `convert` share: --from (the formats of the reader table),
// --popmap, --locus-map, --vcf-alleles, --all-records, --structure-rows, --structure-columns.
// The words of those read as words (so that a usage error says what is accepted) are held here
// until the parse ends; `from` is read by inputFormatOf.
struct InputWords {
    std::string from{InputFormat::automatic.key};
    std::string vcfAlleles = "length";
    std::string structureRows, structureColumns;
};
void addInputOptions(CLI::App& sub, InputWords& words, ReadOptions& read);
