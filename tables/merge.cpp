#include "tables/merge.h"

// The shards are read twice, pair by pair in the order of the whole run: once for the p-values of
// the families (16 bytes per test are held), once to write the tables with the adjusted values.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "parallel/ordered.h"
#include "tables/families.h"
#include "tables/pairrows.h"
#include "tables/runreport.h"
#include "tables/shard.h"
#include "tables/tablefiles.h"
#include "textio/outputfile.h"
#include "textio/outputrun.h"
#include "textio/placedwrites.h"
#include "textio/runerror.h"

namespace {

[[noreturn]] void refuse(const std::string& message) { refuseRun("ldsub merge: " + message); }

}  // namespace

Shards openShards(const std::vector<std::string>& paths) {
    if (paths.empty()) refuse("no shard files were given");
    std::vector<std::unique_ptr<ShardReader>> opened;
    for (const std::string& path : paths) {
        auto reader = std::make_unique<ShardReader>(path);
        const std::string wrong = reader->open();
        if (!wrong.empty()) refuse(wrong);
        opened.push_back(std::move(reader));
    }
    const ShardHeader& first = opened.front()->header();
    const uint64_t n = first.shards;
    std::vector<std::unique_ptr<ShardReader>> bySlice(static_cast<std::size_t>(std::min<uint64_t>(n, 1u << 20)));
    if (n > bySlice.size()) refuse(paths.front() + " names " + std::to_string(n) + " shards, more than a merge takes");
    for (auto& reader : opened) {
        const ShardHeader& h = reader->header();
        const std::string& path = reader->path();
        if (h.facts.inputSha256 != first.facts.inputSha256)
            refuse(path + " comes from another input than " + paths.front() + " (SHA-256 " + h.facts.inputSha256 +
                   ", not " + first.facts.inputSha256 + ")");
        if (h.options != first.options || h.facts.version != first.facts.version)
            refuse(path + " was run with other options or another version than " + paths.front());
        if (h.shards != n)
            refuse(path + " is a shard of " + std::to_string(h.shards) + ", not of " + std::to_string(n) + " as " +
                   paths.front());
        auto& slot = bySlice[static_cast<std::size_t>(h.shard - 1)];
        if (slot)
            refuse(path + " and " + slot->path() + " are both shard " + std::to_string(h.shard) + " of " +
                   std::to_string(n));
        slot = std::move(reader);
    }
    // The prefix the shards were written under, to name a missing one.
    std::string prefix = paths.front();
    const std::string suffix = shardPath("", first.shard, n);
    if (prefix.size() >= suffix.size() && prefix.compare(prefix.size() - suffix.size(), suffix.size(), suffix) == 0)
        prefix.resize(prefix.size() - suffix.size());
    else
        prefix = "PREFIX";
    for (std::size_t k = 0; k < bySlice.size(); ++k)
        if (!bySlice[k])
            refuse("shard " + std::to_string(k + 1) + " of " + std::to_string(n) +
                   " is missing: " + shardPath(prefix, k + 1, n) + " was not given");
    return bySlice;
}

namespace {

// Reads every pair of the run, in order, from the shards: each(rows) per pair; the text of
// freq.tsv, ohta.tsv and allele_pairs.tsv is skipped.
template <class Each>
void readPairs(Shards& shards, uint64_t pairs, std::size_t rowsPerPair, Each&& each) {
    std::vector<PairsRow> rows(rowsPerPair);
    SummaryRow summary;
    for (auto& s : shards) s->freq(nullptr);
    for (uint64_t k = 0; k < pairs; ++k) {
        shards[static_cast<std::size_t>(k % shards.size())]->pair(rows.data(), summary, nullptr, nullptr);
        each(rows.data());
    }
}

// A batch of pairs of pass two: their rows as read, then their text as formatted.
struct Batch {
    std::vector<PairsRow> rows;
    std::vector<SummaryRow> summary;
    std::string ohta, alleles, pairsText, summaryText, ohtaPiece, allelePiece;
};

// Reads pairs first..end-1 (in the order of the whole run) into `b`, with their ohta.tsv and
// allele_pairs.tsv text when asked for; each test gets its position in its family from `next`.
void readBatch(Shards& shards, uint64_t first, uint64_t end, std::size_t rowsPerPair, bool ohta, bool alleles,
               std::vector<uint32_t>& next, Batch& b) {
    const auto count = static_cast<std::size_t>(end - first);
    b.rows.resize(count * rowsPerPair);
    b.summary.resize(count);
    b.ohta.clear();
    b.alleles.clear();
    for (uint64_t k = first; k < end; ++k) {
        const std::size_t i = static_cast<std::size_t>(k - first);
        PairsRow* rows = b.rows.data() + i * rowsPerPair;
        shards[static_cast<std::size_t>(k % shards.size())]->pair(rows, b.summary[i], ohta ? &b.ohtaPiece : nullptr,
                                                                  alleles ? &b.allelePiece : nullptr);
        b.ohta += b.ohtaPiece;
        b.alleles += b.allelePiece;
        for (std::size_t r = 0; r < rowsPerPair; ++r)
            if (rows[r].status == RowStatus::ok) rows[r].test = next[static_cast<std::size_t>(rows[r].family)]++;
    }
}

bool hasTable(const std::string& options, const char* table) {
    const std::size_t at = options.find("\ntables=");
    if (at == std::string::npos) return false;
    const std::size_t begin = at + 8, end = options.find('\n', begin);
    const std::string list = "," + options.substr(begin, end - begin) + ",";
    return list.find("," + std::string(table) + ",") != std::string::npos;
}

}  // namespace

RunFacts mergedFacts(const Shards& shards, const std::string& commandLine) {
    const ShardHeader& header = shards.front()->header();
    RunFacts facts = header.facts;
    facts.commandLine = commandLine;
    facts.shards = static_cast<int64_t>(header.shards);
    for (const auto& s : shards) addCounts(facts, s->trailer());
    return facts;
}

ChosenTables mergedTables(const ShardHeader& header) {
    ChosenTables t;
    t.pairs = hasTable(header.options, "pairs");
    t.summary = hasTable(header.options, "summary");
    t.freq = hasTable(header.options, "freq");
    t.ohta = header.ohta;
    t.alleles = header.alleles;
    return t;
}

TestFamilies mergeFamilies(Shards& shards, const RunFacts& facts, int threads) {
    const std::size_t rowsPerPair = static_cast<std::size_t>(shards.front()->header().rowsPerPair);
    TestFamilies families(static_cast<std::size_t>(facts.populations) + 2, facts.permutations > 0);
    for (std::size_t f = 0; f < families.size(); ++f) {
        uint64_t tests = 0;
        for (const auto& s : shards) tests += s->trailer().familyTests[f];
        families.reserve(f, static_cast<std::size_t>(tests));
    }
    readPairs(shards, static_cast<uint64_t>(facts.pairs), rowsPerPair,
              [&](PairsRow* rows) { families.add(rows, rowsPerPair); });
    families.adjust(facts.alpha, threads);
    // The shards from their start again, for pass two.
    for (auto& s : shards) {
        const std::string wrong = s->open();
        if (!wrong.empty()) refuse(wrong);
    }
    return families;
}

void mergeTables(Shards& shards, const TestFamilies& families, const RunFacts& facts, TableOutputs& out, int threads) {
    const ShardHeader& header = shards.front()->header();
    const std::size_t rowsPerPair = static_cast<std::size_t>(header.rowsPerPair);
    const auto pairs = static_cast<uint64_t>(facts.pairs);
    TableWriter writer(families, header.names,
                       tableShape(facts.permutations > 0, facts.populations, facts.subpop, rowsPerPair),
                       out.pairs.get(), out.summary.get());
    for (auto& sh : shards) sh->freq(sh->header().shard == 1 ? out.freq.get() : nullptr);
    // Batches of pairs: read from the shards in pair order (one batch after the other, each
    // by the worker that formats it), formatted on every thread, written in order.
    constexpr uint64_t kBatchPairs = 128;
    const std::size_t batches = static_cast<std::size_t>((pairs + kBatchPairs - 1) / kBatchPairs);
    const std::size_t slots = static_cast<std::size_t>(threads) * 2 + 2;
    std::vector<Batch> held(slots);
    std::vector<uint32_t> next(families.size(), 0);
    std::mutex reading;
    std::condition_variable turnChanged;
    std::size_t turn = 0;
    bool readFailed = false;  // a batch could not be read: the batches waiting for their turn give up
    // A large pairs.tsv is copied into its file by the worker that formatted each batch, at the
    // place after the batch before it, as in a whole run.
    writer.writePending();
    const std::unique_ptr<PlacedWrites> placed =
        out.pairs && pairs * rowsPerPair >= kPlacedPairsRows ? PlacedWrites::after(*out.pairs) : nullptr;
    OrderedJobs jobs(batches, threads, slots, [&](std::size_t job, int) {
        Batch& b = held[job % slots];
        const uint64_t first = job * kBatchPairs, end = std::min<uint64_t>(pairs, first + kBatchPairs);
        PlacedWrites::make(placed.get(), job, b.pairsText, [&] {
            {
                std::unique_lock<std::mutex> lock(reading);
                turnChanged.wait(lock, [&] { return turn == job || readFailed; });
                // The merge ends with the error of the batch that failed, which comes before this one.
                if (readFailed) return false;
                try {
                    readBatch(shards, first, end, rowsPerPair, out.ohta != nullptr, out.alleles != nullptr, next, b);
                } catch (...) {
                    // The batches after this one would wait for its turn for ever.
                    readFailed = true;
                    lock.unlock();
                    turnChanged.notify_all();
                    throw;
                }
                ++turn;
            }
            turnChanged.notify_all();
            b.pairsText.clear();
            b.summaryText.clear();
            writer.format(b.rows.data(), b.summary.data(), b.summary.size(), b.pairsText, b.summaryText);
            return true;
        });
    });
    for (std::size_t job = 0; job < batches; ++job) {
        jobs.wait(job);
        const Batch& b = held[jobs.slot(job)];
        writer.append(b.pairsText, b.summaryText);
        if (out.ohta) writeTextTo(*out.ohta, b.ohta);
        if (out.alleles) writeTextTo(*out.alleles, b.alleles);
        jobs.done(job);
    }
    if (placed) placed->finish();
    writer.finish();
}
