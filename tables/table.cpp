#include "tables/table.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <openssl/evp.h>
#include <set>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dataset/compact.h"
#include "dataset/frequencies.h"
#include "dataset/selection.h"
#include "dataset/textnames.h"
#include "formats/cellwords.h"
#include "formats/input.h"
#include "parallel/ordered.h"
#include "stats/multitest.h"
#include "tables/families.h"
#include "tables/pairrows.h"
#include "tables/runreport.h"
#include "tables/shard.h"
#include "tables/tablefiles.h"
#include "tables/tsv.h"
#include "textio/faults.h"
#include "textio/outputfile.h"
#include "textio/outputrun.h"
#include "textio/runerror.h"

// Every table of a prefix, as the suffix added to it: a --force run removes those of its prefix
// that it does not write.
constexpr const char* kTableSuffixes[] = {".pairs.tsv", ".summary.tsv", ".ohta.tsv",
                                          ".freq.tsv",  ".run.tsv",     ".allele_pairs.tsv"};

std::vector<std::string> tablesNotWritten(const std::string& prefix, const std::vector<std::string>& outputs) {
    std::vector<std::string> others;
    for (const char* suffix : kTableSuffixes)
        if (std::find(outputs.begin(), outputs.end(), prefix + suffix) == outputs.end())
            others.push_back(prefix + suffix);
    return others;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxThreads = 1024;

[[noreturn]] void usage(const std::string& message) { usageError("table", message); }

std::string sha256(const std::vector<unsigned char>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

TableScopes parseScopes(const std::string& list) {
    TableScopes s{false, false, false};
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == "subpop")
            s.subpop = true;
        else if (item == "pooled")
            s.pooled = true;
        else if (item == "combined")
            s.combined = true;
        else
            usage("--scope takes subpop, pooled and combined, separated by commas; \"" + item + "\" is none of them");
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return s;
}

// "1 locus", "2 loci": a count and its noun for the summary.
template <typename Count>
std::string counted(Count n, const std::string& one, const std::string& many = "") {
    return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

std::string defaultPrefix(const std::string& input) {
    std::string::size_type slash = input.rfind('/');
    std::string::size_type dot = input.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return input;
    return input.substr(0, dot);
}

// Names become table cells: a tab would split a row, a double quote would start a quoted field
// in R's read.delim, and a name that reads as missing (pandas' default list of missing-value
// words) would lose the row its name.
void checkName(const std::string& input, const std::string& kind, int position, long line, const std::string& name) {
    const std::string where = input + ": " + (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + kind +
                              " " + std::to_string(position);
    if (name.find('\t') != std::string::npos)
        refuseRun(where + " \"" + name + "\" holds a tab, which would split the table's columns; rename it");
    if (name.find('"') != std::string::npos)
        refuseRun(where + " " + std::string(tableName(name)) +
                  " holds a double quote, which R's read.delim takes for the start of a quoted "
                  "field; rename it");
    if (readAsMissingValue(tableName(name)))
        refuseRun(where + " is named \"" + name + "\", which R and pandas read as a missing value; rename it");
}

// Rows are told apart by their names: where names are equal as cells (Genepop names a population
// after its last individual, and files that number the individuals of every population from 1
// give them all one name), the later ones get a suffix: 20, 20~2, 20~3.  Returns the changed
// names as "old -> new" items, for the summary.
template <class Item>
std::vector<std::string> makeNamesDistinct(std::vector<Item>& items) {
    std::vector<std::string> changed;
    std::set<std::string> used;
    for (const Item& item : items) used.insert(std::string(tableName(item.name)));
    std::set<std::string> seen;
    for (Item& item : items) {
        const std::string bare(tableName(item.name));
        if (seen.insert(bare).second) continue;
        std::string name;
        for (int n = 2;; ++n) {
            name = bare + "~" + std::to_string(n);
            if (used.count(name) == 0) break;
        }
        used.insert(name);
        seen.insert(name);
        changed.push_back(bare + " -> " + name);
        item.name = name;
    }
    return changed;
}

std::string listOfChanges(const std::vector<std::string>& changed) {
    std::string list;
    for (std::size_t k = 0; k < changed.size() && k < 5; ++k) list += (k == 0 ? "" : ", ") + changed[k];
    if (changed.size() > 5) list += ", ...";
    return list;
}

// The frequency table: every population's allele frequencies, then the pooled ones.
template <class Sink>
void writeFreqTsv(Sink&& out, const DataSet& data, const AlleleFrequencies& freqs) {
    std::string text = "scope\tpopulation\tlocus\tallele\tcode\tcount\ttyped\tfreq\n";
    std::vector<int32_t> copies;
    std::vector<int64_t> total;
    for (int p = 0; p < data.popCount(); ++p) {
        for (int l = 0; l < data.locusCount(); ++l) {
            const Locus& locus = data.loci[static_cast<std::size_t>(l)];
            copies.assign(static_cast<std::size_t>(locus.alleleCount) + 1, 0);
            countAlleleCopies(data, p, l, copies.data());
            for (int a = 1; a <= locus.alleleCount; ++a) {
                TsvRow row(text);
                row.text("subpop").text(tableName(data.populations[static_cast<std::size_t>(p)].name));
                row.text(tableName(locus.name))
                    .text(locus.label(a))
                    .integer(a)
                    .integer(copies[static_cast<std::size_t>(a)]);
                row.integer(freqs.typed(p, l)).shortest(freqs.population(p, l)[a]);
                row.end();
            }
        }
        if (text.size() > (1u << 20)) {
            out(text);
            text.clear();
        }
    }
    for (int l = 0; l < data.locusCount(); ++l) {
        const Locus& locus = data.loci[static_cast<std::size_t>(l)];
        total.assign(static_cast<std::size_t>(locus.alleleCount) + 1, 0);
        for (int p = 0; p < data.popCount(); ++p) {
            copies.assign(static_cast<std::size_t>(locus.alleleCount) + 1, 0);
            countAlleleCopies(data, p, l, copies.data());
            for (int a = 1; a <= locus.alleleCount; ++a)
                total[static_cast<std::size_t>(a)] += copies[static_cast<std::size_t>(a)];
        }
        for (int a = 1; a <= locus.alleleCount; ++a) {
            TsvRow row(text);
            row.text("pooled").na().text(tableName(locus.name)).text(locus.label(a)).integer(a);
            row.integer(total[static_cast<std::size_t>(a)]).integer(freqs.typedTotal(l)).shortest(freqs.pooled(l)[a]);
            row.end();
        }
    }
    out(text);
}

class Progress {
public:
    Progress(bool show, std::size_t total, bool permutations)
        : show_(show && ::isatty(2)), total_(total), permutations_(permutations), start_(Clock::now()) {}
    // `shuffles`: the shuffles of the tests done so far.
    void update(std::size_t done, int64_t shuffles) {
        if (!show_) return;
        auto now = Clock::now();
        if (done < total_ && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        double seconds = std::chrono::duration<double>(now - start_).count();
        double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        std::fprintf(stderr, "\rpairs %zu/%zu  %.0f/s  %.0f s left", done, total_, rate, left);
        if (permutations_) std::fprintf(stderr, "  shuffles %.3g", static_cast<double>(shuffles));
        std::fprintf(stderr, "   ");
        if (done == total_) std::fprintf(stderr, "\n");
    }

private:
    bool show_;
    std::size_t total_;
    bool permutations_;
    Clock::time_point start_, last_{};
};

}  // namespace

namespace {

// The tables a run writes.
struct ChosenTables {
    bool pairs = false, summary = false, ohta = false, freq = false, alleles = false;
};

ChosenTables parseTables(const std::string& list, bool alleles) {
    ChosenTables t;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == "pairs")
            t.pairs = true;
        else if (item == "summary")
            t.summary = true;
        else if (item == "ohta")
            t.ohta = true;
        else if (item == "freq")
            t.freq = true;
        else if (item == "alleles")
            t.alleles = true;
        else
            usage("--tables takes pairs, summary, ohta, freq and alleles, separated by commas; \"" + item +
                  "\" is none of them");
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    t.alleles = t.alleles || alleles;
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
    std::string alpha;
    TsvRow(alpha).significant(o.alpha);
    add("alpha", alpha);
    add("seed", std::to_string(o.seed));
    return s;
}

std::string tablePath(const std::string& prefix, const char* table) { return prefix + "." + table + ".tsv"; }

// The data set of a run: read once (its bytes hashed for run.tsv, then parsed from memory), the
// selection applied, the names checked and told apart.
struct RunInput {
    DataSet data;
    std::string hash;
    InputSummary summary;
    std::vector<std::string> renamedPops, renamedLoci;
};

RunInput readRunInput(const TableOptions& o) {
    if (o.input.empty()) runtimeError(RunError::fileNotFound, "no input file name was given");
    TextFile source;
    bindFile(source, o.input);
    openRead(source);
    std::vector<unsigned char> bytes = readTextInputBytes(source);
    closeFile(source);
    RunInput in;
    in.hash = sha256(bytes);
    DataSet read = readInputBytes(std::move(bytes), o.input, o.from, &in.summary, o.read);
    const std::vector<std::string> transcoded = namesAsUtf8(read);
    if (!o.quiet)
        std::fputs(
            (inputNotes("ldsub table: ", o.input, in.summary) + transcodedNote("ldsub table: ", o.input, transcoded))
                .c_str(),
            stderr);
    in.data = compactAlleles(applySelection(read, o.pops, o.loci));
    for (const Population& p : in.data.populations) checkName(o.input, "population", p.sourceIndex + 1, p.line, p.name);
    for (const Locus& l : in.data.loci) checkName(o.input, "locus", l.sourceIndex + 1, l.line, l.name);
    in.renamedPops = makeNamesDistinct(in.data.populations);
    in.renamedLoci = makeNamesDistinct(in.data.loci);
    if (!o.quiet) {
        if (!in.renamedPops.empty())
            std::fprintf(stderr, "ldsub table: populations with equal names are told apart in the tables: %s\n",
                         listOfChanges(in.renamedPops).c_str());
        if (!in.renamedLoci.empty())
            std::fprintf(stderr, "ldsub table: loci with equal names are told apart in the tables: %s\n",
                         listOfChanges(in.renamedLoci).c_str());
    }
    return in;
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

std::size_t rowsPerPairOf(const TableScopes& scopes, int populations) {
    return (scopes.subpop ? static_cast<std::size_t>(populations) : 0) + (scopes.pooled ? 1 : 0) +
           (scopes.combined ? 1 : 0);
}

TableWriter::Shape shapeOf(const RunFacts& f, std::size_t rowsPerPair) {
    TableWriter::Shape shape;
    shape.layout.permutations = f.permutations > 0;
    shape.populations = static_cast<int32_t>(f.populations);
    shape.subpop = f.subpop;
    shape.rowsPerPair = rowsPerPair;
    return shape;
}

// Pass one: computes the pairs on `threads` threads and hands the rows of each job, in order, to
// consume(rows); returns the counts of the shuffles and faults.
template <class Consume>
ShardTrailer computePairs(const TableContext& context, const std::vector<std::pair<int, int>>& pairs, int threads,
                          bool quiet, Consume&& consume) {
    const bool permute = context.permutation.permutations > 0;
    // A job is a run of consecutive pairs, enough of them that handing jobs out costs little
    // beside computing them, and few enough that every thread gets many.
    const std::size_t chunk = std::max<std::size_t>(1, pairs.size() / (static_cast<std::size_t>(threads) * 64));
    const std::size_t jobCount = (pairs.size() + chunk - 1) / chunk;
    const std::size_t slots = static_cast<std::size_t>(threads) * 2 + 2;
    std::vector<TableWork> work(static_cast<std::size_t>(threads));
    std::vector<PairRows> rows(slots);
    ShardTrailer counts;
    counts.pairs = pairs.size();
    Progress progress(!quiet, pairs.size(), permute);
    OrderedJobs jobs(jobCount, threads, slots, [&](std::size_t job, int w) {
        PairRows& r = rows[job % slots];
        r.clear();
        const std::size_t end = std::min(pairs.size(), (job + 1) * chunk);
        for (std::size_t k = job * chunk; k < end; ++k)
            computePairRows(context, pairs[k].first, pairs[k].second, work[static_cast<std::size_t>(w)], r);
    });
    for (std::size_t job = 0; job < jobCount; ++job) {
        jobs.wait(job);
        PairRows& r = rows[jobs.slot(job)];
        consume(r);
        counts.faults += r.faults;
        counts.permutationTests += r.permutationTests;
        counts.stoppedEarly += r.stoppedEarly;
        counts.shuffles += r.shuffles;
        jobs.done(job);
        progress.update(std::min(pairs.size(), (job + 1) * chunk), counts.shuffles);
    }
    return counts;
}

}  // namespace

int runTable(const TableOptions& o) {
    const auto started = Clock::now();
    const TableScopes scopes = parseScopes(o.scope);
    const ChosenTables tables = parseTables(o.tables, o.alleles);
    if (o.threads < 0) usage("--threads must be at least 1");
    const bool sharded = o.shards > 0;
    if (sharded && (o.shard < 1 || o.shard > o.shards)) usage("--shard K/N takes K from 1 to N");
    const std::string prefix = o.prefix.empty() ? defaultPrefix(o.input) : o.prefix;
    const std::string pairsPath = tablePath(prefix, "pairs"), ohtaPath = tablePath(prefix, "ohta"),
                      freqPath = tablePath(prefix, "freq"), runPath = tablePath(prefix, "run"),
                      allelePath = tablePath(prefix, "allele_pairs"), summaryPath = tablePath(prefix, "summary");
    const std::string shardFile = sharded ? shardPath(prefix, o.shard, o.shards) : std::string();
    // Ohta's components are computed whenever populations are analysed alone (summary.tsv has two).
    const bool ohtaComputed = scopes.subpop;
    const bool ohtaWritten = ohtaComputed && tables.ohta;
    const bool permute = o.permutations > 0;
    std::vector<std::string> outputs;
    if (sharded) {
        outputs.push_back(shardFile);
    } else {
        if (tables.pairs) outputs.push_back(pairsPath);
        if (tables.summary) outputs.push_back(summaryPath);
        if (tables.freq) outputs.push_back(freqPath);
        outputs.push_back(runPath);
        if (ohtaWritten) outputs.push_back(ohtaPath);
        if (tables.alleles) outputs.push_back(allelePath);
    }
    // A shard holds the lock of its own file, so that the shards of a run go side by side in one
    // directory; a whole run holds that of its prefix.
    OutputRun outputRun(sharded ? shardFile : prefix, outputs, {o.input}, o.force,
                        sharded ? std::vector<std::string>{} : tablesNotWritten(prefix, outputs));

    const RunInput input = readRunInput(o);
    const DataSet& data = input.data;
    const AlleleFrequencies freqs(data);

    int threads = o.threads;
    if (threads == 0) {
        unsigned cores = std::thread::hardware_concurrency();
        threads = cores == 0 ? 1 : static_cast<int>(cores);
    }
    // More threads than a few per core only cost memory (each holds its own tables).
    threads = std::min(threads, kMaxThreads);

    // The locus pairs of the run (of a shard: its slice).
    std::vector<std::pair<int, int>> pairs;
    std::size_t allPairs = 0;
    for (int a = 0; a + 1 < data.locusCount(); ++a)
        for (int b = a + 1; b < data.locusCount(); ++b, ++allPairs)
            if (!sharded || inShard(allPairs, o.shard, o.shards)) pairs.emplace_back(a, b);

    RunFacts facts = factsOf(o, input, scopes, allPairs, threads);
    const TableNames names = TableNames::of(data);
    TableContext context{data, freqs, names, scopes, tables.alleles, ohtaComputed};
    context.permutation = PermutationSettings{o.permutations, o.seed, false, o.stopAfter, o.statistic};
    context.alpha = o.alpha;
    std::unique_ptr<BiallelicPlanes> planes;
    if (!scopes.subpop && !scopes.combined) {
        planes = std::make_unique<BiallelicPlanes>(data);
        context.planes = planes.get();
    }
    const std::size_t rowsPerPair = rowsPerPairOf(scopes, data.popCount());

    if (sharded) {
        ShardHeader header;
        header.shard = o.shard;
        header.shards = o.shards;
        header.options = optionsText(o, tables);
        header.facts = facts;
        header.rowsPerPair = rowsPerPair;
        header.ohta = ohtaWritten;
        header.alleles = tables.alleles;
        header.names = names;
        ShardWriter shard(shardFile, header);
        if (o.shard == 1 && tables.freq) writeFreqTsv([&](std::string_view text) { shard.freq(text); }, data, freqs);
        const ShardTrailer trailer = computePairs(context, pairs, threads, o.quiet, [&](const PairRows& r) {
            for (std::size_t k = 0; k < r.summary.size(); ++k) {
                const std::size_t ohtaBegin = k == 0 ? 0 : r.ohtaEnd[k - 1];
                const std::size_t alleleBegin = k == 0 ? 0 : r.allelePairsEnd[k - 1];
                const std::string_view ohta = ohtaWritten
                                                  ? std::string_view(r.ohta).substr(ohtaBegin, r.ohtaEnd[k] - ohtaBegin)
                                                  : std::string_view();
                const std::string_view alleles =
                    std::string_view(r.allelePairs).substr(alleleBegin, r.allelePairsEnd[k] - alleleBegin);
                shard.pair(r.pairs.data() + k * rowsPerPair, r.summary[k], ohta, alleles);
            }
        });
        shard.close(trailer);
        outputRun.commit({&shard.output()});
        if (!o.quiet)
            std::fprintf(stderr, "ldsub table: shard %llu of %llu: %zu of %zu locus pairs in %.2f s on %s\n",
                         static_cast<unsigned long long>(o.shard), static_cast<unsigned long long>(o.shards),
                         pairs.size(), allPairs, std::chrono::duration<double>(Clock::now() - started).count(),
                         counted(threads, "thread").c_str());
        return kExitSuccess;
    }

    std::unique_ptr<OutputFile> freqOut, pairsOut, summaryOut, ohtaOut, alleleOut;
    if (tables.freq) {
        freqOut = std::make_unique<OutputFile>(freqPath);
        writeFreqTsv([&](std::string_view text) { writeTextTo(*freqOut, text); }, data, freqs);
    }
    // Pass one: the rows of every pair in order; the rows of pairs.tsv and summary.tsv wait, as
    // numbers, for the adjusted p-values, which need whole families.
    const bool adjusted = tables.pairs || tables.summary;
    PassOneRows passOne(pairsPath + ".pass1");
    if (tables.pairs) pairsOut = std::make_unique<OutputFile>(pairsPath);
    if (ohtaWritten) {
        ohtaOut = std::make_unique<OutputFile>(ohtaPath);
        writeTextTo(*ohtaOut, ohtaHeader());
    }
    if (tables.alleles) {
        alleleOut = std::make_unique<OutputFile>(allelePath);
        writeTextTo(*alleleOut, allelePairsHeader(permute));
    }
    TestFamilies families(static_cast<std::size_t>(data.popCount()) + 2, permute);
    const ShardTrailer counts = computePairs(context, pairs, threads, o.quiet, [&](PairRows& r) {
        families.add(r.pairs.data(), r.pairs.size());
        if (adjusted) passOne.append(r.pairs, r.summary);
        if (ohtaOut) writeTextTo(*ohtaOut, r.ohta);
        if (alleleOut) writeTextTo(*alleleOut, r.allelePairs);
    });
    facts.faults = counts.faults;
    facts.permutationTests = counts.permutationTests;
    facts.stoppedEarly = counts.stoppedEarly;
    facts.shuffles = counts.shuffles;

    // Pass two: pairs.tsv with the adjusted columns, and summary.tsv from the rows of each pair.
    families.adjust(o.alpha, threads);
    if (tables.summary) summaryOut = std::make_unique<OutputFile>(summaryPath);
    if (adjusted) {
        TableWriter writer(families, names, shapeOf(facts, rowsPerPair), pairsOut.get(), summaryOut.get());
        // The rows are formatted on every thread, block by block, and written in order.
        passOne.finish();
        struct Text {
            std::string pairs, summary;
        };
        const std::size_t slots = static_cast<std::size_t>(threads) * 2 + 2;
        std::vector<Text> texts(slots);
        std::vector<PassOneRows::Block> scratch(static_cast<std::size_t>(threads));
        OrderedJobs jobs(passOne.blocks(), threads, slots, [&](std::size_t job, int w) {
            const PassOneRows::Block& b = passOne.block(job, scratch[static_cast<std::size_t>(w)]);
            Text& t = texts[job % slots];
            t.pairs.clear();
            t.summary.clear();
            writer.format(b.pairs.data(), b.summary.data(), b.summary.size(), t.pairs, t.summary);
        });
        for (std::size_t job = 0; job < passOne.blocks(); ++job) {
            jobs.wait(job);
            const Text& t = texts[jobs.slot(job)];
            writer.append(t.pairs, t.summary);
            jobs.done(job);
        }
        writer.finish();
    }

    OutputFile runOut(runPath);
    writeRunTsv(runOut, facts, families);
    outputRun.commit({freqOut.get(), ohtaOut.get(), alleleOut.get(), pairsOut.get(), summaryOut.get(), &runOut});
    if (!o.quiet) printRunSummary(facts, families, std::chrono::duration<double>(Clock::now() - started).count());
    return kExitSuccess;
}
