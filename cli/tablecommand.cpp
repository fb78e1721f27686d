#include <CLI/CLI.hpp>
#include <map>

#include "cli/commandline.h"
#include "cli/modes.h"
#include "tables/table.h"

void addTableCommand(CLI::App& app, ModeRun& run) {
    static TableOptions options;
    CLI::App* sub = app.add_subcommand(
        "table", "Every statistic of every locus pair as tab-separated tables (PREFIX.pairs.tsv, .ohta.tsv, "
                 ".freq.tsv, .run.tsv; .allele_pairs.tsv with --alleles), without size limits.");
    sub->add_option("INPUT", options.input, "Genotypes: the program's own format, Genepop or FSTAT")->required();
    sub->add_option("-o,--output", options.prefix, "Prefix of the output files (default: INPUT without its extension)");
    sub->add_option("--from", options.from, "Format of INPUT: ldsub, genepop or fstat (default: told by its content)")
        ->transform(CLI::CheckedTransformer(std::map<std::string, InputFormat>{{"auto", InputFormat::automatic},
                                                                               {"ldsub", InputFormat::ldsub},
                                                                               {"genepop", InputFormat::genepop},
                                                                               {"fstat", InputFormat::fstat}}))
        ->option_text("ldsub|genepop|fstat");
    sub->add_option("--pops", options.pops, "Populations to analyse: names, 1-based positions or ranges such as 1-20");
    sub->add_option("--loci", options.loci, "Loci to analyse, as --pops");
    sub->add_option("--scope", options.scope, "Scopes of pairs.tsv: subpop, pooled, combined (comma-separated)")
        ->capture_default_str();
    sub->add_flag("--alleles", options.alleles, "Also write PREFIX.allele_pairs.tsv, one row per allele pair");
    sub->add_option("--permutations", options.permutations,
                    "Permutation p-values from N shuffles per test (p_perm, q_bh_perm; default 0: none)")
        ->check(CLI::NonNegativeNumber);
    sub->add_option("--seed", options.seed, "Seed of the shuffles (default 1); the same seed gives the same p_perm")
        ->capture_default_str();
    sub->add_option("--threads", options.threads, "Threads (default: every core); the tables are the same for any number")
        ->check(CLI::PositiveNumber);
    sub->add_flag("--force", options.force, "Replace output files that exist");
    sub->add_flag("--quiet", options.quiet, "No progress and no summary on standard error");
    sub->callback([&run] {
        options.version = programVersion();
        options.commandLine = commandLine();
        run = [] { return runTable(options); };
    });
}
