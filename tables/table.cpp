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
#include "formats/input.h"
#include "parallel/ordered.h"
#include "stats/multitest.h"
#include "tables/families.h"
#include "tables/pairrows.h"
#include "tables/tablefiles.h"
#include "tables/tsv.h"
#include "textio/faults.h"
#include "textio/outputfile.h"
#include "textio/runerror.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxThreads = 1024;

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "ldsub table: %s\nRun 'ldsub table --help' for the usage.\n", message.c_str());
    endProcess(kExitUsage);
}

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

// "1st", "2nd", "3rd", "4th", "11th", "21st".
std::string ordinal(long long n) {
    const long long tens = n % 100, ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1              ? "st"
                         : ones == 2              ? "nd"
                         : ones == 3              ? "rd"
                                                  : "th";
    return std::to_string(n) + suffix;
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
    static const char* const kMissing[] = {"",         "NA",     "N/A",     "n/a",     "NaN",     "nan",  "-NaN",
                                           "-nan",     "NULL",   "null",    "None",    "<NA>",    "#N/A", "#NA",
                                           "#N/A N/A", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN"};
    const std::string where = input + ": " + (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + kind +
                              " " + std::to_string(position);
    if (name.find('\t') != std::string::npos)
        refuseRun(where + " \"" + name + "\" holds a tab, which would split the table's columns; rename it");
    if (name.find('"') != std::string::npos)
        refuseRun(where + " " + std::string(tableName(name)) +
                  " holds a double quote, which R's read.delim takes for the start of a quoted "
                  "field; rename it");
    std::string_view bare = tableName(name);
    for (const char* m : kMissing)
        if (bare == m)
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
void writeFreqTsv(OutputFile& out, const DataSet& data, const AlleleFrequencies& freqs) {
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
            writeTextTo(out, text);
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
    writeTextTo(out, text);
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

int runTable(const TableOptions& o) {
    const auto started = Clock::now();
    const TableScopes scopes = parseScopes(o.scope);
    if (o.threads < 0) usage("--threads must be at least 1");
    const std::string prefix = o.prefix.empty() ? defaultPrefix(o.input) : o.prefix;
    const std::string pairsPath = prefix + ".pairs.tsv", ohtaPath = prefix + ".ohta.tsv",
                      freqPath = prefix + ".freq.tsv", runPath = prefix + ".run.tsv",
                      allelePath = prefix + ".allele_pairs.tsv", summaryPath = prefix + ".summary.tsv";
    const bool ohtaWanted = scopes.subpop;
    const bool permute = o.permutations > 0;
    std::vector<std::string> outputs = {pairsPath, summaryPath, freqPath, runPath};
    if (ohtaWanted) outputs.push_back(ohtaPath);
    if (o.alleles) outputs.push_back(allelePath);
    checkOutputsWritable(outputs, {o.input}, o.force);

    // The input is read once; its bytes are hashed for run.tsv and then parsed from memory.
    if (o.input.empty()) runtimeError(RunError::fileNotFound, "no input file name was given");
    TextFile source;
    bindFile(source, o.input);
    openRead(source);
    ioCheck();
    std::vector<unsigned char> bytes = readRemainingBytes(source);
    ioCheck();
    closeFile(source);
    ioCheck();
    const std::string inputHash = sha256(bytes);
    InputSummary inputSummary;
    DataSet read = readInputBytes(std::move(bytes), o.input, o.from, &inputSummary, o.read);
    if (!o.quiet) std::fputs(inputNotes("ldsub table: ", o.input, inputSummary).c_str(), stderr);
    DataSet chosen = compactAlleles(applySelection(read, o.pops, o.loci));
    for (const Population& p : chosen.populations) checkName(o.input, "population", p.sourceIndex + 1, p.line, p.name);
    for (const Locus& l : chosen.loci) checkName(o.input, "locus", l.sourceIndex + 1, l.line, l.name);
    const std::vector<std::string> renamedPops = makeNamesDistinct(chosen.populations);
    const std::vector<std::string> renamedLoci = makeNamesDistinct(chosen.loci);
    if (!o.quiet) {
        if (!renamedPops.empty())
            std::fprintf(stderr, "ldsub table: populations with equal names are told apart in the tables: %s\n",
                         listOfChanges(renamedPops).c_str());
        if (!renamedLoci.empty())
            std::fprintf(stderr, "ldsub table: loci with equal names are told apart in the tables: %s\n",
                         listOfChanges(renamedLoci).c_str());
    }
    const DataSet data = std::move(chosen);
    const AlleleFrequencies freqs(data);

    int threads = o.threads;
    if (threads == 0) {
        unsigned cores = std::thread::hardware_concurrency();
        threads = cores == 0 ? 1 : static_cast<int>(cores);
    }
    // More threads than a few per core only cost memory (each holds its own tables).
    threads = std::min(threads, kMaxThreads);

    OutputFile freqOut(freqPath);
    writeFreqTsv(freqOut, data, freqs);

    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a + 1 < data.locusCount(); ++a)
        for (int b = a + 1; b < data.locusCount(); ++b) pairs.emplace_back(a, b);

    // Pass one: the rows of every pair in order; pairs.tsv's rows wait in a scratch file for the
    // adjusted p-values, which need whole families.
    PassOneRows passOne(pairsPath + ".pass1");
    OutputFile pairsOut(pairsPath);
    std::unique_ptr<OutputFile> ohtaOut, alleleOut;
    if (ohtaWanted) {
        ohtaOut = std::make_unique<OutputFile>(ohtaPath);
        writeTextTo(*ohtaOut, ohtaHeader());
    }
    if (o.alleles) {
        alleleOut = std::make_unique<OutputFile>(allelePath);
        writeTextTo(*alleleOut, allelePairsHeader(permute));
    }

    const TableNames names = TableNames::of(data);
    TableContext context{data, freqs, names, scopes, o.alleles, ohtaWanted};
    context.permutation = PermutationSettings{o.permutations, o.seed, false, o.stopAfter, o.statistic};
    context.alpha = o.alpha;
    std::unique_ptr<BiallelicPlanes> planes;
    if (!scopes.subpop && !scopes.combined) {
        planes = std::make_unique<BiallelicPlanes>(data);
        context.planes = planes.get();
    }
    // A job is a run of consecutive pairs, enough of them that handing jobs out costs little
    // beside computing them, and few enough that every thread gets many.
    const std::size_t chunk = std::max<std::size_t>(1, pairs.size() / (static_cast<std::size_t>(threads) * 64));
    const std::size_t jobCount = (pairs.size() + chunk - 1) / chunk;
    const std::size_t slots = static_cast<std::size_t>(threads) * 2 + 2;
    std::vector<TableWork> work(static_cast<std::size_t>(threads));
    std::vector<PairRows> rows(slots);
    TestFamilies families(static_cast<std::size_t>(data.popCount()) + 2, permute);
    int64_t faults = 0, permutationTests = 0, stoppedEarly = 0, shuffles = 0;
    Progress progress(!o.quiet, pairs.size(), permute);
    {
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
            families.add(r.pairs.data(), r.pairs.size());
            passOne.append(r.pairs, r.summary);
            if (ohtaOut) writeTextTo(*ohtaOut, r.ohta);
            if (alleleOut) writeTextTo(*alleleOut, r.allelePairs);
            faults += r.faults;
            permutationTests += r.permutationTests;
            stoppedEarly += r.stoppedEarly;
            shuffles += r.shuffles;
            jobs.done(job);
            progress.update(std::min(pairs.size(), (job + 1) * chunk), shuffles);
        }
    }

    // Pass two: pairs.tsv with the adjusted columns, and summary.tsv from the rows of each pair.
    families.adjust(o.alpha, threads);
    OutputFile summaryOut(summaryPath);
    {
        const std::size_t pops = static_cast<std::size_t>(data.popCount());
        TableWriter::Shape shape;
        shape.layout.permutations = permute;
        shape.populations = data.popCount();
        shape.subpop = scopes.subpop;
        shape.rowsPerPair = (scopes.subpop ? pops : 0) + (scopes.pooled ? 1 : 0) + (scopes.combined ? 1 : 0);
        TableWriter writer(families, names, shape, &pairsOut, &summaryOut);
        passOne.readBack([&](const PairsRow* p, std::size_t, const SummaryRow* s, std::size_t pairCount) {
            writer.write(p, s, pairCount);
        });
        writer.finish();
    }

    // The floor of each family: the q_bh_perm of a lone test at the smallest p_perm, 1 / (N + 1);
    // for the populations the largest over them.  The combined p_perm, Fisher's combination of
    // several p_perm, has no such floor.
    struct Floor {
        bool exists = false;
        std::size_t tests = 0;  // of the family that sets it
        double value = 0;
    };
    auto floorOf = [&](std::size_t first, std::size_t last) {
        Floor f;
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t permTests = families.counts(k).permTests;
            if (permTests == 0) continue;
            const double v = std::min(1.0, static_cast<double>(permTests) / (static_cast<double>(o.permutations) + 1));
            if (!f.exists || v > f.value) f = Floor{true, permTests, v};
        }
        return f;
    };
    const std::size_t popFamilies = static_cast<std::size_t>(data.popCount());
    const Floor floors[3] = {floorOf(0, popFamilies), floorOf(popFamilies, popFamilies + 1), Floor{}};
    auto floorText = [&](const Floor& f) {
        if (!permute || !f.exists) return std::string("NA");
        std::string t;
        TsvRow(t).significant(f.value);
        return t;
    };
    // The N at which a lone test at the smallest p_perm reaches alpha: m / (N + 1) <= alpha.
    auto permutationsForAlpha = [&](std::size_t m) {
        long long n = static_cast<long long>(std::ceil(static_cast<double>(m) / o.alpha)) - 1;
        while (static_cast<double>(m) / static_cast<double>(n + 1) > o.alpha) ++n;
        return n;
    };
    auto statisticName = [&] {
        switch (o.statistic) {
        case PermutationStatistic::chisq: return "chisq";
        case PermutationStatistic::t2Common: return "t2-common";
        case PermutationStatistic::t2: break;
        }
        return "t2";
    };
    std::string alphaText;
    TsvRow(alphaText).significant(o.alpha);

    const DataSetCounts summary = countDataSet(data);
    OutputFile runOut(runPath);
    {
        std::string text = "key\tvalue\n";
        auto kv = [&](const char* key, const std::string& value) {
            TsvRow row(text);
            row.text(key).text(value);
            row.end();
        };
        kv("program", "ldsub");
        kv("version", o.version);
        kv("command_line", o.commandLine);
        kv("input", o.input);
        kv("input_sha256", inputHash);
        kv("input_format", formatKey(inputSummary.format));
        std::string renamed;
        for (const std::string& c : renamedPops) renamed += (renamed.empty() ? "population " : "; population ") + c;
        for (const std::string& c : renamedLoci) renamed += (renamed.empty() ? "locus " : "; locus ") + c;
        kv("names_changed", renamed.empty() ? "none" : renamed);
        kv("populations", std::to_string(data.popCount()));
        kv("individuals", std::to_string(data.individualCount));
        kv("loci", std::to_string(data.locusCount()));
        kv("alleles", std::to_string(summary.alleles));
        kv("missing_genotypes", std::to_string(summary.missingGenotypes));
        kv("scopes", o.scope);
        kv("pairs", std::to_string(pairs.size()));
        kv("permutations", std::to_string(o.permutations));
        kv("statistic", permute ? statisticName() : "NA");
        kv("stop_after", permute ? std::to_string(o.stopAfter) : "NA");
        kv("seed", permute ? std::to_string(o.seed) : "NA");
        kv("alpha", alphaText);
        kv("summary_from", permute ? "p_perm, q_bh_perm" : "p, q_bh");
        kv("floor_subpop", scopes.subpop ? floorText(floors[0]) : "NA");
        kv("floor_pooled", scopes.pooled ? floorText(floors[1]) : "NA");
        kv("permutation_tests", permute ? std::to_string(permutationTests) : "NA");
        kv("stopped_early", permute ? std::to_string(stoppedEarly) : "NA");
        kv("shuffles", permute ? std::to_string(shuffles) : "NA");
        kv("threads", std::to_string(threads));
        writeTextTo(runOut, text);
    }

    freqOut.commit();
    if (ohtaOut) ohtaOut->commit();
    if (alleleOut) alleleOut->commit();
    pairsOut.commit();
    summaryOut.commit();
    runOut.commit();

    if (!o.quiet) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::fprintf(stderr, "ldsub table: %s, %s, %s, %s, %s\n", counted(data.popCount(), "population").c_str(),
                     counted(data.individualCount, "individual").c_str(),
                     counted(data.locusCount(), "locus", "loci").c_str(), counted(summary.alleles, "allele").c_str(),
                     counted(summary.missingGenotypes, "missing genotype").c_str());
        auto count = [&](std::size_t first, std::size_t last, std::size_t TestFamilies::Counts::*member) {
            std::size_t total = 0;
            for (std::size_t f = first; f < last; ++f) total += families.counts(f).*member;
            return total;
        };
        struct Scope {
            bool shown;
            const char* name;
            std::size_t first, last;
        };
        const std::size_t pops = static_cast<std::size_t>(data.popCount());
        const Scope shownScopes[3] = {{scopes.subpop, "subpop", 0, pops},
                                      {scopes.pooled, "pooled", pops, pops + 1},
                                      {scopes.combined, "combined", pops + 1, pops + 2}};
        std::fprintf(stderr, "%s\n", counted(pairs.size(), "locus pair").c_str());
        if (permute) {
            std::fprintf(stderr, "p_perm: %s ranked, at most %s per test", statisticName(),
                         counted(o.permutations, "shuffle").c_str());
            if (o.stopAfter > 0)
                std::fprintf(stderr, ", stopping at the %s shuffle that reaches the observed statistic",
                             ordinal(o.stopAfter).c_str());
            std::fprintf(stderr, " (seed %llu)\n", static_cast<unsigned long long>(o.seed));
            for (int k = 0; k < 3; ++k) {
                const Scope& sc = shownScopes[k];
                if (!sc.shown) continue;
                std::fprintf(stderr, "  %-8s %s, %zu with q_bh_perm <= %s", sc.name,
                             counted(count(sc.first, sc.last, &TestFamilies::Counts::permTests), "test").c_str(),
                             count(sc.first, sc.last, &TestFamilies::Counts::permSignificant), alphaText.c_str());
                if (floors[k].exists) {
                    std::fprintf(stderr, ", floor %s", floorText(floors[k]).c_str());
                    if (floors[k].value > o.alpha)
                        std::fprintf(stderr,
                                     " (above %s: a lone test at the smallest p_perm cannot reach it; --permutations "
                                     "%lld can)",
                                     alphaText.c_str(), permutationsForAlpha(floors[k].tests));
                }
                std::fprintf(stderr, "\n");
            }
            if (o.stopAfter > 0 && permutationTests > 0)
                std::fprintf(stderr, "  %.1f %% of the tests stopped early; %lld shuffles in all\n",
                             100.0 * static_cast<double>(stoppedEarly) / static_cast<double>(permutationTests),
                             static_cast<long long>(shuffles));
            std::fprintf(stderr, "p (asymptotic, chisq):\n");
        }
        for (const Scope& sc : shownScopes) {
            if (!sc.shown) continue;
            std::fprintf(stderr, "  %-8s %s, %zu with q_bh <= %s\n", sc.name,
                         counted(count(sc.first, sc.last, &TestFamilies::Counts::tests), "test").c_str(),
                         count(sc.first, sc.last, &TestFamilies::Counts::significant), alphaText.c_str());
        }
        if (faults > 0) std::fprintf(stderr, "arithmetic faults: %s (status fault)\n", counted(faults, "row").c_str());
        std::fprintf(stderr, "time: %.2f s on %s\n", seconds, counted(threads, "thread").c_str());
    }
    return kExitSuccess;
}
