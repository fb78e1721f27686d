/*
 * Writes one slice of a run to a binary file and reads it back. The writer gathers bytes in a
 * buffer in file order: header, frequency chunks, pair records, trailer. The reader takes the
 * header from its stream but fetches the trailer by its distance from the end of the file, so a
 * file cut short is refused before a pair is used. Its stream then stands just after the header,
 * so open, freq and the pairs must follow in that order. Nothing in the file names a field, so the
 * writing and reading sides have to change together.
 */
#include "tables/shard.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/runerror.h"

namespace {

// The array also holds a terminating zero, which is not in the file: the writer's string stops
// before it and the reader compares sizeof - 1 bytes.
constexpr char kMagic[] = "ldsub shard\n";
// Raise this when the layout changes; the reader accepts an equal number and nothing else.
constexpr uint32_t kVersion = 1;
// Its four bytes differ, so a machine of the opposite byte order reads 0x04030201 and the
// comparison fails.
constexpr uint32_t kByteOrder = 0x01020304;
constexpr char kEnd[] = "end\n";
// The end mark takes 4 bytes; the pairs, four counts and the number of families take 8 each, 52 in
// all.
constexpr std::size_t kTrailerBytes = 4 + 6 * 8;  // after the tests of each family

void put(std::string& out, const void* bytes, std::size_t n) { out.append(static_cast<const char*>(bytes), n); }
template <class T>
void putValue(std::string& out, T v) {
    // Copies the bytes of v as they lie in memory, so the width in the file is that of T. Callers
    // name T where the argument's own type could have another width.
    put(out, &v, sizeof v);
}
void putString(std::string& out, const std::string& s) {
    putValue<uint64_t>(out, s.size());
    out.append(s);
}

// Reads the fields of a header; `ok` turns false at the first that is not there.
struct Fields {
    BinaryReader& in;
    bool ok = true;
    template <class T>
    T value() {
        T v{};
        // After the first failure nothing more is read and later calls give zero, so a caller can
        // read many fields and test ok once.
        if (ok && in.read(&v, sizeof v) != sizeof v) ok = false;
        return v;
    }
    std::string string() {
        const uint64_t n = value<uint64_t>();
        std::string s;
        // A length above 2^32 counts as a failed field, so that a damaged one is caught before the
        // resize asks for that much memory.
        if (!ok || n > (uint64_t{1} << 32)) {
            ok = false;
            return s;
        }
        s.resize(static_cast<std::size_t>(n));
        if (in.read(s.data(), s.size()) != s.size()) ok = false;
        return s;
    }
};

// The version, byte order and row sizes come first so that open can turn down a foreign layout
// before reading what depends on it. The command line, threads and shuffle counts of the facts are
// not stored here; the counts travel in the trailer.
std::string headerBytes(const ShardHeader& h) {
    std::string out(kMagic);
    putValue(out, kVersion);
    putValue(out, kByteOrder);
    putValue<uint32_t>(out, sizeof(PairsRow));
    putValue<uint32_t>(out, sizeof(SummaryRow));
    putValue(out, h.shard);
    putValue(out, h.shards);
    putString(out, h.options);
    const RunFacts& f = h.facts;
    for (const std::string* s : {&f.version, &f.input, &f.inputSha256, &f.inputFormat, &f.namesChanged, &f.scope})
        putString(out, *s);
    for (int64_t v : {f.populations, f.individuals, f.loci, f.alleles, f.missingGenotypes, f.pairs, f.permutations,
                      f.stopAfter, static_cast<int64_t>(f.statistic)})
        putValue(out, v);
    putValue(out, f.seed);
    putValue(out, f.alpha);
    for (bool b : {f.subpop, f.pooled, f.combined, h.ohta, h.alleles}) putValue<uint8_t>(out, b ? 1 : 0);
    putValue(out, h.rowsPerPair);
    putValue<uint64_t>(out, h.names.populations.size());
    for (const std::string& p : h.names.populations) putString(out, p);
    putValue<uint64_t>(out, h.names.loci.size());
    for (const TableNames::LocusName& l : h.names.loci) {
        putString(out, l.name);
        putString(out, l.chromosome);
        putString(out, l.position);
        putValue(out, l.positionValue);
    }
    return out;
}

}  // namespace

// Prefix "run" with shard 2 of 8 gives "run.shard-2-of-8.ldshard".
std::string shardPath(const std::string& prefix, uint64_t shard, uint64_t shards) {
    return prefix + ".shard-" + std::to_string(shard) + "-of-" + std::to_string(shards) + ".ldshard";
}

// Keeps a test counter per population plus one each for pooled and combined, the number open
// expects. The header waits in the buffer until the first flush that writes.
ShardWriter::ShardWriter(const std::string& path, const ShardHeader& header)
    : out_(path),
      rowsPerPair_(header.rowsPerPair),
      familyTests_(static_cast<std::size_t>(header.facts.populations) + 2, 0) {
    buffer_ = headerBytes(header);
}

// Below 1 MiB the bytes stay in the buffer, which saves many small writes; close forces out the
// rest.
void ShardWriter::flush(bool force) {
    if (!force && buffer_.size() < (std::size_t{1} << 20)) return;
    writeTextTo(out_, buffer_);
    buffer_.clear();
}

void ShardWriter::freq(std::string_view text) {
    // A zero length marks the end of the frequency text, so an empty piece must not be written as
    // a chunk.
    if (text.empty()) return;
    putValue<uint64_t>(buffer_, text.size());
    buffer_.append(text);
    flush(false);
}

void ShardWriter::pair(const PairsRow* rows, const SummaryRow& summary, std::string_view ohta,
                       std::string_view alleles) {
    // The first pair closes the frequency section. A shard that was given no such text has just
    // this zero there.
    if (!freqEnded_) {
        putValue<uint64_t>(buffer_, 0);
        freqEnded_ = true;
    }
    put(buffer_, rows, static_cast<std::size_t>(rowsPerPair_) * sizeof(PairsRow));
    // Rows with another status hold no test and are not counted. The family of an ok row indexes
    // the counters, so it must lie below populations + 2.
    for (std::size_t r = 0; r < rowsPerPair_; ++r)
        if (rows[r].status == RowStatus::ok) ++familyTests_[static_cast<std::size_t>(rows[r].family)];
    put(buffer_, &summary, sizeof summary);
    putValue<uint64_t>(buffer_, ohta.size());
    buffer_.append(ohta);
    putValue<uint64_t>(buffer_, alleles.size());
    buffer_.append(alleles);
    flush(false);
}

void ShardWriter::close(const ShardTrailer& t) {
    // A slice can have no pairs, for example shard 5 of 5 with 3 pairs; the frequency section is
    // then still open and is closed here.
    if (!freqEnded_) {
        putValue<uint64_t>(buffer_, 0);
        freqEnded_ = true;
    }
    // The writer's own tally is stored; t.familyTests is not read.
    for (uint64_t tests : familyTests_) putValue(buffer_, tests);
    // From here on the bytes have the fixed size kTrailerBytes, and their order has to match the
    // offsets in open.
    buffer_.append(kEnd);
    putValue(buffer_, t.pairs);
    for (int64_t v : {t.permutationTests, t.stoppedEarly, t.shuffles, t.faults}) putValue(buffer_, v);
    putValue<uint64_t>(buffer_, familyTests_.size());
    flush(true);
    out_.close();
}

ShardReader::ShardReader(const std::string& path) : path_(path) {}

std::string ShardReader::open() {
    // Starting from empty values keeps a second call from appending its names to those of the
    // first.
    header_ = ShardHeader{};
    trailer_ = ShardTrailer{};
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) return path_ + ": " + std::strerror(errno);
    const auto size = static_cast<uint64_t>(st.st_size);
    in_ = std::make_unique<BinaryReader>(path_);
    if (!in_->opened()) return path_ + ": " + std::strerror(errno);
    char magic[sizeof kMagic - 1];
    if (in_->read(magic, sizeof magic) != sizeof magic || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return path_ + " is not a shard file of ldsub table --shard";
    Fields r{*in_};
    const auto version = r.value<uint32_t>();
    const auto order = r.value<uint32_t>();
    const auto pairSize = r.value<uint32_t>(), summarySize = r.value<uint32_t>();
    // Tested before the version, because fields cut off read as zero and would be reported as
    // another version.
    if (!r.ok) return path_ + " ends within its header: the shard is truncated; run it again";
    // The rows are later read as raw bytes straight into these structs, so their sizes must agree
    // exactly.
    if (version != kVersion || order != kByteOrder || pairSize != sizeof(PairsRow) || summarySize != sizeof(SummaryRow))
        return path_ +
               " was written by another version of ldsub or on a machine of another byte order; run it "
               "again with this one";
    ShardHeader& h = header_;
    h.shard = r.value<uint64_t>();
    h.shards = r.value<uint64_t>();
    h.options = r.string();
    RunFacts& f = h.facts;
    for (std::string* s : {&f.version, &f.input, &f.inputSha256, &f.inputFormat, &f.namesChanged, &f.scope})
        *s = r.string();
    for (int64_t* v : {&f.populations, &f.individuals, &f.loci, &f.alleles, &f.missingGenotypes, &f.pairs,
                       &f.permutations, &f.stopAfter})
        *v = r.value<int64_t>();
    f.statistic = static_cast<PermutationStatistic>(r.value<int64_t>());
    f.seed = r.value<uint64_t>();
    f.alpha = r.value<double>();
    for (bool* b : {&f.subpop, &f.pooled, &f.combined, &h.ohta, &h.alleles}) *b = r.value<uint8_t>() != 0;
    h.rowsPerPair = r.value<uint64_t>();
    const auto pops = r.value<uint64_t>();
    // Testing ok in the loop ends it at the first missing name, however large a damaged count is.
    for (uint64_t k = 0; r.ok && k < pops; ++k) h.names.populations.push_back(r.string());
    const auto loci = r.value<uint64_t>();
    for (uint64_t k = 0; r.ok && k < loci; ++k) {
        TableNames::LocusName l;
        l.name = r.string();
        l.chromosome = r.string();
        l.position = r.string();
        l.positionValue = r.value<double>();
        h.names.loci.push_back(std::move(l));
    }
    if (!r.ok) return path_ + " ends within its header: the shard is truncated; run it again";
    // Shards are numbered from 1. Zero shards would also make shardPairs divide by zero further
    // down.
    if (h.shards == 0 || h.shard == 0 || h.shard > h.shards)
        return path_ + " names shard " + std::to_string(h.shard) + " of " + std::to_string(h.shards) +
               ", which is not a shard";
    // The trailer: the slice is complete when it is there and counts the slice's pairs.
    if (size < kTrailerBytes) return path_ + " is truncated; run its shard again";
    // Reading through a descriptor of its own leaves the stream of in_ just after the header,
    // where freq continues.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    char tail[kTrailerBytes];
    const bool got = fd >= 0 && ::pread(fd, tail, sizeof tail, static_cast<off_t>(size - kTrailerBytes)) ==
                                    static_cast<ssize_t>(sizeof tail);
    if (fd >= 0) ::close(fd);
    if (!got || std::memcmp(tail, kEnd, 4) != 0) return path_ + " is truncated (it has no end); run its shard again";
    // Offsets within the tail: end mark at 0, pairs at 4, the counts at 12, 20, 28 and 36, the
    // number of families at 44. The values are copied out because the char array need not be
    // aligned for them.
    std::memcpy(&trailer_.pairs, tail + 4, 8);
    std::memcpy(&trailer_.permutationTests, tail + 12, 8);
    std::memcpy(&trailer_.stoppedEarly, tail + 20, 8);
    std::memcpy(&trailer_.shuffles, tail + 28, 8);
    std::memcpy(&trailer_.faults, tail + 36, 8);
    uint64_t families = 0;
    std::memcpy(&families, tail + 44, 8);
    // The size test keeps the start of the family counts from falling before the start of the
    // file.
    if (families != static_cast<uint64_t>(f.populations) + 2 || size < kTrailerBytes + 8 * families)
        return path_ + " has a trailer that does not fit its header; run its shard again";
    trailer_.familyTests.resize(static_cast<std::size_t>(families));
    const int fdTests = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // With 3 populations there are 5 families and 40 bytes of counts, which begin 92 bytes before
    // the end of the file.
    const auto testBytes = static_cast<ssize_t>(8 * families);
    const bool gotTests =
        fdTests >= 0 && ::pread(fdTests, trailer_.familyTests.data(), static_cast<std::size_t>(testBytes),
                                static_cast<off_t>(size - kTrailerBytes) - testBytes) == testBytes;
    if (fdTests >= 0) ::close(fdTests);
    if (!gotTests) return path_ + " is truncated; run its shard again";
    // Of 10 pairs in 3 shards, shard 1 must hold 4 and the others 3; an intact end with another
    // count is still refused.
    if (trailer_.pairs != shardPairs(static_cast<uint64_t>(f.pairs), h.shard, h.shards))
        return path_ + " holds " + std::to_string(trailer_.pairs) + " pairs, not the " +
               std::to_string(shardPairs(static_cast<uint64_t>(f.pairs), h.shard, h.shards)) +
               " of its slice; run its shard again";
    // The offset where the pairs stop and the family counts begin. It serves as an upper bound for
    // the lengths read below.
    endOfPairs_ = size - kTrailerBytes - 8 * families;
    return "";
}

// The callers go on to use the bytes just checked, so they rely on refuseRun not returning.
void ShardReader::need(bool ok) {
    if (!ok) refuseRun("ldsub merge: " + path_ + " is truncated; run its shard again");
}

// Needed even when the text is not wanted: it moves the stream past the chunks and their closing
// zero to the first pair.
void ShardReader::freq(OutputFile* out) {
    Fields r{*in_};
    std::string chunk;
    for (;;) {
        const auto n = r.value<uint64_t>();
        // The bound is checked before the resize, so that a damaged length does not set the size
        // of the chunk.
        need(r.ok && n <= endOfPairs_);
        if (n == 0) break;
        if (out == nullptr) {
            need(in_->skip(static_cast<std::size_t>(n)) == n);
            continue;
        }
        chunk.resize(static_cast<std::size_t>(n));
        need(in_->read(chunk.data(), chunk.size()) == n);
        writeTextTo(*out, chunk);
    }
}

void ShardReader::pair(PairsRow* rows, SummaryRow& summary, std::string* ohta, std::string* alleles) {
    const std::size_t rowBytes = static_cast<std::size_t>(header_.rowsPerPair) * sizeof(PairsRow);
    need(in_->read(rows, rowBytes) == rowBytes && in_->read(&summary, sizeof summary) == sizeof summary);
    Fields r{*in_};
    for (std::string* text : {ohta, alleles}) {
        const auto n = r.value<uint64_t>();
        need(r.ok && n <= endOfPairs_);
        // An unwanted text is still passed over by its length, or the next read would start inside
        // it.
        if (text == nullptr) {
            need(in_->skip(static_cast<std::size_t>(n)) == n);
        } else {
            text->resize(static_cast<std::size_t>(n));
            need(in_->read(text->data(), text->size()) == n);
        }
    }
}
