#include "cli/commandline.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/modes.h"

#ifndef LDSUB_VERSION
#define LDSUB_VERSION "unknown"
#endif

const char* programVersion() { return LDSUB_VERSION; }

namespace {
std::string commandLineText;
}

void setCommandLine(const std::string& line) { commandLineText = line; }
const std::string& commandLine() { return commandLineText; }

int runCommandLine(int argc, char** argv) {
    CLI::App app{"ldsub: composite (phase-unknown) linkage disequilibrium between multi-allelic loci in "
                 "subdivided populations.\nWithout arguments, ldsub asks its questions on the console and "
                 "writes the text reports.",
                 "ldsub"};
    app.set_version_flag("--version", std::string("ldsub ") + programVersion());
    app.require_subcommand(1);
    app.fallthrough(false);
    ModeRun run;
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? " " : "") + std::string(argv[i]);
    setCommandLine(line);
    addConvertCommand(app, run);
    addTableCommand(app, run);
    addPlotCommand(app, run);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end the run successfully; every other parse error is a usage error
        // (CLI11's own codes would collide with the run-time codes).
        int status = app.exit(e);
        return status == 0 ? kExitSuccess : kExitUsage;
    }
    return run ? run() : kExitUsage;
}
