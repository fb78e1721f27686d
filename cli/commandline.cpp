#include "cli/commandline.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/modes.h"
#include "textio/failurereport.h"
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

// The edit distance of two words (insertions, deletions, substitutions, swaps of neighbours).
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The candidate nearest to `word`, when it is near enough to be what was meant; else empty.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        const std::size_t d = distance(word, c);
        if (best.empty() || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return !best.empty() && bestDistance <= std::max<std::size_t>(2, best.size() / 4) ? best : "";
}

// "; did you mean --permutations?" for the first argument of the mode that looks like an option
// it does not take and is near one it does.
std::string optionHint(const CLI::App* mode, int argc, char** argv) {
    std::vector<std::string> known;
    for (const CLI::Option* o : mode->get_options())
        for (const std::string& n : o->get_lnames()) known.push_back("--" + n);
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a.rfind("--", 0) != 0 || a.size() < 3) continue;
        a = a.substr(0, a.find('='));
        if (std::find(known.begin(), known.end(), a) != known.end()) continue;
        const std::string near = nearest(a, known);
        if (!near.empty()) return "; did you mean " + near + "?";
    }
    return "";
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
    addMergeCommand(app, run);
    addPlotCommand(app, run);
    app.failure_message([argc, argv](const CLI::App* top, const CLI::Error& e) {
        std::string help = "ldsub --help", hint;
        for (const CLI::App* sub : top->get_subcommands()) {
            help = "ldsub " + sub->get_name() + " --help";
            if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) hint = optionHint(sub, argc, argv);
        }
        return "ldsub: " + std::string(e.what()) + hint + "\nRun '" + help + "' for the usage.\n";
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
                std::vector<std::string> modes;
                for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
                    modes.push_back(sub->get_name());
                const std::string near = nearest(mode, modes);
                std::fprintf(stderr, "ldsub: \"%s\" is not a mode; %s%s%s", mode.c_str(),
                             near.empty() ? "the modes are " : ("did you mean " + near + "? The modes are ").c_str(),
                             modeNames(app).c_str(), tail);
                return kExitUsage;
            }
        }
        // Help and version end the run successfully; every other parse error is a usage error
        // (CLI11's own codes would collide with the run-time codes).
        int status = app.exit(e);
        return status == 0 ? kExitSuccess : kExitUsage;
    }
    std::string mode;
    for (const CLI::App* sub : app.get_subcommands()) {
        // A list given empty would mean all in one mode and nothing in another: never meant.
        for (const char* list : {"--pops", "--loci", "--scope"}) {
            const CLI::Option* o = sub->get_option_no_throw(list);
            if (o == nullptr || o->count() == 0) continue;
            for (const std::string& value : o->results())
                if (value.find_first_not_of(" \t") == std::string::npos) {
                    std::fprintf(stderr,
                                 "ldsub %s: %s: the list is empty; leave the option out to take all, or name what to "
                                 "take\nRun 'ldsub %s --help' for the usage.\n",
                                 sub->get_name().c_str(), list, sub->get_name().c_str());
                    return kExitUsage;
                }
        }
        mode = sub->get_name();
    }
    if (!run) return kExitUsage;
    return runReported(mode, run);
}
