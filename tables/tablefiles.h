// The files of the table mode between the computation and the final tables: the rows of pass
// one as numbers (in memory, spilled to a scratch file beyond a bound), a buffered reader of
// binary files, and the writer that turns a stream of pairs, in pair order, into pairs.tsv and
// summary.tsv once the families are adjusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/families.h"
#include "tables/rows.h"
#include "textio/outputfile.h"
#include "textio/runerror.h"

// Writes bytes to an output (a failure is the run-time error of the text layer).
void writeTextTo(OutputFile& out, std::string_view bytes);

// Reads a binary file in blocks; read() says how much it got, so a short file is found by the
// caller, which names it.
class BinaryReader {
public:
    explicit BinaryReader(std::string path, std::size_t buffer = std::size_t{1} << 16);
    ~BinaryReader();
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    bool opened() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Reads count bytes into to; returns the bytes read (fewer at the end of the file).
    std::size_t read(void* to, std::size_t count);
    // Skips count bytes; returns the bytes skipped.
    std::size_t skip(std::size_t count);

private:
    bool fill();
    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

// The rows of pairs.tsv and summary.tsv of pass one, block by block (a job's pairs each): held
// in memory while they are few, spilled to a scratch file beside the output once they pass a
// bound, and read back by block, on any thread.
class PassOneRows {
public:
    struct Block {
        std::vector<PairsRow> pairs;
        std::vector<SummaryRow> summary;
    };

    // Rows beyond `heldBound` bytes are spilled.
    explicit PassOneRows(std::string scratchPath, std::size_t heldBound = kHeldBound)
        : scratchPath_(std::move(scratchPath)), heldBound_(heldBound) {}
    ~PassOneRows();
    PassOneRows(const PassOneRows&) = delete;
    PassOneRows& operator=(const PassOneRows&) = delete;

    // Takes the rows of a block: while they are held in memory the vectors themselves are moved
    // in (the caller's are left empty), once they are spilled they are copied out (the caller's
    // stay as they are, for their next rows).
    void append(std::vector<PairsRow>& pairs, std::vector<SummaryRow>& summary);
    // Ends the appending; the blocks can then be read.
    void finish();
    std::size_t blocks() const { return sizes_.size(); }
    // The rows of pairs.tsv in block k.
    std::size_t pairRows(std::size_t k) const { return sizes_[k].first; }
    // Block k: a held one in place, a spilled one read into `scratch` (safe on several threads).
    const Block& block(std::size_t k, Block& scratch) const;
    // Block k will not be read again: the scratch file gives back the pages that hold it alone,
    // which the tables written next then take in place of fresh ones (on any thread).
    void release(std::size_t k) const;

    static constexpr std::size_t kHeldBound = std::size_t{256} << 20;

private:
    void spill(const std::vector<PairsRow>& pairs, const std::vector<SummaryRow>& summary);

    std::string scratchPath_;
    std::size_t heldBound_;
    std::vector<Block> held_;
    std::vector<std::pair<std::size_t, std::size_t>> sizes_;  // rows of pairs.tsv, summary.tsv per block
    std::vector<uint64_t> offsets_;                           // where each spilled block begins
    uint64_t spilled_ = 0;
    std::size_t heldBytes_ = 0;
    std::unique_ptr<OutputFile> file_;
    std::string readPath_;
    int fd_ = -1;
    bool releases_ = false;  // fd_ may give back what it holds
};

// From this many rows of pairs.tsv on (about 280 MB), the text of each job is copied into the
// file by the thread that formatted it, at its place (placedwrites.h), rather than written in
// order by one thread.  A smaller table goes faster in order: the kernel has pages at hand for
// it, and faults on a mapping cost more than a write's copy (55 MB: 0.18 s in order against 0.21 s
// placed; 220 MB: even; 2.55 GB: 1.2-1.6 s against 4.3-8 s).
constexpr std::size_t kPlacedPairsRows = std::size_t{1} << 21;

// pairs.tsv and summary.tsv from the pairs in order, each row formatted once with the adjusted
// values of its family.
class TableWriter {
public:
    struct Shape {
        TableLayout layout;
        int32_t populations = 0;
        bool subpop = true;
        std::size_t rowsPerPair = 0;  // rows of pairs.tsv per pair
    };
    // Null outputs are not written.
    TableWriter(const TestFamilies& families, const TableNames& names, Shape shape, OutputFile* pairs,
                OutputFile* summary);
    // The rows of `count` pairs: count * rowsPerPair rows of pairs.tsv, count rows of summary.tsv.
    void write(const PairsRow* pairs, const SummaryRow* summary, std::size_t count);
    // The same in two steps: format() appends the text of the rows to pairsText and summaryText
    // (on any thread), append() writes text formatted so, in order.
    void format(const PairsRow* pairs, const SummaryRow* summary, std::size_t count, std::string& pairsText,
                std::string& summaryText) const;
    void append(const std::string& pairsText, const std::string& summaryText);
    // The same for one table; the two may be called on two threads at once, one each.
    void appendPairs(const std::string& text);
    void appendSummary(const std::string& text);
    bool writesSummary() const { return summaryOut_ != nullptr; }
    // Writes what is pending (the headers, before the rows go to the files by other means).
    void writePending();
    // Writes what is pending, at the end.
    void finish() { writePending(); }
    // Text is held until more than this has gathered; a larger piece is written at once.
    static constexpr std::size_t kFlushAt = std::size_t{1} << 20;

private:
    void flush();  // writes the text held once it passes kFlushAt
    const TestFamilies& families_;
    const TableNames& names_;
    Shape shape_;
    OutputFile* pairsOut_;
    OutputFile* summaryOut_;
    std::string pairsText_, summaryText_;
};
