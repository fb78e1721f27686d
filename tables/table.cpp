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
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dataset/compact.h"
#include "dataset/frequencies.h"
#include "dataset/selection.h"
#include "dataset/textnames.h"
#include "formats/input.h"
#include "parallel/ordered.h"
#include "stats/multitest.h"
#include "tables/pairrows.h"
#include "tables/tsv.h"
#include "textio/faults.h"
#include "textio/outputfile.h"
#include "textio/outputrun.h"
#include "textio/runerror.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxThreads = 1024;

// Every table of a prefix, as the suffix added to it: a --force run removes those of its prefix
// that it does not write.
const char* const kTableSuffixes[] = {".pairs.tsv", ".ohta.tsv", ".freq.tsv", ".run.tsv", ".allele_pairs.tsv"};

std::vector<std::string> tablesNotWritten(const std::string& prefix, const std::vector<std::string>& outputs) {
    std::vector<std::string> others;
    for (const char* suffix : kTableSuffixes)
        if (std::find(outputs.begin(), outputs.end(), prefix + suffix) == outputs.end())
            others.push_back(prefix + suffix);
    return others;
}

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

void writeTextTo(OutputFile& out, std::string_view bytes) {
    writeBytes(out.file(), bytes.data(), bytes.size());
    ioCheck();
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

// Adjusted p-values of every family, kept in row order: Bonferroni and Benjamini-Hochberg of p,
// and Benjamini-Hochberg of p_perm over the tests that have one.  The values are kept as the text
// of their cells, made on the thread that adjusts the family, and counted for the summary.
struct FamilyAdjustment {
    std::vector<double> p, permP;  // as the tests came; permP NaN where a test has no p_perm
    std::size_t tests = 0, significant = 0, permSignificant = 0;  // q_bh, q_bh_perm at most kSummaryAlpha
    std::string text;                                    // per test: "p_bonferroni<TAB>q_bh", then q_bh_perm's cell
    std::vector<uint32_t> bonferroniEnd, qEnd, permEnd;  // where each test's cells end in text
};

constexpr double kSummaryAlpha = 0.05;

void adjustFamily(FamilyAdjustment& f) {
    const std::size_t m = f.p.size();
    std::vector<double> bonferroniP(m), q(m), permQ;
    bonferroni(f.p.data(), m, bonferroniP.data());
    benjaminiHochberg(f.p.data(), m, q.data());
    if (!f.permP.empty()) {
        std::vector<double> present;
        for (double v : f.permP)
            if (v == v) present.push_back(v);
        std::vector<double> presentQ(present.size());
        benjaminiHochberg(present.data(), present.size(), presentQ.data());
        permQ.assign(m, std::numeric_limits<double>::quiet_NaN());
        std::size_t k = 0;
        for (std::size_t i = 0; i < m; ++i)
            if (f.permP[i] == f.permP[i]) permQ[i] = presentQ[k++];
    }
    f.tests = m;
    f.text.clear();
    f.bonferroniEnd.resize(m);
    f.qEnd.resize(m);
    f.permEnd.resize(permQ.empty() ? 0 : m);
    for (std::size_t i = 0; i < m; ++i) {
        TsvRow cells(f.text);
        cells.significant(bonferroniP[i]);
        f.bonferroniEnd[i] = static_cast<uint32_t>(f.text.size());
        cells.significant(q[i]);
        f.qEnd[i] = static_cast<uint32_t>(f.text.size());
        if (q[i] <= kSummaryAlpha) ++f.significant;
        if (!permQ.empty()) {
            if (permQ[i] == permQ[i])
                TsvRow(f.text).significant(permQ[i]);
            else
                f.text.append("NA");
            f.permEnd[i] = static_cast<uint32_t>(f.text.size());
            if (permQ[i] <= kSummaryAlpha) ++f.permSignificant;
        }
    }
    // What the rows need is in the text now.
    std::vector<double>().swap(f.p);
    std::vector<double>().swap(f.permP);
}

// Completes the pass-one rows of pairs.tsv: drops the family, adds p_bonferroni and q_bh (and
// q_bh_perm after p_perm) before the status.
class AdjustedColumns {
public:
    // The families are adjusted on `threads` threads; each is a value of its own.
    AdjustedColumns(std::vector<FamilyAdjustment>& families, bool permutations, int threads)
        : families_(families), permutations_(permutations), next_(families.size(), 0) {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> outOfMemory{false};
        auto work = [&] {
            try {
                for (std::size_t f = next++; f < families_.size(); f = next++) adjustFamily(families_[f]);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        };
        const std::size_t want = std::min(families_.size(), static_cast<std::size_t>(std::max(threads, 1)));
        std::vector<std::thread> pool;
        try {
            for (std::size_t t = 1; t < want; ++t) pool.emplace_back(work);
        } catch (const std::system_error&) {
            // Threads that cannot start leave their families to those that did.
        }
        work();
        for (std::thread& t : pool) t.join();
        if (outOfMemory) runtimeError(RunError::heapOverflow, "no memory is left for the adjusted p-values");
    }

    // Appends the final form of one pass-one row (without its line end) to out.
    void complete(std::string_view row, std::string& out) {
        std::size_t tab = row.find('\t');
        int family = 0;
        std::from_chars(row.data(), row.data() + tab, family);
        std::size_t last = row.rfind('\t');
        std::string_view status = row.substr(last + 1);
        std::size_t cellsEnd = last;
        std::string_view permCell;
        if (permutations_) {
            cellsEnd = row.rfind('\t', last - 1);
            permCell = row.substr(cellsEnd + 1, last - cellsEnd - 1);
        }
        out.append(row.substr(tab + 1, cellsEnd - tab - 1));
        TsvRow cells(out);
        const bool tested = status == "ok";
        const FamilyAdjustment& f = families_[static_cast<std::size_t>(family)];
        const std::size_t k = tested ? next_[static_cast<std::size_t>(family)]++ : 0;
        // The cells of test k begin where those of test k - 1 end.
        const std::size_t begin = !tested || k == 0 ? 0 : f.permEnd.empty() ? f.qEnd[k - 1] : f.permEnd[k - 1];
        out.push_back('\t');
        if (tested)
            out.append(f.text, begin, f.qEnd[k] - begin);
        else
            cells.na().na();
        if (permutations_) {
            out.push_back('\t');
            out.append(permCell);
            out.push_back('\t');
            if (tested)
                out.append(f.text, f.qEnd[k], f.permEnd[k] - f.qEnd[k]);
            else
                out.append("NA");
        }
        out.push_back('\t');
        out.append(status);
        out.push_back('\n');
    }

private:
    std::vector<FamilyAdjustment>& families_;
    bool permutations_;
    std::vector<std::size_t> next_;
};

// The pass-one rows of pairs.tsv: held in memory while they are few, spilled to a scratch file
// beside the output once they pass a bound, and read back in order.
class PassOneRows {
public:
    explicit PassOneRows(std::string scratchPath) : scratchPath_(std::move(scratchPath)) {}

    // Takes the rows of one job (whole lines).
    void append(const std::string& rows) {
        if (!file_ && heldBytes_ + rows.size() > kHeldBound) {
            file_ = std::make_unique<OutputFile>(scratchPath_);
            for (const std::string& h : held_) writeTextTo(*file_, h);
            std::vector<std::string>().swap(held_);
        }
        if (file_) {
            writeTextTo(*file_, rows);
        } else {
            held_.push_back(rows);  // one block per job: nothing held is ever copied again
            heldBytes_ += rows.size();
        }
    }

    // Calls each(row) for every row in order (without its line end).
    template <class Each>
    void readBack(Each&& each) {
        if (!file_) {
            for (const std::string& h : held_) forEachRow(h, 0, each);
            return;
        }
        const std::string scratch = file_->closeForReading();
        int fd = ::open(scratch.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            setFailure(errno, "reading back " + scratch + ": " + std::strerror(errno));
            ioCheck();
        }
        std::string pending;
        std::vector<char> block(1 << 20);
        for (;;) {
            ssize_t n = ::read(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                setFailure(errno, "reading back " + scratch + ": " + std::strerror(errno));
                ioCheck();
            }
            if (n == 0) break;
            pending.append(block.data(), static_cast<std::size_t>(n));
            pending.erase(0, forEachRow(pending, 0, each));
        }
        ::close(fd);
    }

private:
    static constexpr std::size_t kHeldBound = std::size_t{256} << 20;

    // The rows of text from `start` on; returns where the last complete row ends.
    template <class Each>
    static std::size_t forEachRow(const std::string& text, std::size_t start, Each& each) {
        for (;;) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) return start;
            each(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
    }

    std::string scratchPath_;
    std::vector<std::string> held_;
    std::size_t heldBytes_ = 0;
    std::unique_ptr<OutputFile> file_;
};

class Progress {
public:
    Progress(bool show, std::size_t total, int64_t permutations)
        : show_(show && ::isatty(2)), total_(total), permutations_(permutations), start_(Clock::now()) {}
    // `tests`: the tests done so far, each of which took `permutations` shuffles.
    void update(std::size_t done, int64_t tests) {
        if (!show_) return;
        auto now = Clock::now();
        if (done < total_ && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        double seconds = std::chrono::duration<double>(now - start_).count();
        double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        std::fprintf(stderr, "\rpairs %zu/%zu  %.0f/s  %.0f s left", done, total_, rate, left);
        if (permutations_ > 0)
            std::fprintf(stderr, "  permutations %.3g",
                         static_cast<double>(tests) * static_cast<double>(permutations_));
        std::fprintf(stderr, "   ");
        if (done == total_) std::fprintf(stderr, "\n");
    }

private:
    bool show_;
    std::size_t total_;
    int64_t permutations_;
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
                      allelePath = prefix + ".allele_pairs.tsv";
    const bool ohtaWanted = scopes.subpop;
    const bool permute = o.permutations > 0;
    std::vector<std::string> outputs = {pairsPath, freqPath, runPath};
    if (ohtaWanted) outputs.push_back(ohtaPath);
    if (o.alleles) outputs.push_back(allelePath);
    OutputRun outputRun(prefix, outputs, {o.input}, o.force, tablesNotWritten(prefix, outputs));

    // The input is read once; its bytes are hashed for run.tsv and then parsed from memory.
    if (o.input.empty()) runtimeError(RunError::fileNotFound, "no input file name was given");
    TextFile source;
    bindFile(source, o.input);
    openRead(source);
    ioCheck();
    std::vector<unsigned char> bytes = readTextInputBytes(source);
    ioCheck();
    closeFile(source);
    ioCheck();
    const std::string inputHash = sha256(bytes);
    InputSummary inputSummary;
    DataSet read = readInputBytes(std::move(bytes), o.input, o.from, &inputSummary);
    const std::vector<std::string> transcoded = namesAsUtf8(read);
    if (!o.quiet)
        std::fputs(
            (inputNotes("ldsub table: ", o.input, inputSummary) + transcodedNote("ldsub table: ", o.input, transcoded))
                .c_str(),
            stderr);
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
        writeTextTo(*ohtaOut, kOhtaHeader);
    }
    if (o.alleles) {
        alleleOut = std::make_unique<OutputFile>(allelePath);
        writeTextTo(*alleleOut, allelePairsHeader(permute));
    }

    TableContext context{data, freqs, scopes, o.alleles, ohtaWanted};
    context.permutation = PermutationSettings{o.permutations, o.seed, false};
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
    std::vector<FamilyAdjustment> families(static_cast<std::size_t>(data.popCount()) + 2);
    int64_t faults = 0, tests = 0;
    Progress progress(!o.quiet, pairs.size(), o.permutations);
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
            passOne.append(r.pairs);
            if (ohtaOut) writeTextTo(*ohtaOut, r.ohta);
            if (alleleOut) writeTextTo(*alleleOut, r.allelePairs);
            for (std::size_t t = 0; t < r.testP.size(); ++t) {
                FamilyAdjustment& f = families[static_cast<std::size_t>(r.testFamily[t])];
                f.p.push_back(r.testP[t]);
                if (permute) f.permP.push_back(r.testPermP[t]);
            }
            tests += static_cast<int64_t>(r.testP.size());
            faults += r.faults;
            jobs.done(job);
            progress.update(std::min(pairs.size(), (job + 1) * chunk), tests);
        }
    }

    // Pass two: pairs.tsv with the adjusted columns.
    AdjustedColumns adjusted(families, permute, threads);
    {
        writeTextTo(pairsOut, pairsHeader(permute));
        std::string done;
        passOne.readBack([&](std::string_view row) {
            adjusted.complete(row, done);
            if (done.size() > (1u << 20)) {
                writeTextTo(pairsOut, done);
                done.clear();
            }
        });
        writeTextTo(pairsOut, done);
    }

    const DataSetCounts summary = countDataSet(data);
    OutputFile runOut(runPath);
    {
        std::string text = "key\tvalue\n";
        auto kv = [&](const char* key, const std::string& value) {
            TsvRow row(text);
            row.text(key).text(escapedCell(value));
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
        kv("seed", permute ? std::to_string(o.seed) : "NA");
        kv("threads", std::to_string(threads));
        writeTextTo(runOut, text);
    }

    outputRun.commit({&freqOut, ohtaOut.get(), alleleOut.get(), &pairsOut, &runOut});

    if (!o.quiet) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::fprintf(stderr, "ldsub table: %s, %s, %s, %s, %s\n", counted(data.popCount(), "population").c_str(),
                     counted(data.individualCount, "individual").c_str(),
                     counted(data.locusCount(), "locus", "loci").c_str(), counted(summary.alleles, "allele").c_str(),
                     counted(summary.missingGenotypes, "missing genotype").c_str());
        auto scopeLine = [&](const char* scope, std::size_t first, std::size_t last) {
            std::size_t tested = 0, significant = 0, permSignificant = 0;
            for (std::size_t f = first; f < last; ++f) {
                tested += families[f].tests;
                significant += families[f].significant;
                permSignificant += families[f].permSignificant;
            }
            std::fprintf(stderr, "  %-8s %s, %zu with q_bh <= 0.05", scope, counted(tested, "test").c_str(),
                         significant);
            if (permute) std::fprintf(stderr, ", %zu with q_bh_perm <= 0.05", permSignificant);
            std::fprintf(stderr, "\n");
        };
        std::fprintf(stderr, "%s\n", counted(pairs.size(), "locus pair").c_str());
        const std::size_t pops = static_cast<std::size_t>(data.popCount());
        if (scopes.subpop) scopeLine("subpop", 0, pops);
        if (scopes.pooled) scopeLine("pooled", pops, pops + 1);
        if (scopes.combined) scopeLine("combined", pops + 1, pops + 2);
        if (faults > 0) std::fprintf(stderr, "arithmetic faults: %s (status fault)\n", counted(faults, "row").c_str());
        std::fprintf(stderr, "time: %.2f s on %s\n", seconds, counted(threads, "thread").c_str());
    }
    return kExitSuccess;
}
