#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commandline.h"
#include "cli/modes.h"

void addConvertCommand(CLI::App& app, ModeRun& run) {
    CLI::App* sub = app.add_subcommand("convert", "(not yet available)");
    sub->callback([&run] {
        run = [] {
            std::fprintf(stderr, "ldsub: convert is not available yet\n");
            return kExitUsage;
        };
    });
}
