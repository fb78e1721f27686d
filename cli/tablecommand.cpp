#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "tables/table.h"

namespace {

// A number written as decimal digits only (no sign, no space, no base prefix), at most `max`.
bool parseDigits(const std::string& text, uint64_t max, uint64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// The whole number of an option from `least` to `most`; a usage error otherwise.
uint64_t wholeNumber(const char* option, const std::string& text, uint64_t least, uint64_t most) {
    uint64_t value = 0;
    const std::string shown = text.empty() ? "\"\"" : text;
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits && !parseDigits(text, most, value))
        throw CLI::ValidationError(option, shown + " is larger than " + std::to_string(most));
    if (!digits || value < least)
        throw CLI::ValidationError(option, shown + " is not a whole number of at least " + std::to_string(least));
    return value;
}

}  // namespace

void addTableCommand(CLI::App& app, ModeRun& run) {
    static TableOptions options;
    // The numbers are read here, not by the parser, which would take a sign, a base prefix or a
    // value beyond the range of the type.
    static std::string permutations = "0", seed = "1", threads;
    CLI::App* sub =
        app.add_subcommand("table",
                           "Every statistic of every locus pair as tab-separated tables (PREFIX.pairs.tsv, .ohta.tsv, "
                           ".freq.tsv, .run.tsv; .allele_pairs.tsv with --alleles), without size limits.");
    sub->add_option("INPUT", options.input, "Genotypes: the program's own format, Genepop or FSTAT")->required();
    CLI::Option* prefixOption = sub->add_option("-o,--output", options.prefix,
                                                "Prefix of the output files (default: INPUT without its extension)");
    sub->add_option("--from", options.from,
                    "Format of INPUT: ldsub, genepop or fstat; auto (the default): told by its content")
        ->transform(CLI::CheckedTransformer(std::map<std::string, InputFormat>{{"auto", InputFormat::automatic},
                                                                               {"ldsub", InputFormat::ldsub},
                                                                               {"genepop", InputFormat::genepop},
                                                                               {"fstat", InputFormat::fstat}}))
        ->option_text("auto|ldsub|genepop|fstat");
    sub->add_option("--pops", options.pops, "Populations to analyse: names, 1-based positions or ranges such as 1-20");
    sub->add_option("--loci", options.loci, "Loci to analyse, as --pops");
    sub->add_option("--scope", options.scope, "Scopes of pairs.tsv: subpop, pooled, combined (comma-separated)")
        ->capture_default_str();
    sub->add_flag("--alleles", options.alleles, "Also write PREFIX.allele_pairs.tsv, one row per allele pair");
    sub->add_option("--permutations", permutations,
                    "Permutation p-values from N shuffles per test (p_perm, q_bh_perm; default 0: none)")
        ->option_text("N");
    sub->add_option("--seed", seed,
                    "Seed of the shuffles, 0 to 18446744073709551615 (default 1); the same seed gives "
                    "the same p_perm")
        ->option_text("S");
    CLI::Option* threadsOption =
        sub->add_option("--threads", threads, "Threads (default: every core); the tables are the same for any number")
            ->option_text("N");
    sub->add_flag("--force", options.force, "Replace output files that exist");
    sub->add_flag("--quiet", options.quiet, "No progress and no summary on standard error");
    sub->callback([&run, prefixOption, threadsOption] {
        // A prefix is a file name to which .pairs.tsv, ... are added: a directory alone would
        // give hidden files (dir/.pairs.tsv).
        if (prefixOption->count() > 0 && options.prefix.empty())
            throw CLI::ValidationError("--output",
                                       "the prefix is empty; give a file name prefix such as run1 or dir/run1");
        if (!options.prefix.empty() && namesDirectoryOnly(options.prefix))
            throw CLI::ValidationError(
                "--output", options.prefix + " is a directory; give a file name prefix such as " + options.prefix +
                                (options.prefix.back() == '/' ? "" : "/") + "run1");
        if (options.prefix.empty() && isStreamInput(options.input))
            throw CLI::ValidationError(
                "--output", options.input + " is not a file to name the tables after; give a prefix with -o");
        options.permutations = static_cast<int64_t>(
            wholeNumber("--permutations", permutations, 0, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
        options.seed = wholeNumber("--seed", seed, 0, std::numeric_limits<uint64_t>::max());
        options.threads = threadsOption->count() == 0
                              ? 0
                              : static_cast<int>(wholeNumber("--threads", threads, 1,
                                                             static_cast<uint64_t>(std::numeric_limits<int>::max())));
        options.version = programVersion();
        options.commandLine = commandLine();
        run = [] { return runTable(options); };
    });
}
