// `ldsub table INPUT`: every statistic of every locus pair as tab-separated tables, for any
// number of populations, loci and alleles (or a shard of them, for ldsub merge).  The options
// record, its binding to the parser, and the procedure: the checks of the options, the outputs
// under one lock, the data set read, the pairs computed by tables/, the summary on standard error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "cli/commandline.h"
#include "cli/lists.h"
#include "cli/modes.h"
#include "formats/input.h"
#include "tables/table.h"
#include "tables/tsv.h"
#include "textio/outputrun.h"
#include "textio/runerror.h"
#include "textio/words.h"

namespace {

struct TableOptions {
    std::string input;
    std::string prefix;                         // outputs PREFIX.pairs.tsv, ...; empty: the input without its extension
    InputFormat from = InputFormat::automatic;  // --from; automatic: told by the content
    ReadOptions read;                           // --popmap, --locus-map, ...
    std::string pops;                           // --pops LIST
    std::string loci;                           // --loci LIST
    std::string scope = "subpop,pooled,combined";
    bool alleles = false;                            // --alleles: allele_pairs.tsv besides --tables
    std::string tables = "pairs,summary,ohta,freq";  // --tables LIST
    int64_t permutations = 9999;                     // the most shuffles per test; 0: no permutation p-values
    int64_t stopAfter = 20;  // a test stops at its stopAfter-th shuffle reaching the observed; 0: never
    PermutationStatistic statistic = PermutationStatistic::t2;
    double alpha = 0.05;  // the level of the counts in summary.tsv and on standard error
    uint64_t seed = 1;
    int threads = 0;                 // 0: every core
    uint64_t shard = 0, shards = 0;  // --shard K/N (shards 0: the whole run)
    bool force = false;
    bool quiet = false;
    std::string version;  // of the program, and its command line as typed, for run.tsv
    std::string commandLine;
};

using Clock = std::chrono::steady_clock;

// More threads than a few per core only cost memory (each holds its own tables).
constexpr int kMaxThreads = 1024;

[[noreturn]] void usage(const std::string& message) { usageError("table", message); }

std::string defaultPrefix(const std::string& input) {
    std::string::size_type slash = input.rfind('/');
    std::string::size_type dot = input.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return input;
    return input.substr(0, dot);
}

TableScopes scopesOf(const std::string& list) {
    const ScopeList chosen = readScopeList(list);
    if (chosen.unknown)
        usage("--scope takes subpop, pooled and combined, separated by commas; \"" + *chosen.unknown +
              "\" is none of them");
    return chosen.scopes;
}

// The words of --tables, in the order of ChosenTables.
const std::vector<std::string_view> kTableWords{"pairs", "summary", "ohta", "freq", "alleles"};

ChosenTables tablesOf(const std::string& list, bool alleles) {
    const ListChoice chosen = chooseFromList(list, kTableWords);
    if (chosen.unknown)
        usage("--tables takes pairs, summary, ohta, freq and alleles, separated by commas; \"" + *chosen.unknown +
              "\" is none of them");
    ChosenTables t;
    t.pairs = chosen.chosen[0];
    t.summary = chosen.chosen[1];
    t.ohta = chosen.chosen[2];
    t.freq = chosen.chosen[3];
    t.alleles = chosen.chosen[4] || alleles;
    return t;
}

std::string tablesText(const ChosenTables& t) {
    std::string s;
    for (auto [on, name] : {std::pair{t.pairs, "pairs"}, std::pair{t.summary, "summary"}, std::pair{t.ohta, "ohta"},
                            std::pair{t.freq, "freq"}, std::pair{t.alleles, "alleles"}})
        if (on) s += (s.empty() ? "" : ",") + std::string(name);
    return s;
}

// The options that shape the tables, as the text a merge compares between shards.
std::string optionsText(const TableOptions& o, const ChosenTables& tables) {
    std::string s;
    auto add = [&](const char* key, const std::string& value) { s += std::string(key) + "=" + value + "\n"; };
    add("from", formatKey(o.from));
    add("popmap", o.read.populationMap);
    add("locus_map", o.read.locusMap);
    add("vcf_alleles", o.read.vcfSequence ? "sequence" : "length");
    add("all_records", o.read.allRecords ? "yes" : "no");
    add("structure_rows", std::to_string(o.read.structureRows));
    add("structure_columns", std::to_string(o.read.structureColumns));
    add("pops", o.pops);
    add("loci", o.loci);
    add("scope", o.scope);
    add("tables", tablesText(tables));
    add("permutations", std::to_string(o.permutations));
    add("stop_after", std::to_string(o.stopAfter));
    add("statistic", statisticName(o.statistic));
    add("alpha", significantText(o.alpha));
    add("seed", std::to_string(o.seed));
    return s;
}

RunFacts factsOf(const TableOptions& o, const RunInput& in, const TableScopes& scopes, std::size_t pairs, int threads) {
    RunFacts f;
    f.version = o.version;
    f.commandLine = o.commandLine;
    f.input = o.input;
    f.inputSha256 = in.hash;
    f.inputFormat = formatKey(in.summary.format);
    std::string renamed;
    for (const std::string& c : in.renamedPops) renamed += (renamed.empty() ? "population " : "; population ") + c;
    for (const std::string& c : in.renamedLoci) renamed += (renamed.empty() ? "locus " : "; locus ") + c;
    f.namesChanged = renamed.empty() ? "none" : renamed;
    const DataSetCounts counts = countDataSet(in.data);
    f.populations = in.data.popCount();
    f.individuals = in.data.individualCount;
    f.loci = in.data.locusCount();
    f.alleles = counts.alleles;
    f.missingGenotypes = counts.missingGenotypes;
    f.scope = o.scope;
    f.subpop = scopes.subpop;
    f.pooled = scopes.pooled;
    f.combined = scopes.combined;
    f.pairs = static_cast<int64_t>(pairs);
    f.permutations = o.permutations;
    f.stopAfter = o.stopAfter;
    f.statistic = o.statistic;
    f.seed = o.seed;
    f.alpha = o.alpha;
    f.threads = threads;
    return f;
}

// A shard: the slice of the pairs into its file, a line on standard error.  `tables` as chosen,
// `written` as written (no ohta.tsv without the populations alone).
int writeShardRun(const TableOptions& o, const ChosenTables& tables, const ChosenTables& written, const PairsRun& run,
                  const RunFacts& facts, OutputRun& outputRun, const std::string& path, Clock::time_point started) {
    ShardHeader header;
    header.shard = o.shard;
    header.shards = o.shards;
    header.options = optionsText(o, tables);
    header.facts = facts;
    header.rowsPerPair = run.rowsPerPair;
    header.ohta = written.ohta;
    header.alleles = tables.alleles;
    header.names = run.names;
    ShardWriter shard(path, header);
    writeShard(run, shard, o.shard == 1 && tables.freq, written.ohta, facts.threads, o.quiet);
    outputRun.commit({&shard.output()});
    if (!o.quiet)
        std::fprintf(stderr, "ldsub table: shard %llu of %llu: %zu of %zu locus pairs in %.2f s on %s\n",
                     static_cast<unsigned long long>(o.shard), static_cast<unsigned long long>(o.shards),
                     run.pairs.size(), run.allPairs, std::chrono::duration<double>(Clock::now() - started).count(),
                     counted(facts.threads, "thread").c_str());
    return kExitSuccess;
}

// Runs the table mode; returns the exit status.
int runTable(const TableOptions& o) {
    const auto started = Clock::now();
    const TableScopes scopes = scopesOf(o.scope);
    const ChosenTables tables = tablesOf(o.tables, o.alleles);
    if (o.threads < 0) usage("--threads must be at least 1");
    const bool sharded = o.shards > 0;
    if (sharded && (o.shard < 1 || o.shard > o.shards)) usage("--shard K/N takes K from 1 to N");
    const std::string prefix = o.prefix.empty() ? defaultPrefix(o.input) : o.prefix;
    const TablePaths paths(prefix);
    const std::string shardFile = sharded ? shardPath(prefix, o.shard, o.shards) : std::string();
    // Ohta's components are computed whenever populations are analysed alone (summary.tsv has two).
    const bool ohtaComputed = scopes.subpop;
    ChosenTables written = tables;
    written.ohta = ohtaComputed && tables.ohta;
    const std::vector<std::string> outputs = sharded ? std::vector<std::string>{shardFile} : paths.outputs(written);
    // A shard holds the lock of its own file, so that the shards of a run go side by side in one
    // directory; a whole run holds that of its prefix.
    OutputRun outputRun(sharded ? shardFile : prefix, outputs, {o.input}, o.force,
                        sharded ? std::vector<std::string>{} : tablesNotWritten(prefix, outputs));

    const int threads = std::min(threadsOf(o.threads), kMaxThreads);
    const RunInput input = readRunInput(o.input, o.from, o.read, o.pops, o.loci, o.quiet, threads);
    const PairsRun run(input.data, scopes, tables.alleles, ohtaComputed,
                       PermutationSettings{o.permutations, o.seed, false, o.stopAfter, o.statistic}, o.alpha, o.shard,
                       o.shards, threads);
    RunFacts facts = factsOf(o, input, scopes, run.allPairs, threads);
    if (sharded) return writeShardRun(o, tables, written, run, facts, outputRun, shardFile, started);

    TableOutputs out(paths, written, o.permutations > 0);
    const TestFamilies families = writeTables(run, out, paths.pairs + ".pass1", facts, threads, o.quiet);
    OutputFile runOut(paths.run);
    writeRunTsv(runOut, facts, families);
    out.commit(outputRun, runOut);
    if (!o.quiet) printRunSummary(facts, families, std::chrono::duration<double>(Clock::now() - started).count());
    return kExitSuccess;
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

// The record, and the words of the options read when the parse ends.  The numbers are read
// here, not by the parser, which would take a sign, a base prefix or a value beyond the range
// of the type.
struct TableCommand {
    TableOptions options;
    std::string permutations = "9999", seed = "1", threads, stopAfter, alpha = "0.05", shard;
    InputWords input;
};

// The prefix of the tables, when given (`given`) or made from the input.
void checkPrefix(const TableOptions& o, bool given) {
    // A prefix is a file name to which .pairs.tsv, ... are added: a directory alone would
    // give hidden files (dir/.pairs.tsv).
    if (given && o.prefix.empty())
        throw CLI::ValidationError("--output", "the prefix is empty; give a file name prefix such as run1 or dir/run1");
    if (!o.prefix.empty() && namesDirectoryOnly(o.prefix))
        throw CLI::ValidationError("--output", o.prefix + " is a directory; give a file name prefix such as " +
                                                   o.prefix + (o.prefix.back() == '/' ? "" : "/") + "run1");
    if (o.prefix.empty() && isStreamInput(o.input))
        throw CLI::ValidationError("--output",
                                   o.input + " is not a file to name the tables after; give a prefix with -o");
}

// The numbers of the options, read from their words; the ones not given keep their defaults.
void readNumbers(const TableCommand& words, TableOptions& o, bool stopGiven, bool threadsGiven, bool shardGiven) {
    o.permutations = static_cast<int64_t>(wholeNumber("--permutations", words.permutations, 0,
                                                      static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
    o.seed = wholeNumber("--seed", words.seed, 0, std::numeric_limits<uint64_t>::max());
    const bool common = o.statistic == PermutationStatistic::t2Common;
    if (!stopGiven) {
        o.stopAfter = common ? 0 : 20;
    } else {
        o.stopAfter = static_cast<int64_t>(wholeNumber("--stop-after", words.stopAfter, 0,
                                                       static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
        if (common && o.stopAfter > 0)
            throw CLI::ValidationError("--stop-after",
                                       "t2-common ranks every value among all N + 1 and so needs all N shuffles; "
                                       "leave --stop-after out or give 0");
        if (o.permutations > 0 && o.stopAfter > o.permutations)
            throw CLI::ValidationError("--stop-after", std::to_string(o.stopAfter) + " is more than the " +
                                                           std::to_string(o.permutations) +
                                                           " shuffles of --permutations; a test could never stop");
    }
    o.alpha = levelBetweenZeroAndOne(words.alpha);
    o.threads = !threadsGiven ? 0
                              : static_cast<int>(wholeNumber("--threads", words.threads, 1,
                                                             static_cast<uint64_t>(std::numeric_limits<int>::max())));
    if (shardGiven) {
        const std::size_t slash = words.shard.find('/');
        if (slash == std::string::npos)
            throw CLI::ValidationError("--shard", words.shard + " is not K/N (such as 3/16)");
        o.shards = wholeNumber("--shard", words.shard.substr(slash + 1), 1, uint64_t{1} << 20);
        o.shard = wholeNumber("--shard", words.shard.substr(0, slash), 1, o.shards);
    }
}

}  // namespace

void addTableCommand(CLI::App& app, ModeRun& run) {
    auto command = std::make_shared<TableCommand>();
    TableOptions& options = command->options;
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
    addInputOptions(*sub, command->input, options.read);
    sub->add_option("--pops", options.pops, "Populations to analyse: names, 1-based positions or ranges such as 1-20");
    sub->add_option("--loci", options.loci, "Loci to analyse, as --pops");
    sub->add_option("--scope", options.scope, "Scopes of pairs.tsv: subpop, pooled, combined (comma-separated)")
        ->capture_default_str();
    sub->add_option("--tables", options.tables,
                    "Tables to write: pairs, summary, ohta, freq, alleles (comma-separated; run.tsv always)")
        ->capture_default_str();
    sub->add_flag("--alleles", options.alleles, "Also write PREFIX.allele_pairs.tsv, one row per allele pair");
    sub->add_option("--permutations", command->permutations,
                    "Permutation p-values (p_perm, q_bh_perm) from at most N shuffles per test (default 9999; "
                    "0: none)")
        ->option_text("N");
    CLI::Option* stopOption =
        sub->add_option("--stop-after", command->stopAfter,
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
    sub->add_option("--alpha", command->alpha,
                    "Level of populations_ld in PREFIX.summary.tsv and of the counts on standard error "
                    "(default 0.05)")
        ->option_text("A");
    sub->add_option("--seed", command->seed,
                    "Seed of the shuffles, 0 to 18446744073709551615 (default 1); the same seed gives "
                    "the same p_perm")
        ->option_text("S");
    CLI::Option* threadsOption =
        sub->add_option("--threads", command->threads,
                        "Threads (default: every core); the tables are the same for any number")
            ->option_text("N");
    CLI::Option* shardOption =
        sub->add_option("--shard", command->shard,
                        "Compute slice K of N of the locus pairs (every N-th pair from the K-th) into "
                        "PREFIX.shard-K-of-N.ldshard, for ldsub merge")
            ->option_text("K/N");
    sub->add_flag("--force", options.force, "Replace output files that exist");
    sub->add_flag("--quiet", options.quiet, "No progress and no summary on standard error");
    sub->callback([&run, command, prefixOption, threadsOption, stopOption, shardOption] {
        TableOptions& o = command->options;
        checkPrefix(o, prefixOption->count() > 0);
        readNumbers(*command, o, stopOption->count() > 0, threadsOption->count() > 0, shardOption->count() > 0);
        o.from = inputFormatOf(command->input.from);
        o.version = programVersion();
        o.commandLine = commandLine();
        run = [command] { return runTable(command->options); };
    });
}
