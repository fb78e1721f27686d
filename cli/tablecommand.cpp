#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "tables/table.h"
#include "textio/words.h"

namespace {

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

// The level --alpha: a decimal number strictly between 0 and 1; a usage error otherwise.
double levelBetweenZeroAndOne(const std::string& text) {
    const std::string shown = text.empty() ? "\"\"" : text;
    bool form = !text.empty() && text.find_first_not_of("0123456789.eE-+") == std::string::npos &&
                (text[0] == '.' || (text[0] >= '0' && text[0] <= '9'));
    double value = 0;
    if (form) {
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        form = end == text.c_str() + text.size();
    }
    if (!form || !(value > 0 && value < 1))
        throw CLI::ValidationError("--alpha", shown + " is not a number between 0 and 1 (both excluded)");
    return value;
}

}  // namespace

void addTableCommand(CLI::App& app, ModeRun& run) {
    static TableOptions options;
    // The numbers are read here, not by the parser, which would take a sign, a base prefix or a
    // value beyond the range of the type.
    static std::string permutations = "9999", seed = "1", threads, stopAfter, alpha = "0.05";
    CLI::App* sub =
        app.add_subcommand("table",
                           "Every statistic of every locus pair as tab-separated tables (PREFIX.pairs.tsv, "
                           ".summary.tsv, .ohta.tsv, .freq.tsv, .run.tsv; .allele_pairs.tsv with --alleles), with "
                           "permutation p-values, without size limits.");
    sub->add_option("INPUT", options.input,
                    "Genotypes: the program's own format, Genepop, FSTAT, VCF/BCF, STRUCTURE or Arlequin")
        ->required();
    CLI::Option* prefixOption = sub->add_option("-o,--output", options.prefix,
                                                "Prefix of the output files (default: INPUT without its extension)");
    static InputWords inputWords;
    addInputOptions(*sub, inputWords, options.read);
    sub->add_option("--pops", options.pops, "Populations to analyse: names, 1-based positions or ranges such as 1-20");
    sub->add_option("--loci", options.loci, "Loci to analyse, as --pops");
    sub->add_option("--scope", options.scope, "Scopes of pairs.tsv: subpop, pooled, combined (comma-separated)")
        ->capture_default_str();
    sub->add_option("--tables", options.tables,
                    "Tables to write: pairs, summary, ohta, freq, alleles (comma-separated; run.tsv always)")
        ->capture_default_str();
    sub->add_flag("--alleles", options.alleles, "Also write PREFIX.allele_pairs.tsv, one row per allele pair");
    sub->add_option("--permutations", permutations,
                    "Permutation p-values (p_perm, q_bh_perm) from at most N shuffles per test (default 9999; "
                    "0: none)")
        ->option_text("N");
    CLI::Option* stopOption =
        sub->add_option("--stop-after", stopAfter,
                        "A test stops at the H-th shuffle that reaches the observed statistic, with p_perm = H / "
                        "shuffles (default 20; 0: always N shuffles, the default with t2-common)")
            ->option_text("H");
    sub->add_option("--statistic", options.statistic,
                    "Statistic the shuffles rank: t2 (the default), chisq, or t2-common (T2 combined with T2 over "
                    "the alleles of frequency 0.05 or more)")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, PermutationStatistic>{{"t2", PermutationStatistic::t2},
                                                        {"chisq", PermutationStatistic::chisq},
                                                        {"t2-common", PermutationStatistic::t2Common}}))
        ->option_text("t2|chisq|t2-common");
    sub->add_option("--alpha", alpha,
                    "Level of populations_ld in PREFIX.summary.tsv and of the counts on standard error "
                    "(default 0.05)")
        ->option_text("A");
    sub->add_option("--seed", seed,
                    "Seed of the shuffles, 0 to 18446744073709551615 (default 1); the same seed gives "
                    "the same p_perm")
        ->option_text("S");
    CLI::Option* threadsOption =
        sub->add_option("--threads", threads, "Threads (default: every core); the tables are the same for any number")
            ->option_text("N");
    static std::string shard;
    CLI::Option* shardOption =
        sub->add_option("--shard", shard,
                        "Compute slice K of N of the locus pairs (every N-th pair from the K-th) into "
                        "PREFIX.shard-K-of-N.ldshard, for ldsub merge")
            ->option_text("K/N");
    sub->add_flag("--force", options.force, "Replace output files that exist");
    sub->add_flag("--quiet", options.quiet, "No progress and no summary on standard error");
    sub->callback([&run, prefixOption, threadsOption, stopOption, shardOption] {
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
        const bool common = options.statistic == PermutationStatistic::t2Common;
        if (stopOption->count() == 0) {
            options.stopAfter = common ? 0 : 20;
        } else {
            options.stopAfter = static_cast<int64_t>(
                wholeNumber("--stop-after", stopAfter, 0, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
            if (common && options.stopAfter > 0)
                throw CLI::ValidationError("--stop-after",
                                           "t2-common ranks every value among all N + 1 and so needs all N shuffles; "
                                           "leave --stop-after out or give 0");
            if (options.permutations > 0 && options.stopAfter > options.permutations)
                throw CLI::ValidationError("--stop-after", std::to_string(options.stopAfter) + " is more than the " +
                                                               std::to_string(options.permutations) +
                                                               " shuffles of --permutations; a test could never stop");
        }
        options.alpha = levelBetweenZeroAndOne(alpha);
        options.threads = threadsOption->count() == 0
                              ? 0
                              : static_cast<int>(wholeNumber("--threads", threads, 1,
                                                             static_cast<uint64_t>(std::numeric_limits<int>::max())));
        if (shardOption->count() > 0) {
            const std::size_t slash = shard.find('/');
            if (slash == std::string::npos) throw CLI::ValidationError("--shard", shard + " is not K/N (such as 3/16)");
            options.shards = wholeNumber("--shard", shard.substr(slash + 1), 1, uint64_t{1} << 20);
            options.shard = wholeNumber("--shard", shard.substr(0, slash), 1, options.shards);
        }
        options.from = inputFormatOf(inputWords.from);
        options.version = programVersion();
        options.commandLine = commandLine();
        run = [] { return runTable(options); };
    });
}
