// `ldsub plot PREFIX.pairs.tsv`: the LD heat map of a pairs table as one SVG file.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "cli/commandline.h"
#include "cli/lists.h"
#include "cli/modes.h"
#include "plot/heatmap.h"
#include "plot/pairstable.h"
#include "plot/summaryfigure.h"
#include "plot/summarytable.h"
#include "textio/outputrun.h"

namespace {

// " by the map (4 chromosomes, 1 unplaced)" where the table places its loci.
std::string placesText(const LocusOrder& order) {
    if (!order.mapped) return "";
    // Unplaced loci take one block of their own, which is no chromosome: 5 blocks with 1 unplaced
    // locus give 4 chromosomes.
    std::size_t chromosomes = order.blocks.size() - (order.unmapped > 0 ? 1 : 0);
    return " by the map (" + std::to_string(chromosomes) + (chromosomes == 1 ? " chromosome" : " chromosomes") +
           (order.unmapped > 0 ? ", " + std::to_string(order.unmapped) + " unplaced" : "") + ")";
}

// An empty `value` or `marks` means the option was not given and becomes the automatic choice. The
// two ...Given flags are filled in after the parse, because the values alone cannot tell an absent
// option from an explicit empty name or a zero.
struct PlotOptions {
    std::string input;
    std::string output;
    std::string value;
    std::string marks;
    double alpha = 0.05;
    int widthMm = 180;
    int heightMm = 240;
    int columns = 0;
    bool columnsGiven = false;
    std::string pops;
    std::string scope;
    bool outputGiven = false;
    bool force = false;
    bool quiet = false;
};

// The leading :: is needed: inside this namespace the plain name finds only this one-argument
// function. Being noreturn, it lets the checks below go on without an else.
[[noreturn]] void usageError(const std::string& message) { ::usageError("plot", message); }

// PREFIX.svg for PREFIX.pairs.tsv; otherwise the input's extension replaced by .svg.
std::string defaultOutput(const std::string& input) {
    const std::string suffix = ".pairs.tsv";
    // The input must be longer than the suffix, so that a file named just ".pairs.tsv" is not cut
    // down to nothing before .svg is added.
    if (input.size() > suffix.size() && input.compare(input.size() - suffix.size(), suffix.size(), suffix) == 0)
        return input.substr(0, input.size() - suffix.size()) + ".svg";
    std::string::size_type slash = input.rfind('/');
    std::string::size_type dot = input.rfind('.');
    // A dot counts as the start of an extension only within the file name: "run.1/table" becomes
    // "run.1/table.svg", not "run.svg". After a slash it must not be the first character either,
    // so "dir/.table" becomes "dir/.table.svg".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return input.substr(0, dot) + ".svg";
    return input + ".svg";
}

void chooseScopes(const std::string& list, PlotRequest& request) {
    // Without a list the request keeps its own scope defaults and scopeGiven is not set, so the
    // reader can tell "not asked" from a list that names all three.
    if (list.empty()) return;
    const ScopeList chosen = readScopeList(list);
    if (chosen.unknown) usageError("--scope: \"" + *chosen.unknown + "\" is not subpop, pooled or combined");
    request.scopeGiven = true;
    request.subpop = chosen.scopes.subpop;
    request.pooled = chosen.scopes.pooled;
    request.combined = chosen.scopes.combined;
}

// The request of the options, checked; `size` gets the print size.
PlotRequest requestOf(const PlotOptions& o, PrintSize& size) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(o.alpha > 0 && o.alpha <= 1)) usageError("--alpha must be above 0 and at most 1");
    if (o.widthMm < 40 || o.widthMm > 1000) usageError("--width-mm must be between 40 and 1000");
    if (o.heightMm < 40 || o.heightMm > 1000) usageError("--height-mm must be between 40 and 1000");
    // Checked only when given, since the unset value 0 lies outside the range; an explicit
    // --columns 0 is an error.
    if (o.columnsGiven && (o.columns < 1 || o.columns > 1000)) usageError("--columns must be between 1 and 1000");
    // Without this check an explicit empty name would be taken by runPlot for a missing option and
    // replaced by the default name.
    if (o.outputGiven && o.output.empty()) usageError("--output: the name is empty (- writes to standard output)");
    PlotRequest request;
    request.input = o.input;
    // The parser admits only the listed words, so the last branch is reached just when --value was
    // not given; the marks below work the same way.
    request.value = o.value == "q"        ? PlotValue::q
                    : o.value == "r"      ? PlotValue::r
                    : o.value == "perm"   ? PlotValue::perm
                    : o.value == "p"      ? PlotValue::p
                    : o.value == "within" ? PlotValue::within
                                          : PlotValue::automatic;
    request.marks = o.marks == "q"      ? PlotMarks::q
                    : o.marks == "perm" ? PlotMarks::perm
                    : o.marks == "none" ? PlotMarks::none
                                        : PlotMarks::automatic;
    request.alpha = o.alpha;
    size.widthMm = o.widthMm;
    size.heightMm = o.heightMm;
    // Zero tells the planner that no number of columns was asked for.
    size.columns = o.columnsGiven ? o.columns : 0;
    request.pops = o.pops;
    chooseScopes(o.scope, request);
    return request;
}

// Writes the picture with write(file) and commits it.
template <class Write>
void writePicture(const std::string& output, OutputRun& outputRun, Write&& write) {
    // The commit comes last, so an exception from write() leaves the picture uncommitted. The
    // buffer is enlarged to 4 << 20 = 4,194,304 elements before the first write.
    OutputFile out(output);
    out.file().buffer.resize(4 << 20);
    write(out.file());
    outputRun.commit({&out});
}

// The summary figure of a summary table; returns what it drew, in words.
std::string drawSummary(const PlotOptions& o, const PlotRequest& request, const PrintSize& size,
                        const std::string& output, OutputRun& outputRun) {
    // Options that have no meaning for a summary table are refused before the table is read. Even
    // --marks none is refused, because any word given makes o.marks non-empty.
    if (!o.pops.empty() || !o.scope.empty())
        usageError("--pops and --scope choose the panels of a pairs table; a summary table has one matrix");
    if (!o.marks.empty())
        usageError("--marks: a summary table marks its combined q (" + o.marks + " is for pairs tables)");
    SummaryPicture picture = readSummaryTable(request);
    SummaryPlan plan = planSummaryFigure(picture, size);
    writePicture(output, outputRun, [&](TextFile& file) { writeSummaryFigure(picture, plan, file); });
    return "summary of " + std::to_string(picture.loci.size()) + " loci" + placesText(picture.order) +
           (plan.raster ? " (cells as an image)" : "");
}

// The heat maps of a pairs table; returns what they are, in words.
std::string drawPanels(const PlotRequest& request, const PrintSize& size, const std::string& output,
                       OutputRun& outputRun) {
    PairsPicture picture = readPairsTable(request);
    HeatMapPlan plan = planHeatMap(picture, size);
    // The lambda borrows the picture and the plan, which is sound because writePicture calls it
    // before returning. Both are complete before the output file is opened, and the description
    // below is made only after the commit.
    writePicture(output, outputRun, [&](TextFile& file) { writeHeatMap(picture, plan, file); });
    return std::to_string(picture.panels.size()) + (picture.panels.size() == 1 ? " panel, " : " panels, ") +
           std::to_string(picture.loci.size()) + (picture.loci.size() == 1 ? " locus" : " loci") +
           placesText(picture.order) + (picture.titles ? "" : " (cells as images)") + ", " +
           std::to_string(plan.columns) + (plan.columns == 1 ? " column" : " columns");
}

// "ldsub plot: 17 panels, ... -> out.svg (120 kB) in 0.1 s" on standard error.
void printPlotSummary(const PlotOptions& o, const std::string& what, const std::string& output, double seconds) {
    struct stat st;
    char bytes[32] = "";
    // An empty name stands for standard output, which has no size to report. A failed stat also
    // just leaves the size out of the line.
    if (!output.empty() && ::stat(output.c_str(), &st) == 0) {
        double fileBytes = static_cast<double>(st.st_size);
        // Units are decimal: 120,000 bytes print as 120 kB and 2,500,000 as 2.5 MB.
        if (fileBytes < 1e6)
            std::snprintf(bytes, sizeof bytes, " (%.0f kB)", fileBytes / 1e3);
        else
            std::snprintf(bytes, sizeof bytes, " (%.1f MB)", fileBytes / 1e6);
    }
    std::fprintf(stderr, "ldsub plot: %s, %d x %d mm -> %s%s in %.1f s\n", what.c_str(), o.widthMm, o.heightMm,
                 output.empty() ? "standard output" : output.c_str(), bytes, seconds);
}

// Runs the plot mode; returns the exit status.
int runPlot(const PlotOptions& o) {
    auto started = std::chrono::steady_clock::now();
    PrintSize size;
    // The options are checked before the output is set up, so a bad value ends the run without
    // touching any file. `size` is filled by this call and must not be read earlier.
    const PlotRequest request = requestOf(o, size);
    // No name gives the default, so run1.pairs.tsv is drawn to run1.svg; "-" becomes the empty
    // string, which from here on means standard output.
    std::string output = o.output.empty() ? defaultOutput(o.input) : o.output == "-" ? std::string() : o.output;
    // Set up before the table is opened, so that a refusal of the output costs no reading.
    OutputRun outputRun(output, {output}, {o.input}, o.force);
    const std::string what = isSummaryTable(o.input) ? drawSummary(o, request, size, output, outputRun)
                                                     : drawPanels(request, size, output, outputRun);
    if (!o.quiet)
        printPlotSummary(o, what, output,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return kExitSuccess;
}

}  // namespace

void addPlotCommand(CLI::App& app, ModeRun& run) {
    // The parser writes into this record by reference, and the run happens after the parse. The
    // callback and then `run` share its ownership, which keeps it alive until runPlot has
    // finished.
    auto options = std::make_shared<PlotOptions>();
    CLI::App* sub = app.add_subcommand(
        "plot",
        "LD heat maps of a pairs table (PREFIX.pairs.tsv of ldsub table), or the summary figure of a summary table "
        "(PREFIX.summary.tsv), as one SVG picture sized for print; loci by chromosome and position where the table "
        "places them (ldsub table --locus-map)");
    sub->add_option("TABLE", options->input, "the pairs table PREFIX.pairs.tsv or the summary table PREFIX.summary.tsv")
        ->required();
    CLI::Option* output =
        sub->add_option("-o,--output", options->output, "the picture (default PREFIX.svg; - for standard output)");
    sub->add_option("--value", options->value,
                    "what colours the cells: perm (p_perm; the default where the table has it), p, q (q_bh), r "
                    "(|r_common|); for a summary table the combined p (default) or within (within_share)")
        ->check(CLI::IsMember({"p", "q", "r", "perm", "within"}));
    sub->add_option("--marks", options->marks,
                    "the marks: q (p and q_bh), perm (p_perm and q_bh_perm) or none (default: those of the value; "
                    "none for r)")
        ->check(CLI::IsMember({"q", "perm", "none"}));
    // The parser only converts these numbers; their ranges are tested by requestOf when the mode
    // runs.
    sub->add_option("--alpha", options->alpha, "the level of the marks and of the counts (default 0.05)");
    sub->add_option("--width-mm", options->widthMm, "the printed width in millimetres, 40-1000 (default 180)");
    sub->add_option("--height-mm", options->heightMm, "the most height it may take, 40-1000 mm (default 240)");
    CLI::Option* columns = sub->add_option("--columns", options->columns,
                                           "the columns of the grid of panels (default: the largest cells)");
    sub->add_option("--pops", options->pops, "the populations to draw: names or 1-based positions, e.g. 1-5,North");
    sub->add_option("--scope", options->scope, "the panels to draw: subpop,pooled,combined (default all)");
    sub->add_flag("--force", options->force, "replace the picture if it exists");
    sub->add_flag("--quiet", options->quiet, "no summary on standard error");
    // The counts are known only once the arguments are parsed, so they are read here and not at
    // registration. `run` is captured by reference and must outlive the parse.
    sub->callback([&run, options, output, columns] {
        options->outputGiven = output->count() > 0;
        options->columnsGiven = columns->count() > 0;
        // A stream has no file name to derive the default from, so -o is required; giving "-"
        // satisfies this. Throwing here makes it a parse error, raised before `run` is set.
        if (!options->outputGiven && isStreamInput(options->input))
            throw CLI::ValidationError(
                "--output", options->input + " is not a file to name the picture after; give its name with -o");
        run = [options] { return runPlot(*options); };
    });
}
