/*
 * Turns the bytes of a VCF or BCF file, plain or compressed, into a DataSet of diploid genotypes
 * coded per locus, through htslib streams opened over memory. The entry at the end offers a
 * signature test and a read function; the latter builds one VcfReader and runs it once. The reader
 * opens the stream and checks the header, then takes the records in file order, and each record is
 * skipped, refused or appended as one locus with a genotype for each sample. The record count and
 * the current locus name are kept as it goes, so that a refusal can say where it arose. Counts of
 * skipped records, merged alleles and half-missing calls become notes of the summary at the end.
 */
#include "formats/vcf.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "formats/cellwords.h"
#include "formats/reader.h"
#include "formats/textlines.h"
#include "textio/runerror.h"

namespace {

// Stops before the version, so that a file of any VCF version matches.
constexpr std::string_view kVcfMagic = "##fileformat=VCF";

// Owns the htslib objects of one read.
struct HtsHandles {
    // Each pointer stays null until its object exists, so the destructor releases just what was
    // reached. The struct owns its pointers and must not be copied, or they would be freed twice.
    htsFile* file = nullptr;
    bcf_hdr_t* header = nullptr;
    bcf1_t* record = nullptr;
    // Grown by htslib with realloc, hence released with free; gtSize is its capacity in values and
    // must travel with it from call to call.
    int32_t* gt = nullptr;
    int gtSize = 0;
    ~HtsHandles() {
        std::free(gt);
        if (record != nullptr) bcf_destroy(record);
        if (header != nullptr) bcf_hdr_destroy(header);
        if (file != nullptr) hts_close(file);
    }
};

// An hFILE over a copy of the bytes (htslib takes the buffer and frees it).
hFILE* memoryStream(const unsigned char* bytes, std::size_t size) {
    // At least one byte is asked for, because malloc(0) may return null, which would be taken for
    // a lack of memory.
    char* copy = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    if (copy == nullptr) runtimeError(RunError::heapOverflow, "no memory for the VCF file");
    if (size > 0) std::memcpy(copy, bytes, size);
    hFILE* h = hopen("mem:", "r:", copy, size);
    // The buffer passes to htslib only when the open succeeds; until then it is ours to free.
    if (h == nullptr) std::free(copy);
    return h;
}

// Reads up to `want` bytes of the stream of `bytes` (inflated where it is gzip or BGZF) into
// `out` when it is not null, and returns how many the stream gave.
uint64_t streamBytes(const unsigned char* bytes, std::size_t size, uint64_t want, unsigned char* out) {
    hFILE* h = memoryStream(bytes, size);
    if (h == nullptr) return 0;
    BGZF* z = bgzf_hopen(h, "r");
    if (z == nullptr) {
        // A failed bgzf_hopen leaves the stream with the caller; after a successful one,
        // bgzf_close closes both.
        if (hclose(h) != 0) {}
        return 0;
    }
    // Scratch space for counting only; its 64 KiB match the largest request below, so a read
    // cannot overrun it.
    std::vector<unsigned char> chunk(out == nullptr ? std::size_t{1} << 16 : 0);
    uint64_t got = 0;
    while (got < want) {
        const std::size_t ask = static_cast<std::size_t>(std::min<uint64_t>(want - got, std::size_t{1} << 16));
        const ssize_t n = bgzf_read(z, out != nullptr ? out + got : chunk.data(), ask);
        // Zero is the end of the stream and a negative value an error; both end the count, so a
        // damaged stream counts as far as it could be inflated.
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
    }
    if (bgzf_close(z) != 0) {}
    return got;
}

// The length of header text a BCF stream claims: the 32-bit little-endian word after its five
// bytes of magic.
uint64_t claimedHeaderLength(const unsigned char* head) {
    // Each byte is widened before its shift, so that a high top byte cannot reach a sign bit.
    // Bytes 10 02 00 00 (hex) give 16 + 512 = 528.
    return static_cast<uint64_t>(head[5]) | static_cast<uint64_t>(head[6]) << 8 | static_cast<uint64_t>(head[7]) << 16 |
           static_cast<uint64_t>(head[8]) << 24;
}

// Serves one read: the result is moved out of it at the end. The input and the summary are held by
// reference and must outlive it.
class VcfReader {
public:
    VcfReader(const ReaderInput& in, InputSummary& summary) : in_(in), summary_(summary) {}
    DataSet read();

private:
    [[noreturn]] void refuse(const std::string& what) const {
        refuseRun(in_.name + ": " + what + (in_.refusalHint.empty() ? "" : " " + in_.refusalHint));
    }
    std::string where() const {
        std::string w = "record " + std::to_string(records_);
        if (plainText_) w = "line " + std::to_string(headerLines_ + records_) + ", " + w;
        return locusName_.empty() ? w : w + " (" + locusName_ + ")";
    }
    void readHeader();
    void checkClaimedHeader() const;
    void readRecord();

    const ReaderInput& in_;
    InputSummary& summary_;
    HtsHandles h_;
    // True only when the raw bytes begin as VCF text; for compressed or binary input no line
    // numbers are given.
    bool plainText_ = false;
    long headerLines_ = 0;
    long records_ = 0;
    std::string locusName_;
    int samples_ = 0;
    DataSet data_;
    // Per allele of the record: its label, and its index among the labels of the locus.
    std::vector<std::string> labels_;
    // Codes start at 1; 0 marks an allele that no complete genotype of the record holds.
    std::vector<int> labelOf_;
    std::vector<char> seen_;
    // Once a record's calls are stored, both indices of a pair are -1 or neither is; the coding
    // step relies on this and tests only the first.
    std::vector<std::pair<int32_t, int32_t>> calls_;  // per sample: allele indices (-1 missing)
    int64_t skipped_ = 0, merged_ = 0, halfMissing_ = 0;
    std::string firstHalfMissingWhere_;
};

// htslib allocates the header text a BCF file claims before reading it: a claim beyond what the
// file holds is refused here, without that allocation.  A compressed stream is inflated to count
// only where the claim is beyond what a header of that file could plausibly take.
void VcfReader::checkClaimedHeader() const {
    unsigned char head[9];
    // Nine bytes are wanted, so a prefix of at most 1 MiB is copied instead of the whole file.
    const std::size_t prefix = std::min<std::size_t>(in_.size, std::size_t{1} << 20);
    if (streamBytes(in_.bytes, prefix, sizeof head, head) < sizeof head) return;  // htslib says what is wrong
    const uint64_t claimed = claimedHeaderLength(head);
    const bool compressed = hts_get_format(h_.file)->compression != no_compression;
    const uint64_t size = in_.size;
    // A compressed file of 1000 bytes may claim up to 16 * 1000 + 65536 = 81536 bytes before it is
    // inflated to count. An uncompressed one of 109 bytes may claim 100, what is left after the
    // nine bytes; the subtraction cannot wrap, since those nine were read.
    const bool beyond =
        compressed ? claimed > 16 * size + (1 << 16) &&
                         streamBytes(in_.bytes, in_.size, sizeof head + claimed, nullptr) < sizeof head + claimed
                   : claimed > size - sizeof head;
    if (beyond)
        refuse("the BCF header claims " + std::to_string(claimed) +
               " bytes of text, more than the file holds; the file is cut short or damaged: write it again");
}

void VcfReader::readHeader() {
    // Silences htslib for the whole process; problems are reported through refuse instead.
    hts_set_log_level(HTS_LOG_OFF);
    plainText_ = in_.size >= kVcfMagic.size() && std::memcmp(in_.bytes, kVcfMagic.data(), kVcfMagic.size()) == 0;
    if (plainText_) {
        TextLines lines(in_.bytes, in_.size);
        std::string_view line;
        while (lines.next(line) && !line.empty() && line[0] == '#') headerLines_ = lines.number();
    }
    hFILE* stream = memoryStream(in_.bytes, in_.size);
    // On success the file handle owns the stream; on failure the stream is still ours and is
    // closed below.
    if (stream != nullptr) h_.file = hts_hopen(stream, in_.name.c_str(), "r");
    if (h_.file == nullptr) {
        if (stream != nullptr)
            if (hclose(stream) != 0) {}
        refuse("htslib cannot read this file as VCF or BCF; check that it is a whole VCF file, plain or bgzipped");
    }
    const htsExactFormat format = hts_get_format(h_.file)->format;
    if (format != vcf && format != bcf) refuse("this is not a VCF or BCF file");
    // Must come after the open, which supplies the compression, and before bcf_hdr_read, which
    // makes the allocation.
    if (format == bcf) checkClaimedHeader();
    h_.header = bcf_hdr_read(h_.file);
    if (h_.header == nullptr)
        refuse("the VCF header cannot be read; it begins with ##fileformat=VCF and ends with the #CHROM line");
    samples_ = bcf_hdr_nsamples(h_.header);
    // Besides being useless here, a count of zero would be a divisor in readRecord.
    if (samples_ == 0) refuse("the VCF file has no samples; genotypes of samples (a FORMAT column and GT) are needed");
    // FILTER, INFO and FORMAT share one dictionary, so finding the name GT is not enough: it must
    // be declared as FORMAT. The test for a negative id comes first because the id is then used as
    // an index.
    if (bcf_hdr_id2int(h_.header, BCF_DT_ID, "GT") < 0 ||
        !bcf_hdr_idinfo_exists(h_.header, BCF_HL_FMT, bcf_hdr_id2int(h_.header, BCF_DT_ID, "GT")))
        refuse("the VCF header declares no GT (##FORMAT=<ID=GT,...>); genotypes are read from GT");
    data_.individualNames.reserve(static_cast<std::size_t>(samples_));
    for (int s = 0; s < samples_; ++s) {
        const std::string name = h_.header->samples[s];
        const std::string what = "sample " + std::to_string(s + 1) + " " + quoted(name);
        if (name.find('\t') != std::string::npos) refuse(what + " holds a tab; rename it");
        if (readAsMissingValue(name)) refuse(what + " has a name that R and pandas read as a missing value; rename it");
        data_.individualNames.push_back(name);
    }
    // Sized once; each record that is not skipped overwrites all the entries.
    calls_.resize(static_cast<std::size_t>(samples_));
    h_.record = bcf_init();
}

void VcfReader::readRecord() {
    bcf1_t* r = h_.record;
    // bcf_read leaves the fields packed. This decodes ID, alleles and FILTER, which are read
    // below; bcf_get_genotypes unpacks GT itself.
    bcf_unpack(r, BCF_UN_STR | BCF_UN_FLT);
    const char* chrom = bcf_seqname(h_.header, r);
    const std::string chromosome = chrom != nullptr ? chrom : "";
    // htslib counts positions from 0 and VCF from 1: a pos of 99 is written as 100.
    const std::string position = std::to_string(r->pos + 1);
    const char* id = r->d.id;
    // A record without an ID is named by its place, such as chr1:100.
    locusName_ = id != nullptr && std::strcmp(id, ".") != 0 && id[0] != '\0' ? id : chromosome + ":" + position;
    // A FILTER of "." gives n_flt 0 and passes. The test precedes the genotype checks, so a
    // filtered record is never refused for its GT, yet it stays in records_ and later line numbers
    // remain right.
    if (!in_.options.allRecords && r->d.n_flt > 0 && bcf_has_filter(h_.header, r, const_cast<char*>("PASS")) != 1) {
        ++skipped_;
        return;
    }
    const int n = bcf_get_genotypes(h_.header, r, &h_.gt, &h_.gtSize);
    if (n <= 0) refuse(where() + ": the record has no GT; every record needs a genotype per sample");
    // htslib pads each sample to the longest call of the record: 20 values for 10 samples make 2
    // per sample, and a shorter call ends in bcf_int32_vector_end.
    const int perSample = n / samples_;
    // The labels of the record's alleles.
    const std::size_t alleles = r->n_allele;
    labels_.assign(alleles, std::string());
    for (std::size_t a = 0; a < alleles; ++a) {
        const char* seq = r->d.allele[a];
        // In sequence mode the allele text itself is the label, symbolic alleles included, so the
        // check for a missing length does not concern them.
        if (in_.options.vcfSequence) {
            labels_[a] = seq;
            continue;
        }
        if (seq[0] == '<' || std::strcmp(seq, "*") == 0 || std::strchr(seq, '[') != nullptr ||
            std::strchr(seq, ']') != nullptr)
            labels_[a] = "";  // no length: refused if a genotype holds it
        else
            labels_[a] = std::to_string(std::strlen(seq));
    }
    for (int s = 0; s < samples_; ++s) {
        const int32_t* g = h_.gt + static_cast<std::ptrdiff_t>(s) * perSample;
        auto sampleText = [&] {
            return where() + ", sample " + quoted(data_.individualNames[static_cast<std::size_t>(s)]);
        };
        // "." alone in a diploid file is a missing call.
        const bool lone = perSample < 2 || g[1] == bcf_int32_vector_end;
        if (lone && bcf_gt_is_missing(g[0])) {
            calls_[static_cast<std::size_t>(s)] = {-1, -1};
            continue;
        }
        if (lone) refuse(sampleText() + ": a haploid call; diploid genotypes (GT of two alleles) are read");
        // Padding only follows the alleles, so looking at the third value is enough for any higher
        // ploidy.
        if (perSample > 2 && g[2] != bcf_int32_vector_end)
            refuse(sampleText() + ": a call of more than two alleles; diploid genotypes are read");
        int32_t pair[2];
        for (int k = 0; k < 2; ++k) {
            // A value holds the allele index plus one, shifted left over a phase bit: 4 is allele
            // 1 unphased and 5 the same allele phased. Phase is dropped, so 0|1 and 0/1 read
            // alike.
            pair[k] = bcf_gt_is_missing(g[k]) ? -1 : bcf_gt_allele(g[k]);
            // Must precede the label lookup, which uses the index unchecked.
            if (pair[k] >= static_cast<int32_t>(alleles))
                refuse(sampleText() + ": the allele index " + std::to_string(pair[k]) + " is beyond the record's " +
                       std::to_string(alleles) + " alleles");
            if (pair[k] >= 0 && labels_[static_cast<std::size_t>(pair[k])].empty())
                refuse(sampleText() + ": the allele " + quoted(r->d.allele[pair[k]]) +
                       " has no length in bases; read such records with --vcf-alleles sequence");
        }
        // A call such as 0/. becomes wholly missing and is counted; ./. is not counted. Its
        // present allele has already passed the checks above, and is not marked as seen below.
        if ((pair[0] < 0) != (pair[1] < 0)) {
            if (halfMissing_++ == 0) firstHalfMissingWhere_ = sampleText();
            pair[0] = pair[1] = -1;
        }
        calls_[static_cast<std::size_t>(s)] = {pair[0], pair[1]};
    }
    // Codes 1..k for the labels that typed genotypes hold, ascending by length, then sequence.
    seen_.assign(alleles, 0);
    for (const auto& c : calls_)
        if (c.first >= 0) seen_[static_cast<std::size_t>(c.first)] = seen_[static_cast<std::size_t>(c.second)] = 1;
    // With alleles CA, CACA and GAGA all typed, the lengths give the labels 2, 4, 4. Three are
    // used and two are distinct, so merged_ grows by 1 and the codes are 1, 2, 2.
    std::vector<std::string> distinct;
    for (std::size_t a = 0; a < alleles; ++a)
        if (seen_[a]) distinct.push_back(labels_[a]);
    const std::size_t used = distinct.size();
    auto byLength = [](const std::string& x, const std::string& y) {
        // Comparing string size first puts the label 9 before 10, so length labels sort as numbers
        // do.
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    };
    std::sort(distinct.begin(), distinct.end(), byLength);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    merged_ += static_cast<int64_t>(used - distinct.size());
    // Checked before the codes are narrowed to AlleleCode.
    if (distinct.size() > static_cast<std::size_t>(kMaxAlleleCode))
        refuse(where() + ": more than " + std::to_string(kMaxAlleleCode) + " alleles");
    labelOf_.assign(alleles, 0);
    for (std::size_t a = 0; a < alleles; ++a)
        if (seen_[a])
            labelOf_[a] = static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), labels_[a], byLength) -
                                           distinct.begin()) +
                          1;
    // A record whose calls are all missing still becomes a locus, with no labels and an allele
    // count of 0.
    Locus& locus = data_.loci.emplace_back();
    locus.name = locusName_;
    locus.alleleCount = static_cast<int32_t>(distinct.size());
    locus.labels = std::move(distinct);
    // Counts stored loci from 0; skipped records take no index.
    locus.sourceIndex = static_cast<int32_t>(data_.loci.size() - 1);
    locus.line = plainText_ ? headerLines_ + records_ : 0;
    locus.chromosome = chromosome;
    locus.position = position;
    locus.positionValue = static_cast<double>(r->pos + 1);
    // Adds one genotype per sample in header order, so sample s of locus l is at l * samples_ + s.
    // Alleles merged by length share a code, so a call of two of them becomes homozygous.
    for (const auto& c : calls_)
        data_.genotypes.push_back(
            c.first < 0 ? Genotype{}
                        : Genotype{static_cast<AlleleCode>(labelOf_[static_cast<std::size_t>(c.first)]),
                                   static_cast<AlleleCode>(labelOf_[static_cast<std::size_t>(c.second)])});
}

DataSet VcfReader::read() {
    readHeader();
    for (;;) {
        const int status = bcf_read(h_.file, h_.header, h_.record);
        // -1 is the regular end of the file; lower values are read errors.
        if (status == -1) break;
        // Counting and clearing come before the error test, so that a refusal names the failing
        // record and not the locus of the one before.
        ++records_;
        locusName_.clear();
        // htslib can return a record and still flag a problem in errcode, so both are tested.
        if (status < -1 || h_.record->errcode != 0)
            refuse(where() +
                   ": htslib cannot read this record; check its columns (tab-separated, GT values such "
                   "as 0/1)");
        readRecord();
    }
    // readRecord skips, refuses or stores, so records without any locus mean that all were
    // skipped.
    if (data_.loci.empty())
        refuse(records_ == 0 ? "the VCF file has no records"
                             : "every record's FILTER is neither PASS nor '.'; read them with --all-records");
    data_.individualCount = samples_;
    // The samples form a single population here.
    Population all;
    all.name = "all";
    all.firstIndividual = 0;
    all.individualCount = samples_;
    all.declaredSize = samples_;
    all.sourceIndex = 0;
    data_.populations.push_back(std::move(all));
    // The genotypes were stored record by record, which is locus by locus.
    if (skipped_ > 0)
        summary_.notes.push_back(std::to_string(skipped_) + (skipped_ == 1 ? " record" : " records") +
                                 " whose FILTER is neither PASS nor '.' " + (skipped_ == 1 ? "is" : "are") +
                                 " skipped (--all-records reads them)");
    if (merged_ > 0)
        summary_.notes.push_back(std::to_string(merged_) + (merged_ == 1 ? " allele" : " alleles") +
                                 " of a length that another allele of the record has " + (merged_ == 1 ? "is" : "are") +
                                 " merged with it (--vcf-alleles sequence keeps them apart)");
    if (halfMissing_ > 0)
        summary_.notes.push_back(std::to_string(halfMissing_) + (halfMissing_ == 1 ? " call" : " calls") +
                                 " with one allele missing (the first at " + firstHalfMissingWhere_ + ") " +
                                 (halfMissing_ == 1 ? "is" : "are") + " counted as missing");
    // A member is not moved implicitly on return; without std::move the whole data set would be
    // copied.
    return std::move(data_);
}

DataSet readVcf(const ReaderInput& in, InputSummary& summary) {
    VcfReader reader(in, summary);
    return reader.read();
}

// The first bytes of a gzip stream inflated, enough to see a VCF or BCF signature.
bool compressedVcf(const unsigned char* bytes, std::size_t size) {
    hts_set_log_level(HTS_LOG_OFF);
    // A prefix of at most 1 MiB is enough for the signature and spares a copy of a large file.
    hFILE* h = memoryStream(bytes, std::min<std::size_t>(size, 1 << 20));
    if (h == nullptr) return false;
    htsFormat format;
    // No file name is passed, so the content alone decides.
    const bool vcfLike = hts_detect_format2(h, nullptr, &format) == 0 && (format.format == vcf || format.format == bcf);
    if (hclose(h) != 0) {}
    return vcfLike;
}

}  // namespace

bool looksLikeVcf(const unsigned char* bytes, std::size_t size) {
    if (size >= kVcfMagic.size() && std::memcmp(bytes, kVcfMagic.data(), kVcfMagic.size()) == 0) return true;
    if (size >= 4 && std::memcmp(bytes, "BCF\2", 4) == 0) return true;
    // The two bytes mark gzip, which BGZF shares; the costlier look inside is taken only after the
    // plain signatures have failed.
    if (size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) return compressedVcf(bytes, size);
    return false;
}

// A const object at namespace scope has internal linkage by default; this declaration makes it
// visible to other translation units.
extern const FormatReader kVcfReader;
const FormatReader kVcfReader{"vcf", "VCF", looksLikeVcf, true, readVcf, true};
