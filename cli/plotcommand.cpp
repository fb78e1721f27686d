// `ldsub plot PREFIX.pairs.tsv`: the LD heat map of a pairs table as one SVG file.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "plot/heatmap.h"
#include "plot/pairstable.h"
#include "textio/outputrun.h"

namespace {

struct PlotOptions {
    std::string input;
    std::string output;
    std::string value = "p";
    double alpha = 0.05;
    std::string pops;
    std::string scope;
    bool outputGiven = false;
    bool force = false;
    bool quiet = false;
};

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "ldsub plot: %s\nRun 'ldsub plot --help' for the usage.\n", message.c_str());
    std::fflush(stderr);
    endProcess(kExitUsage);
}

// PREFIX.svg for PREFIX.pairs.tsv; otherwise the input's extension replaced by .svg.
std::string defaultOutput(const std::string& input) {
    const std::string suffix = ".pairs.tsv";
    if (input.size() > suffix.size() && input.compare(input.size() - suffix.size(), suffix.size(), suffix) == 0)
        return input.substr(0, input.size() - suffix.size()) + ".svg";
    std::string::size_type slash = input.rfind('/');
    std::string::size_type dot = input.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return input.substr(0, dot) + ".svg";
    return input + ".svg";
}

void chooseScopes(const std::string& list, PlotRequest& request) {
    if (list.empty()) return;
    request.scopeGiven = true;
    request.subpop = request.pooled = request.combined = false;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == "subpop")
            request.subpop = true;
        else if (item == "pooled")
            request.pooled = true;
        else if (item == "combined")
            request.combined = true;
        else
            usageError("--scope: \"" + item + "\" is not subpop, pooled or combined");
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

int runPlot(const PlotOptions& o) {
    auto started = std::chrono::steady_clock::now();
    if (!(o.alpha > 0 && o.alpha <= 1)) usageError("--alpha must be above 0 and at most 1");
    if (o.outputGiven && o.output.empty()) usageError("--output: the name is empty (- writes to standard output)");
    PlotRequest request;
    request.input = o.input;
    request.value = o.value == "q"      ? PlotValue::q
                    : o.value == "r"    ? PlotValue::r
                    : o.value == "perm" ? PlotValue::perm
                                        : PlotValue::p;
    request.alpha = o.alpha;
    request.pops = o.pops;
    chooseScopes(o.scope, request);
    std::string output = o.output.empty() ? defaultOutput(o.input) : o.output == "-" ? std::string() : o.output;
    OutputRun outputRun(output, {output}, {o.input}, o.force);

    PairsPicture picture = readPairsTable(request);
    OutputFile out(output);
    out.file().buffer.resize(4 << 20);
    writeHeatMap(picture, out.file());
    outputRun.commit({&out});

    if (!o.quiet) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        struct stat st;
        char size[32] = "";
        if (!output.empty() && ::stat(output.c_str(), &st) == 0) {
            double bytes = static_cast<double>(st.st_size);
            if (bytes < 1e6)
                std::snprintf(size, sizeof size, " (%.0f kB)", bytes / 1e3);
            else
                std::snprintf(size, sizeof size, " (%.1f MB)", bytes / 1e6);
        }
        std::fprintf(stderr, "ldsub plot: %zu panel%s, %zu %s%s -> %s%s in %.1f s\n", picture.panels.size(),
                     picture.panels.size() == 1 ? "" : "s", picture.loci.size(),
                     picture.loci.size() == 1 ? "locus" : "loci", picture.titles ? "" : " (cells as images)",
                     output.empty() ? "standard output" : output.c_str(), size, seconds);
    }
    return kExitSuccess;
}

}  // namespace

void addPlotCommand(CLI::App& app, ModeRun& run) {
    auto options = std::make_shared<PlotOptions>();
    CLI::App* sub = app.add_subcommand(
        "plot", "LD heat maps of a pairs table (PREFIX.pairs.tsv of ldsub table) as one SVG picture");
    sub->add_option("PAIRS", options->input, "the pairs table, PREFIX.pairs.tsv")->required();
    CLI::Option* output =
        sub->add_option("-o,--output", options->output, "the picture (default PREFIX.svg; - for standard output)");
    sub->add_option("--value", options->value, "what colours the cells: p, q (q_bh), r (|r_common|) or perm (p_perm)")
        ->check(CLI::IsMember({"p", "q", "r", "perm"}));
    sub->add_option("--alpha", options->alpha, "the level of the marks and of the counts (default 0.05)");
    sub->add_option("--pops", options->pops, "the populations to draw: names or 1-based positions, e.g. 1-5,North");
    sub->add_option("--scope", options->scope, "the panels to draw: subpop,pooled,combined (default all)");
    sub->add_flag("--force", options->force, "replace the picture if it exists");
    sub->add_flag("--quiet", options->quiet, "no summary on standard error");
    sub->callback([&run, options, output] {
        options->outputGiven = output->count() > 0;
        if (!options->outputGiven && isStreamInput(options->input))
            throw CLI::ValidationError(
                "--output", options->input + " is not a file to name the picture after; give its name with -o");
        run = [options] { return runPlot(*options); };
    });
}
