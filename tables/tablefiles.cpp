/*
 * Holds pass one's rows as raw struct bytes, in memory or in a scratch file, and turns rows into
 * the text of pairs.tsv and summary.tsv. Calls on PassOneRows go append(), finish(), block(), then
 * release(); a spilled block is found by its offset and row counts. TableWriter starts with the
 * headers as pending text and adds rows behind them in the order given, so nothing is complete on
 * disk until writePending() has run. BinaryReader is a separate sequential reader that reports the
 * end of a file as a short count.
 */
#include "tables/tablefiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "textio/runerror.h"
#include "textio/textfile.h"

void writeTextTo(OutputFile& out, std::string_view bytes) { writeBytes(out.file(), bytes.data(), bytes.size()); }

BinaryReader::BinaryReader(std::string path, std::size_t buffer) : path_(std::move(path)), buffer_(buffer) {
    // A failed open is not reported here: fd_ stays -1, opened() says false and every read returns
    // 0 bytes.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
}

BinaryReader::~BinaryReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool BinaryReader::fill() {
    // Drops the whole window, so this may run only once begin_ has reached end_; unread bytes
    // would be lost.
    begin_ = end_ = 0;
    if (fd_ < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            runtimeError(errno, "reading " + path_ + ": " + std::strerror(errno));
        }
        end_ = static_cast<std::size_t>(n);
        return n > 0;
    }
}

std::size_t BinaryReader::read(void* to, std::size_t count) {
    char* out = static_cast<char*>(to);
    std::size_t done = 0;
    while (done < count) {
        // Refills only when the window is used up. With the default 65536-byte buffer, a read of
        // 100000 takes 65536, refills, then takes 34464 if the file has them.
        if (begin_ == end_ && !fill()) break;
        const std::size_t take = std::min(count - done, end_ - begin_);
        std::memcpy(out + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
    }
    return done;
}

// Reads and discards rather than seeking, since a seek can pass the end of a file without notice
// and the count returned would then be wrong.
std::size_t BinaryReader::skip(std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (begin_ == end_ && !fill()) break;
        const std::size_t take = std::min(count - done, end_ - begin_);
        begin_ += take;
        done += take;
    }
    return done;
}

PassOneRows::~PassOneRows() {
    if (fd_ >= 0) ::close(fd_);
}

void PassOneRows::spill(const std::vector<PairsRow>& pairs, const std::vector<SummaryRow>& summary) {
    // The block begins where the last one ended, with its PairsRow bytes first and its SummaryRow
    // bytes straight after; block() relies on that order.
    offsets_.push_back(spilled_);
    const std::string_view p(reinterpret_cast<const char*>(pairs.data()), pairs.size() * sizeof(PairsRow));
    const std::string_view s(reinterpret_cast<const char*>(summary.data()), summary.size() * sizeof(SummaryRow));
    writeTextTo(*file_, p);
    writeTextTo(*file_, s);
    spilled_ += p.size() + s.size();
}

void PassOneRows::append(std::vector<PairsRow>& pairs, std::vector<SummaryRow>& summary) {
    const std::size_t bytes = pairs.size() * sizeof(PairsRow) + summary.size() * sizeof(SummaryRow);
    // Crossing the bound happens once and moves everything to the file: with 250 MiB held and a
    // bound of 256, a block of 10 spills all 260. Reaching the bound exactly still stays in
    // memory.
    if (!file_ && heldBytes_ + bytes > heldBound_) {
        file_ = std::make_unique<OutputFile>(scratchPath_);
        // Held blocks go out first and in order, so that offsets_[k] and sizes_[k] describe the
        // same block.
        for (const Block& b : held_) spill(b.pairs, b.summary);
        std::vector<Block>().swap(held_);
        // The held rows were taken on the workers' heaps, which keep what is freed for later
        // allocations: handed back now, their memory does not stay beside the rows to come.
        malloc_trim(0);
    }
    // The counts are taken before the move below empties the vectors.
    sizes_.emplace_back(pairs.size(), summary.size());
    if (file_) {
        spill(pairs, summary);
    } else {
        held_.push_back(Block{std::move(pairs), std::move(summary)});
        heldBytes_ += bytes;
    }
}

void PassOneRows::finish() {
    if (!file_ || fd_ >= 0) return;
    readPath_ = file_->closeForReading();
    // Open for writing too, where it can be, so that release() can give pages back.
    fd_ = ::open(readPath_.c_str(), O_RDWR | O_CLOEXEC);
    // Punching holes needs a writable descriptor; with the read-only fallback release() does
    // nothing.
    releases_ = fd_ >= 0;
    if (fd_ < 0) fd_ = ::open(readPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        runtimeError(errno, "reading back " + readPath_ + ": " + std::strerror(errno));
    }
}

// The result refers either to held_ or to the caller's scratch, so a spilled block lasts only
// until that scratch is used again. Threads need a scratch each.
const PassOneRows::Block& PassOneRows::block(std::size_t k, Block& scratch) const {
    if (!file_) return held_[k];
    scratch.pairs.resize(sizes_[k].first);
    scratch.summary.resize(sizes_[k].second);
    auto readAt = [&](void* to, std::size_t n, uint64_t at) {
        char* out = static_cast<char*>(to);
        while (n > 0) {
            // pread takes its own offset and leaves the shared file position alone, which lets
            // threads read through one descriptor.
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) refuseRun("ldsub: the scratch file " + readPath_ + " could not be read back");
            out += got;
            at += static_cast<uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
    };
    const std::size_t pairBytes = scratch.pairs.size() * sizeof(PairsRow);
    readAt(scratch.pairs.data(), pairBytes, offsets_[k]);
    readAt(scratch.summary.data(), scratch.summary.size() * sizeof(SummaryRow), offsets_[k] + pairBytes);
    return scratch;
}

void PassOneRows::release(std::size_t k) const {
    if (!file_ || !releases_) return;
    // The whole pages inside the block: those at its ends hold the blocks beside it too.  A file
    // system that cannot punch holes keeps the pages; nothing else changes.
    constexpr uint64_t kPage = 4096;
    const uint64_t end = offsets_[k] + sizes_[k].first * sizeof(PairsRow) + sizes_[k].second * sizeof(SummaryRow);
    // Start rounds up and end rounds down: bytes 5000 to 20000 give back 8192 to 16384. Bytes 5000
    // to 8000 give from 8192 and to 4096, hence the comparison before the unsigned subtraction.
    const uint64_t from = (offsets_[k] + kPage - 1) / kPage * kPage, to = end / kPage * kPage;
    if (to > from)
        ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(to - from));
}

TableWriter::TableWriter(const TestFamilies& families, const TableNames& names, Shape shape, OutputFile* pairs,
                         OutputFile* summary)
    : families_(families), names_(names), shape_(shape), pairsOut_(pairs), summaryOut_(summary) {
    if (pairsOut_ != nullptr) pairsText_ = pairsHeader(shape_.layout);
    if (summaryOut_ != nullptr) summaryText_ = summaryHeader(shape_.layout);
}

void TableWriter::format(const PairsRow* pairs, const SummaryRow* summary, std::size_t count, std::string& pairsText,
                         std::string& summaryText) const {
    const std::size_t per = shape_.rowsPerPair;
    for (std::size_t k = 0; k < count; ++k) {
        // With 3 rows per pair, pair 2 owns rows 6 to 8. They are needed even when only
        // summary.tsv is written, because summaryOf() takes them.
        const PairsRow* rows = pairs + k * per;
        if (pairsOut_ != nullptr)
            for (std::size_t r = 0; r < per; ++r)
                writePairsRow(rows[r], families_.of(rows[r]), names_, shape_.layout, pairsText);
        if (summaryOut_ != nullptr)
            writeSummaryRow(summary[k], families_.summaryOf(rows, per, shape_.populations, shape_.subpop), names_,
                            shape_.layout, summaryText);
    }
}

namespace {

// Writes the text pending for `out` once it passes the bound.
void writeIfFull(OutputFile* out, std::string& pending, std::size_t bound) {
    if (out == nullptr || pending.size() <= bound) return;
    writeTextTo(*out, pending);
    pending.clear();
}

// Adds text to what is pending for `out` and writes the pending text once it passes the bound;
// text that would be written at once anyway goes out as it is, without a copy.
void addText(OutputFile* out, std::string& pending, const std::string& text, std::size_t bound) {
    if (out == nullptr) return;
    if (text.size() > bound) {
        // Earlier text must go first, or the large piece would land ahead of rows that precede it.
        if (!pending.empty()) writeTextTo(*out, pending);
        pending.clear();
        writeTextTo(*out, text);
        return;
    }
    pending += text;
    writeIfFull(out, pending, bound);
}

}  // namespace

void TableWriter::append(const std::string& pairsText, const std::string& summaryText) {
    appendPairs(pairsText);
    appendSummary(summaryText);
}

void TableWriter::appendPairs(const std::string& text) { addText(pairsOut_, pairsText_, text, kFlushAt); }

void TableWriter::appendSummary(const std::string& text) { addText(summaryOut_, summaryText_, text, kFlushAt); }

void TableWriter::flush() {
    writeIfFull(pairsOut_, pairsText_, kFlushAt);
    writeIfFull(summaryOut_, summaryText_, kFlushAt);
}

void TableWriter::write(const PairsRow* pairs, const SummaryRow* summary, std::size_t count) {
    // Formats straight into the pending buffers, so they can pass kFlushAt by the text of one call
    // before flush() looks at them.
    format(pairs, summary, count, pairsText_, summaryText_);
    flush();
}

void TableWriter::writePending() {
    if (pairsOut_ != nullptr) writeTextTo(*pairsOut_, pairsText_);
    if (summaryOut_ != nullptr) writeTextTo(*summaryOut_, summaryText_);
    // Clearing lets finish() follow an earlier writePending() without writing the headers twice.
    pairsText_.clear();
    summaryText_.clear();
}
