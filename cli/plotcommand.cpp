#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commandline.h"
#include "cli/modes.h"

void addPlotCommand(CLI::App& app, ModeRun& run) {
    CLI::App* sub = app.add_subcommand("plot", "(not yet available)");
    sub->callback([&run] {
        run = [] {
            std::fprintf(stderr, "ldsub: plot is not available yet\n");
            return kExitUsage;
        };
    });
}
