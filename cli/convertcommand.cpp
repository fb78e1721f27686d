#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "formats/convert.h"

void addConvertCommand(CLI::App& app, ModeRun& run) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand(
        "convert",
        "Write a Genepop, FSTAT, VCF, STRUCTURE, Arlequin or own-format file in the program's own input format (ready "
        "for the interactive program), as a Genepop file or as a VCF file, with OUTPUT.codes.tsv (allele codes and labels) and OUTPUT.names.tsv (names "
        "changed) beside it");
    sub->add_option(
           "INPUT", options->input,
           "the data: the program's own format, Genepop, FSTAT, VCF/BCF, STRUCTURE or Arlequin, told by content")
        ->required();
    sub->add_option("OUTPUT", options->output, "the file to write (never INPUT; an existing one only with --force)")
        ->required();
    auto to = std::make_shared<std::string>("ldsub");
    auto from = std::make_shared<std::string>(InputFormat::automatic.key);
    sub->add_option("--to", *to,
                    "ldsub: the program's own format, CR LF line ends (default); genepop: Genepop, "
                    "3-digit alleles, LF line ends; vcf: VCF with OUTPUT.popmap.tsv")
        ->check(CLI::IsMember({"ldsub", "genepop", "vcf"}))
        ->option_text("ldsub|genepop|vcf");
    addInputOptions(*sub, *from, options->read);
    sub->add_option("--pops", options->pops,
                    "the populations to write: comma-separated 1-based positions, ranges such as 1-20, or names "
                    "(matched exactly); default all")
        ->option_text("LIST");
    sub->add_option("--loci", options->loci, "the loci to write, as --pops; default all")->option_text("LIST");
    sub->add_flag("--force", options->force, "replace outputs that exist");
    sub->add_flag("--quiet", options->quiet, "write no summary on standard error");
    sub->callback([&run, options, to, from] {
        if (options->output == "-")
            throw CLI::ValidationError("OUTPUT",
                                       "- is not a file name here: convert writes OUTPUT.codes.tsv and "
                                       "OUTPUT.names.tsv beside OUTPUT; give a file name");
        if (!options->output.empty() && namesDirectoryOnly(options->output))
            throw CLI::ValidationError("OUTPUT", options->output + " is a directory; give a file name");
        options->to = *to == "genepop" ? OutputFormat::genepop : *to == "vcf" ? OutputFormat::vcf : OutputFormat::ldsub;
        options->from = inputFormatOf(*from);
        run = [options] { return runConvert(*options); };
    });
}
