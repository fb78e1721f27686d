// `ldsub convert INPUT OUTPUT`: a data set read from any input format, written in the program's
// own input format (ready for the interactive program), as a Genepop file or as a VCF file, with
// OUTPUT.codes.tsv (the allele codes and the labels they stand for) and OUTPUT.names.tsv (the
// names that had to change) beside it, and a summary on standard error.
//
// Nothing is written before the input has been read and checked against the limits of the
// output format; the outputs are written under temporary names and renamed when complete.  An
// existing output is replaced only with --force, the input never.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "dataset/dataset.h"
#include "dataset/selection.h"
#include "dataset/textnames.h"
#include "formats/convert.h"
#include "formats/input.h"
#include "formats/writers.h"
#include "textio/outputrun.h"
#include "textio/runerror.h"
#include "textio/words.h"

namespace {

struct ConvertOptions {
    std::string input;
    std::string output;
    InputFormat from = InputFormat::automatic;
    ReadOptions read;
    OutputFormat to = OutputFormat::ldsub;
    std::string pops;  // --pops LIST (empty: all)
    std::string loci;  // --loci LIST (empty: all)
    bool force = false;
    bool quiet = false;
};

std::string baseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string percent(int64_t part, int64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%",
                  whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

[[noreturn]] void usageError(const std::string& message) { ::usageError("convert", message); }

// The files a conversion writes beside OUTPUT.
struct ConvertPaths {
    explicit ConvertPaths(const std::string& output)
        : codes(output + ".codes.tsv"), names(output + ".names.tsv"), popmap(output + ".popmap.tsv") {}
    std::string codes, names, popmap;
};

// The data set as read, then as chosen by --pops and --loci.
struct ConvertInput {
    DataSet data;
    InputSummary summary;
    std::vector<std::string> transcoded;  // the names that were not UTF-8
    int popsRead = 0, lociRead = 0;
};

ConvertInput readConvertInput(const ConvertOptions& o) {
    ConvertInput in;
    in.data = readInputFile(o.input, o.from, &in.summary, o.read);
    in.transcoded = namesAsUtf8(in.data);
    in.popsRead = in.data.popCount();
    in.lociRead = in.data.locusCount();
    if (!o.pops.empty() || !o.loci.empty()) in.data = applySelection(std::move(in.data), o.pops, o.loci);
    return in;
}

// Refuses a data set beyond the limits of the output format, saying how to choose less.
void refuseBeyondLimits(const ConvertOptions& o, const DataSet& data) {
    const std::vector<std::string> problems = formatLimitProblems(data, o.to);
    if (problems.empty()) return;
    std::string message = "ldsub convert: " + o.input + " cannot be written " +
                          (o.to == OutputFormat::ldsub ? "in the program's own format" : "as a Genepop file") +
                          (o.pops.empty() && o.loci.empty() ? "" : " (after --pops and --loci)") + ":";
    for (const std::string& p : problems) message += "\n  " + p;
    message += o.to == OutputFormat::ldsub
                   ? "\nChoose what is written with --pops LIST and --loci LIST (comma-separated positions such as "
                     "1-20, counting from 1, or names), or use 'ldsub table', which has no limits."
                   : "\nLeave such loci out with --loci LIST, or use 'ldsub table', which has no limits.";
    refuseRun(message);
}

// Writes the data file, the codes and names tables and, for a VCF, the population map, and
// commits them.
void writeConversion(const ConvertOptions& o, const DataSet& data, const WrittenNames& names, const ConvertPaths& paths,
                     OutputRun& outputRun) {
    OutputFile dataFile(o.output), codes(paths.codes), changed(paths.names);
    std::unique_ptr<OutputFile> popmap;
    if (o.to == OutputFormat::ldsub)
        writeOwnFormat(dataFile.file(), data, names);
    else if (o.to == OutputFormat::genepop)
        writeGenepop(dataFile.file(), data, names, "ldsub convert of " + baseName(o.input));
    else
        writeVcf(dataFile.file(), data, names, "ldsub convert of " + baseName(o.input));
    if (o.to == OutputFormat::vcf) {
        popmap = std::make_unique<OutputFile>(paths.popmap);
        writePopulationMap(popmap->file(), data, names);
    }
    writeCodesTable(codes.file(), data, names);
    writeNamesTable(changed.file(), names);
    // Every output is complete before any takes its final name; the data file comes last.
    outputRun.commit({&codes, &changed, popmap.get(), &dataFile});
}

// The summary on standard error: what was read and written, the reader's notes, and a warning
// where the interactive program could not type the output's name.
void printConvertSummary(const ConvertOptions& o, const ConvertInput& in, const WrittenNames& names,
                         const ConvertPaths& paths) {
    const DataSet& data = in.data;
    const DataSetCounts c = countDataSet(data);
    std::string text = "ldsub convert: " + o.input + " (" + formatName(in.summary.format) + ") -> " + o.output + " (" +
                       (o.to == OutputFormat::ldsub     ? "the program's own format"
                        : o.to == OutputFormat::genepop ? "Genepop, 3-digit alleles"
                                                        : "VCF") +
                       ")\n";
    if (!o.pops.empty() || !o.loci.empty())
        text += "  selected " + std::to_string(data.popCount()) + " of " +
                counted(in.popsRead, "population", "populations") + ", " + std::to_string(data.locusCount()) + " of " +
                counted(in.lociRead, "locus", "loci") + "\n";
    text += "  " + counted(data.popCount(), "population", "populations") + ", " +
            counted(c.individuals, "individual", "individuals") + ", " + counted(data.locusCount(), "locus", "loci") +
            ", " + counted(c.alleles, "allele", "alleles") + ", " +
            counted(c.missingGenotypes, "missing genotype", "missing genotypes") + " (" +
            percent(c.missingGenotypes, c.genotypes) + "), " +
            counted(static_cast<int64_t>(names.changes.size()), "name changed", "names changed") + "\n";
    text += "  allele codes in " + paths.codes + ", changed names in " + paths.names +
            (o.to == OutputFormat::vcf ? ", populations in " + paths.popmap : "") + "\n";
    text += inputNotes("ldsub convert: ", o.input, in.summary);
    text += transcodedNote("ldsub convert: ", o.input, in.transcoded);
    if (o.to == OutputFormat::ldsub && o.output.size() > kDialogueNameLength) {
        const std::string base = baseName(o.output);
        text += "ldsub convert: warning: the interactive program reads file names of at most " +
                std::to_string(kDialogueNameLength) + " characters, and " + o.output + " has " +
                std::to_string(o.output.size()) +
                (base.size() <= kDialogueNameLength && base != o.output
                     ? "; run it in the directory of the file and type " + base
                     : "; give the file a shorter name") +
                "\n";
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// Runs the conversion and returns its exit status (0); a refusal or a run-time error ends the
// process instead.
int runConvert(const ConvertOptions& o) {
    if (o.input.empty()) usageError("the input file name is empty");
    if (o.output.empty()) usageError("the output file name is empty");
    const ConvertPaths paths(o.output);
    const bool vcf = o.to == OutputFormat::vcf;
    std::vector<std::string> outputs{o.output, paths.codes, paths.names};
    if (vcf) outputs.push_back(paths.popmap);
    // A --force run without a VCF removes the population map an earlier VCF conversion left.
    OutputRun outputRun(o.output, outputs, {o.input}, o.force,
                        vcf ? std::vector<std::string>{} : std::vector<std::string>{paths.popmap});
    const ConvertInput in = readConvertInput(o);
    refuseBeyondLimits(o, in.data);
    const WrittenNames names = writtenNames(in.data, o.to);
    writeConversion(o, in.data, names, paths, outputRun);
    if (!o.quiet) printConvertSummary(o, in, names, paths);
    return kExitSuccess;
}

// The words of --to and the formats they name.
const std::pair<const char*, OutputFormat> kOutputFormats[] = {
    {"ldsub", OutputFormat::ldsub}, {"genepop", OutputFormat::genepop}, {"vcf", OutputFormat::vcf}};

std::vector<std::string> outputFormatWords() {
    std::vector<std::string> words;
    for (const auto& f : kOutputFormats) words.emplace_back(f.first);
    return words;
}

}  // namespace

void addConvertCommand(CLI::App& app, ModeRun& run) {
    // The record, and the words of the options read when the parse ends.
    struct Command {
        ConvertOptions options;
        std::string to = kOutputFormats[0].first;
        InputWords input;
    };
    auto command = std::make_shared<Command>();
    ConvertOptions& options = command->options;
    CLI::App* sub = app.add_subcommand(
        "convert",
        "Write a Genepop, FSTAT, VCF, STRUCTURE, Arlequin or own-format file in the program's own input format (ready "
        "for the interactive program), as a Genepop file or as a VCF file, with OUTPUT.codes.tsv (allele codes and labels) and OUTPUT.names.tsv (names "
        "changed) beside it");
    sub->add_option(
           "INPUT", options.input,
           "the data: the program's own format, Genepop, FSTAT, VCF/BCF, STRUCTURE or Arlequin, told by content")
        ->required();
    sub->add_option("OUTPUT", options.output, "the file to write (never INPUT; an existing one only with --force)")
        ->required();
    sub->add_option("--to", command->to,
                    "ldsub: the program's own format, CR LF line ends (default); genepop: Genepop, "
                    "3-digit alleles, LF line ends; vcf: VCF with OUTPUT.popmap.tsv")
        ->check(CLI::IsMember(outputFormatWords()))
        ->option_text("ldsub|genepop|vcf");
    addInputOptions(*sub, command->input, options.read);
    sub->add_option("--pops", options.pops,
                    "the populations to write: comma-separated 1-based positions, ranges such as 1-20, or names "
                    "(matched exactly); default all")
        ->option_text("LIST");
    sub->add_option("--loci", options.loci, "the loci to write, as --pops; default all")->option_text("LIST");
    sub->add_flag("--force", options.force, "replace outputs that exist");
    sub->add_flag("--quiet", options.quiet, "write no summary on standard error");
    sub->callback([&run, command] {
        ConvertOptions& o = command->options;
        if (o.output == "-")
            throw CLI::ValidationError("OUTPUT",
                                       "- is not a file name here: convert writes OUTPUT.codes.tsv and "
                                       "OUTPUT.names.tsv beside OUTPUT; give a file name");
        if (!o.output.empty() && namesDirectoryOnly(o.output))
            throw CLI::ValidationError("OUTPUT", o.output + " is a directory; give a file name");
        for (const auto& [word, format] : kOutputFormats)
            if (command->to == word) o.to = format;
        o.from = inputFormatOf(command->input.from);
        run = [command] { return runConvert(command->options); };
    });
}
