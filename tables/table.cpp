#include "tables/table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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
#include "parallel/beside.h"
#include "parallel/ordered.h"
#include "tables/families.h"
#include "tables/pairrows.h"
#include "tables/runreport.h"
#include "tables/shard.h"
#include "tables/tablefiles.h"
#include "tables/tsv.h"
#include "textio/outputfile.h"
#include "textio/placedwrites.h"
#include "textio/runerror.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// Pass one: computes the pairs on `threads` threads and hands the rows of each job, in order, to
// consume(rows); returns the counts of the shuffles and faults.
template <class Consume>
ShardTrailer computePairs(const TableContext& context, const std::vector<std::pair<int, int>>& pairs,
                          std::size_t rowsPerPair, int threads, bool quiet, Consume&& consume) {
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
        // Exactly the room the job's rows take: the rows may be moved on as they are, and the
        // bound on the rows held in memory counts what they hold.
        r.pairs.reserve((end - job * chunk) * rowsPerPair);
        r.summary.reserve(end - job * chunk);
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

namespace {
// The steps that go locus by locus before the pairs take a few milliseconds at most: more threads
// than this would cost more to start than they save.
constexpr int kPrepThreads = 8;
int prepThreads(int threads) { return std::min(threads, kPrepThreads); }
}  // namespace

RunInput readRunInput(const std::string& input, InputFormat from, const ReadOptions& read, const std::string& pops,
                      const std::string& loci, bool quiet, int threads) {
    std::vector<unsigned char> bytes = readWholeFile(input);
    RunInput in;
    // The hash is taken beside the reading, which only reads the bytes too.
    Beside hashing([&] { in.hash = sha256(bytes); });
    DataSet whole = readInputBytes(bytes, input, from, &in.summary, read);
    hashing.wait();
    std::vector<unsigned char>().swap(bytes);
    const std::vector<std::string> transcoded = namesAsUtf8(whole);
    if (!quiet)
        std::fputs((inputNotes("ldsub table: ", input, in.summary) + transcodedNote("ldsub table: ", input, transcoded))
                       .c_str(),
                   stderr);
    in.data = compactAlleles(applySelection(std::move(whole), pops, loci), prepThreads(threads));
    for (const Population& p : in.data.populations) checkName(input, "population", p.sourceIndex + 1, p.line, p.name);
    for (const Locus& l : in.data.loci) checkName(input, "locus", l.sourceIndex + 1, l.line, l.name);
    in.renamedPops = makeNamesDistinct(in.data.populations);
    in.renamedLoci = makeNamesDistinct(in.data.loci);
    if (!quiet) {
        if (!in.renamedPops.empty())
            std::fprintf(stderr, "ldsub table: populations with equal names are told apart in the tables: %s\n",
                         listOfChanges(in.renamedPops).c_str());
        if (!in.renamedLoci.empty())
            std::fprintf(stderr, "ldsub table: loci with equal names are told apart in the tables: %s\n",
                         listOfChanges(in.renamedLoci).c_str());
    }
    return in;
}

PairsRun::PairsRun(const DataSet& d, const TableScopes& scopes, bool alleles, bool ohta,
                   const PermutationSettings& permutation, double alpha, uint64_t shard, uint64_t shards, int threads)
    : data(d),
      freqs(d, prepThreads(threads)),  // locus by locus on a few threads
      names(TableNames::of(d)),
      context{data, freqs, names, scopes, alleles, ohta} {
    context.permutation = permutation;
    context.alpha = alpha;
    // With no population analysed alone, the pooled tally of two-allele loci counts bit planes.
    if (!scopes.subpop && !scopes.combined) {
        planes = std::make_unique<BiallelicPlanes>(data, prepThreads(threads));
        context.planes = planes.get();
    }
    for (int a = 0; a + 1 < data.locusCount(); ++a)
        for (int b = a + 1; b < data.locusCount(); ++b, ++allPairs)
            if (shards == 0 || inShard(allPairs, shard, shards)) pairs.emplace_back(a, b);
    rowsPerPair = (scopes.subpop ? static_cast<std::size_t>(data.popCount()) : 0) + (scopes.pooled ? 1 : 0) +
                  (scopes.combined ? 1 : 0);
}

void writeShard(const PairsRun& run, ShardWriter& shard, bool freq, bool ohta, int threads, bool quiet) {
    if (freq) writeFreqTsv([&](std::string_view text) { shard.freq(text); }, run.data, run.freqs);
    const std::size_t rowsPerPair = run.rowsPerPair;
    const ShardTrailer trailer =
        computePairs(run.context, run.pairs, run.rowsPerPair, threads, quiet, [&](const PairRows& r) {
            for (std::size_t k = 0; k < r.summary.size(); ++k) {
                const std::size_t ohtaBegin = k == 0 ? 0 : r.ohtaEnd[k - 1];
                const std::size_t alleleBegin = k == 0 ? 0 : r.allelePairsEnd[k - 1];
                const std::string_view ohtaText =
                    ohta ? std::string_view(r.ohta).substr(ohtaBegin, r.ohtaEnd[k] - ohtaBegin) : std::string_view();
                const std::string_view alleles =
                    std::string_view(r.allelePairs).substr(alleleBegin, r.allelePairsEnd[k] - alleleBegin);
                shard.pair(r.pairs.data() + k * rowsPerPair, r.summary[k], ohtaText, alleles);
            }
        });
    shard.close(trailer);
}

TestFamilies writeTables(const PairsRun& run, TableOutputs& out, const std::string& scratch, RunFacts& facts,
                         int threads, bool quiet) {
    const bool permute = run.context.permutation.permutations > 0;
    // freq.tsv needs nothing of the pairs: it is written beside them.
    Beside freqTable(out.freq ? std::function<void()>([&] {
        writeFreqTsv([&](std::string_view text) { writeTextTo(*out.freq, text); }, run.data, run.freqs);
    })
                              : nullptr);
    // Pass one: the rows of every pair in order; the rows of pairs.tsv and summary.tsv wait, as
    // numbers, for the adjusted p-values, which need whole families.
    const bool adjusted = out.pairs || out.summary;
    const bool keepSummary = out.summary || run.rowsPerPair == 0;
    PassOneRows passOne(scratch);
    TestFamilies families(static_cast<std::size_t>(run.data.popCount()) + 2, permute);
    const ShardTrailer counts = computePairs(run.context, run.pairs, run.rowsPerPair, threads, quiet, [&](PairRows& r) {
        families.add(r.pairs.data(), r.pairs.size());
        // Rows held in memory are moved on, and the job's slot starts its next job with empty
        // vectors: the memory for the rows is then taken on the workers, not here, where every
        // row passes.
        // Without summary.tsv its rows are not kept (a run of pooled rows alone would hold as many
        // of them as of pairs.tsv's).
        if (adjusted && !keepSummary) std::vector<SummaryRow>().swap(r.summary);
        if (adjusted) passOne.append(r.pairs, r.summary);
        if (out.ohta) writeTextTo(*out.ohta, r.ohta);
        if (out.alleles) writeTextTo(*out.alleles, r.allelePairs);
    });
    addCounts(facts, counts);

    // Pass two: pairs.tsv with the adjusted columns, and summary.tsv from the rows of each pair.
    families.adjust(run.context.alpha, threads);
    if (!adjusted) {
        freqTable.wait();
        return families;
    }
    TableWriter writer(families, run.names,
                       tableShape(permute, run.data.popCount(), run.context.scopes.subpop, run.rowsPerPair),
                       out.pairs.get(), out.summary.get());
    // The rows are formatted on every thread, block by block, and written in order.
    passOne.finish();
    struct Text {
        std::string pairs, summary;
    };
    const std::size_t slots = static_cast<std::size_t>(threads) * 2 + 2;
    std::vector<Text> texts(slots);
    std::vector<PassOneRows::Block> blocks(static_cast<std::size_t>(threads));
    // A job formats a run of consecutive blocks: handing a job over costs a switch of threads,
    // which small blocks would pay once for little text.  A run holds at most kRowsPerJob rows
    // (one block at least), and there are at least four runs per thread, so that every thread
    // gets work and the text waiting in the slots stays small.
    constexpr std::size_t kRowsPerJob = 4096;
    const std::size_t blockCount = passOne.blocks();
    std::size_t totalRows = 0;
    for (std::size_t k = 0; k < blockCount; ++k) totalRows += passOne.pairRows(k);
    const std::size_t rowsPerBlock = blockCount == 0 ? 1 : std::max<std::size_t>(1, totalRows / blockCount);
    const std::size_t perJob = std::max<std::size_t>(
        1, std::min(blockCount / (static_cast<std::size_t>(threads) * 4), kRowsPerJob / rowsPerBlock));
    const std::size_t jobCount = (blockCount + perJob - 1) / perJob;
    // A large pairs.tsv, by far the largest table, is copied into the file by the thread that
    // formatted each job's text, at the place after the job before it (where the file allows
    // it): the page cache then takes the bytes on several threads, not on this one alone.
    writer.writePending();
    const std::unique_ptr<PlacedWrites> placed =
        out.pairs && totalRows >= kPlacedPairsRows ? PlacedWrites::after(*out.pairs) : nullptr;
    OrderedJobs jobs(jobCount, threads, slots, [&](std::size_t job, int w) {
        Text& t = texts[job % slots];
        t.pairs.clear();
        t.summary.clear();
        PlacedWrites::make(placed.get(), job, t.pairs, [&] {
            for (std::size_t k = job * perJob; k < std::min(blockCount, (job + 1) * perJob); ++k) {
                const PassOneRows::Block& b = passOne.block(k, blocks[static_cast<std::size_t>(w)]);
                const std::size_t count = keepSummary ? b.summary.size() : b.pairs.size() / run.rowsPerPair;
                writer.format(b.pairs.data(), b.summary.data(), count, t.pairs, t.summary);
                passOne.release(k);
            }
            return true;
        });
    });
    // With both tables, summary.tsv is written on a thread of its own, in order, while this one
    // writes pairs.tsv: two files take their writes at once.  Each job's summary text is handed
    // over (moved out of its slot), so that the slot is free as soon as pairs.tsv has its text.
    bool beside = writer.writesSummary() && out.pairs && threads > 1 && jobCount > 1;
    std::vector<std::string> handed(beside ? jobCount : 0);
    std::atomic<std::size_t> published{0};  // jobs whose summary text is handed over
    std::atomic<bool> abandoned{false};     // this thread failed: the summary thread stops
    const std::thread::id caller = std::this_thread::get_id();
    Beside summaryWriter(beside ? std::function<void()>([&] {
        // Without a thread of its own (none could start) the work would run here, before the
        // text it waits for: this thread then writes both tables itself.
        if (std::this_thread::get_id() == caller) {
            beside = false;
            return;
        }
        for (std::size_t job = 0; job < jobCount; ++job) {
            for (std::size_t seen = published.load(); seen <= job; seen = published.load()) {
                if (abandoned.load()) return;
                published.wait(seen);
            }
            if (abandoned.load()) return;
            writer.appendSummary(handed[job]);
            std::string().swap(handed[job]);
        }
    })
                                : nullptr);
    {
        struct Abandon {
            std::atomic<bool>& flag;
            std::atomic<std::size_t>& published;
            bool done = false;
            ~Abandon() {
                if (done) return;
                flag = true;
                published.fetch_add(1);
                published.notify_all();
            }
        } abandon{abandoned, published};
        for (std::size_t job = 0; job < jobCount; ++job) {
            jobs.wait(job);
            Text& t = texts[jobs.slot(job)];
            if (beside) {
                handed[job] = std::move(t.summary);
                published.store(job + 1);
                published.notify_one();
                writer.appendPairs(t.pairs);
            } else {
                writer.append(t.pairs, t.summary);
            }
            jobs.done(job);
        }
        abandon.done = true;
    }
    summaryWriter.wait();
    if (placed) placed->finish();
    writer.finish();
    freqTable.wait();
    return families;
}
