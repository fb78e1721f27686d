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

// Runs the conversion and returns its exit status (0); a refusal or a run-time error ends the
// process instead.
int runConvert(const ConvertOptions& o) {
    if (o.input.empty()) usageError("the input file name is empty");
    if (o.output.empty()) usageError("the output file name is empty");
    const std::string codesPath = o.output + ".codes.tsv";
    const std::string namesPath = o.output + ".names.tsv";
    const std::string popmapPath = o.output + ".popmap.tsv";
    const bool vcf = o.to == OutputFormat::vcf;
    std::vector<std::string> outputs{o.output, codesPath, namesPath};
    if (vcf) outputs.push_back(popmapPath);
    // A --force run without a VCF removes the population map an earlier VCF conversion left.
    OutputRun outputRun(o.output, outputs, {o.input}, o.force,
                        vcf ? std::vector<std::string>{} : std::vector<std::string>{popmapPath});

    InputSummary summary;
    DataSet data = readInputFile(o.input, o.from, &summary, o.read);
    const std::vector<std::string> transcoded = namesAsUtf8(data);
    const int popsRead = data.popCount(), lociRead = data.locusCount();
    if (!o.pops.empty() || !o.loci.empty()) data = applySelection(data, o.pops, o.loci);

    const std::vector<std::string> problems = formatLimitProblems(data, o.to);
    if (!problems.empty()) {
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

    const WrittenNames names = writtenNames(data, o.to);
    OutputFile dataFile(o.output), codes(codesPath), changed(namesPath);
    std::unique_ptr<OutputFile> popmap;
    if (o.to == OutputFormat::ldsub)
        writeOwnFormat(dataFile.file(), data, names);
    else if (o.to == OutputFormat::genepop)
        writeGenepop(dataFile.file(), data, names, "ldsub convert of " + baseName(o.input));
    else
        writeVcf(dataFile.file(), data, names, "ldsub convert of " + baseName(o.input));
    if (vcf) {
        popmap = std::make_unique<OutputFile>(popmapPath);
        writePopulationMap(popmap->file(), data, names);
    }
    writeCodesTable(codes.file(), data, names);
    writeNamesTable(changed.file(), names);
    // Every output is complete before any takes its final name; the data file comes last.
    outputRun.commit({&codes, &changed, popmap.get(), &dataFile});

    if (o.quiet) return 0;
    const DataSetCounts c = countDataSet(data);
    std::string text = "ldsub convert: " + o.input + " (" + formatName(summary.format) + ") -> " + o.output + " (" +
                       (o.to == OutputFormat::ldsub     ? "the program's own format"
                        : o.to == OutputFormat::genepop ? "Genepop, 3-digit alleles"
                                                        : "VCF") +
                       ")\n";
    if (!o.pops.empty() || !o.loci.empty())
        text += "  selected " + std::to_string(data.popCount()) + " of " +
                counted(popsRead, "population", "populations") + ", " + std::to_string(data.locusCount()) + " of " +
                counted(lociRead, "locus", "loci") + "\n";
    text += "  " + counted(data.popCount(), "population", "populations") + ", " +
            counted(c.individuals, "individual", "individuals") + ", " + counted(data.locusCount(), "locus", "loci") +
            ", " + counted(c.alleles, "allele", "alleles") + ", " +
            counted(c.missingGenotypes, "missing genotype", "missing genotypes") + " (" +
            percent(c.missingGenotypes, c.genotypes) + "), " +
            counted(static_cast<int64_t>(names.changes.size()), "name changed", "names changed") + "\n";
    text += "  allele codes in " + codesPath + ", changed names in " + namesPath +
            (vcf ? ", populations in " + popmapPath : "") + "\n";
    text += inputNotes("ldsub convert: ", o.input, summary);
    text += transcodedNote("ldsub convert: ", o.input, transcoded);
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
    return 0;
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
