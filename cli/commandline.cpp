#include "cli/commandline.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/modes.h"
#include "textio/outputfile.h"

#ifndef LDSUB_VERSION
#define LDSUB_VERSION "unknown"
#endif

const char* programVersion() { return LDSUB_VERSION; }

namespace {
std::string commandLineText;

// The first argument that is not an option, when it names no mode ("ldsub bogus"); CLI11 would
// only say that a subcommand is required.
std::string unknownMode(int argc, char** argv, CLI::App& app) {
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (!a.empty() && a[0] == '-') continue;
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
            if (sub->get_name() == a) return "";
        return a;
    }
    return "";
}

// The first argument, when it is an option that the program itself does not take ("ldsub
// --bogus"); CLI11 would only say that a subcommand is required.
std::string unknownTopOption(int argc, char** argv) {
    if (argc < 2) return "";
    std::string a = argv[1];
    if (a.size() < 2 || a[0] != '-' || a == "-h" || a == "--help" || a == "--version") return "";
    return a;
}

std::string modeNames(CLI::App& app) {
    std::vector<const CLI::App*> subs;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) subs.push_back(sub);
    std::string names;
    for (std::size_t k = 0; k < subs.size(); ++k)
        names += (k == 0 ? "" : k + 1 == subs.size() ? " and " : ", ") + subs[k]->get_name();
    return names;
}

}  // namespace

void setCommandLine(const std::string& line) { commandLineText = line; }

bool namesDirectoryOnly(const std::string& name) {
    const std::string::size_type slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return last.empty() || last == "." || last == "..";
}

bool isStreamInput(const std::string& path) {
    struct stat st;
    return path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}
const std::string& commandLine() { return commandLineText; }

int runCommandLine(int argc, char** argv) {
    // An interrupted run leaves no temporary file behind.
    removeUncommittedOutputsOnSignals();
    CLI::App app{
        "ldsub: composite (phase-unknown) linkage disequilibrium between multi-allelic loci in "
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
    app.failure_message([](const CLI::App* top, const CLI::Error& e) {
        std::string help = "ldsub --help";
        for (const CLI::App* sub : top->get_subcommands()) help = "ldsub " + sub->get_name() + " --help";
        return "ldsub: " + std::string(e.what()) + "\nRun '" + help + "' for the usage.\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0) {
            const char* const tail =
                " (ldsub --help describes them, and ldsub without arguments is the interactive "
                "program)\nRun 'ldsub --help' for the usage.\n";
            std::string option = unknownTopOption(argc, argv);
            if (!option.empty()) {
                std::fprintf(stderr,
                             "ldsub: %s is not an option of ldsub; the options follow a mode, and the modes are %s%s",
                             option.c_str(), modeNames(app).c_str(), tail);
                return kExitUsage;
            }
            std::string mode = unknownMode(argc, argv, app);
            if (!mode.empty()) {
                std::fprintf(stderr, "ldsub: \"%s\" is not a mode; the modes are %s%s", mode.c_str(),
                             modeNames(app).c_str(), tail);
                return kExitUsage;
            }
        }
        // Help and version end the run successfully; every other parse error is a usage error
        // (CLI11's own codes would collide with the run-time codes).
        int status = app.exit(e);
        return status == 0 ? kExitSuccess : kExitUsage;
    }
    return run ? run() : kExitUsage;
}
