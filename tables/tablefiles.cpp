#include "tables/tablefiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "textio/runerror.h"
#include "textio/textfile.h"

void writeTextTo(OutputFile& out, std::string_view bytes) {
    writeBytes(out.file(), bytes.data(), bytes.size());
    ioCheck();
}

BinaryReader::BinaryReader(std::string path, std::size_t buffer) : path_(std::move(path)), buffer_(buffer) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
}

BinaryReader::~BinaryReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool BinaryReader::fill() {
    begin_ = end_ = 0;
    if (fd_ < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setFailure(errno, "reading " + path_ + ": " + std::strerror(errno));
            ioCheck();
        }
        end_ = static_cast<std::size_t>(n);
        return n > 0;
    }
}

std::size_t BinaryReader::read(void* to, std::size_t count) {
    char* out = static_cast<char*>(to);
    std::size_t done = 0;
    while (done < count) {
        if (begin_ == end_ && !fill()) break;
        const std::size_t take = std::min(count - done, end_ - begin_);
        std::memcpy(out + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
    }
    return done;
}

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

void PassOneRows::append(const std::vector<PairsRow>& pairs, const std::vector<SummaryRow>& summary) {
    const std::size_t bytes = pairs.size() * sizeof(PairsRow) + summary.size() * sizeof(SummaryRow);
    auto put = [&](const std::vector<PairsRow>& p, const std::vector<SummaryRow>& s) {
        const uint64_t counts[2] = {p.size(), s.size()};
        writeTextTo(*file_, std::string_view(reinterpret_cast<const char*>(counts), sizeof counts));
        writeTextTo(*file_, std::string_view(reinterpret_cast<const char*>(p.data()), p.size() * sizeof(PairsRow)));
        writeTextTo(*file_, std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(SummaryRow)));
    };
    if (!file_ && heldBytes_ + bytes > kHeldBound) {
        file_ = std::make_unique<OutputFile>(scratchPath_);
        for (const Block& b : held_) put(b.pairs, b.summary);
        std::vector<Block>().swap(held_);
    }
    if (file_) {
        put(pairs, summary);
    } else {
        held_.push_back(Block{pairs, summary});
        heldBytes_ += bytes;
    }
}

std::string PassOneRows::readBackPath() { return file_->closeForReading(); }

TableWriter::TableWriter(const TestFamilies& families, const TableNames& names, Shape shape, OutputFile* pairs,
                         OutputFile* summary)
    : families_(families), names_(names), shape_(shape), pairsOut_(pairs), summaryOut_(summary) {
    if (pairsOut_ != nullptr) pairsText_ = pairsHeader(shape_.layout);
    if (summaryOut_ != nullptr) summaryText_ = summaryHeader(shape_.layout);
}

void TableWriter::write(const PairsRow* pairs, const SummaryRow* summary, std::size_t count) {
    constexpr std::size_t kFlushAt = std::size_t{1} << 20;
    const std::size_t per = shape_.rowsPerPair;
    for (std::size_t k = 0; k < count; ++k) {
        const PairsRow* rows = pairs + k * per;
        if (pairsOut_ != nullptr) {
            for (std::size_t r = 0; r < per; ++r)
                writePairsRow(rows[r], families_.of(rows[r]), names_, shape_.layout, pairsText_);
            if (pairsText_.size() > kFlushAt) {
                writeTextTo(*pairsOut_, pairsText_);
                pairsText_.clear();
            }
        }
        if (summaryOut_ != nullptr) {
            writeSummaryRow(summary[k], families_.summaryOf(rows, per, shape_.populations, shape_.subpop), names_,
                            shape_.layout, summaryText_);
            if (summaryText_.size() > kFlushAt) {
                writeTextTo(*summaryOut_, summaryText_);
                summaryText_.clear();
            }
        }
    }
}

void TableWriter::finish() {
    if (pairsOut_ != nullptr) writeTextTo(*pairsOut_, pairsText_);
    if (summaryOut_ != nullptr) writeTextTo(*summaryOut_, summaryText_);
    pairsText_.clear();
    summaryText_.clear();
}
