#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commandline.h"
#include "cli/modes.h"

void addTableCommand(CLI::App& app, ModeRun& run) {
    CLI::App* sub = app.add_subcommand("table", "(not yet available)");
    sub->callback([&run] {
        run = [] {
            std::fprintf(stderr, "ldsub: table is not available yet\n");
            return kExitUsage;
        };
    });
}
