#include "formats/ownformat.h"

#include <algorithm>
#include <string>
#include <vector>

#include "textio/tokens.h"

namespace {

// The header is read item by item, but must also hold exactly one item per line, as its layout
// says.  A header item that breaks the layout, or lies beyond the limits, ends the run before
// anything is stored or any output file exists.

[[noreturn]] void refuseHeader(const TextFile& f, long line, const std::string& what) {
    refuseRun(displayName(f) + ": line " + std::to_string(line) + ": " + what);
}

// Passes over blanks and line ends exactly as the integer read does, and tells whether a token
// follows; f.line is then the line of that token.
bool skipToToken(TextFile& f) {
    for (;;) {
        bool blankRest = lineRestIsBlank(f);
        if (!blankRest) return true;
        bool ended = atEnd(f);
        if (ended) return false;
        skipLine(f);
    }
}

// Reads one header integer that must stand on `expectedLine`.  A file that ends before it gives 0,
// or is refused when the limits ask for a complete header.
// `layout` says how the line should look.
int32_t readHeaderInt(TextFile& f, const OwnFormatLimits& limits, long expectedLine, const std::string& item,
                      const std::string& layout = "the header holds one item per line, with no blank or extra lines") {
    if (!skipToToken(f)) {
        if (limits.completeHeader)
            refuseHeader(f, expectedLine,
                         "the file ends before " + item + "; the header holds 1 + 2 x populations + loci lines");
        return 0;
    }
    if (f.line != expectedLine)
        refuseHeader(f, expectedLine,
                     item + " is missing from this line (the next value stands on line " + std::to_string(f.line) +
                         "); " + layout);
    int32_t v = readInt(f);
    return v;
}

void checkCount(const TextFile& f, const OwnFormatLimits& limits, long line, const std::string& item, int32_t v) {
    if (limits.sixteenBitCounts && (v < -32768 || v > 32767))
        refuseHeader(f, line, item + " is " + std::to_string(v) + ", outside -32768..32767");
}

// One genotype value; a value outside 1..k (the locus's allele count) is missing.
int32_t readGenotypeValue(TextFile& f) {
    int32_t v = readInt(f);
    return v;
}

bool inputEnded(TextFile& f) {
    bool ended = atEnd(f);
    return ended;
}

// Line 1: the numbers of populations and loci, each within the limits.
struct Counts {
    int32_t pops = 0;
    int32_t loci = 0;
};

int32_t readCount(TextFile& f, const OwnFormatLimits& limits, const std::string& item, const char* noun, int32_t most) {
    int32_t v = readHeaderInt(f, limits, 1, item);
    checkCount(f, limits, 1, item, v);
    if (v < 0) refuseHeader(f, 1, std::to_string(v) + " " + noun + "; the number cannot be negative");
    if (v > most)
        refuseHeader(f, 1, std::to_string(v) + " " + noun + "; at most " + std::to_string(most) + " are supported");
    return v;
}

Counts readCounts(TextFile& f, const OwnFormatLimits& limits) {
    Counts c;
    c.pops = readCount(f, limits, "the number of populations", "populations", limits.maxPops);
    c.loci = readCount(f, limits, "the number of loci", "loci", limits.maxLoci);
    // Without loci every record is empty, and the sample sizes alone would decide how many
    // individuals are stored: the command-line modes have nothing to analyse in such a file.
    if (limits.completeRecords && c.loci == 0)
        refuseHeader(f, 1, "no loci; the file declares 0 loci, and there is nothing to analyse without them");
    skipLine(f);
    return c;
}

// Per population a name line and a sample-size line, sized as the items are read: the declared
// counts are not trusted with memory.
struct PopulationHeaders {
    std::vector<std::string> names;
    std::vector<int32_t> sizes;
};

PopulationHeaders readPopulationHeaders(TextFile& f, const OwnFormatLimits& limits, int32_t pops) {
    PopulationHeaders h;
    for (int32_t p = 1; p <= pops; ++p) {
        h.names.push_back(readString(f, static_cast<int>(kOwnPopNameWidth)));
        skipLine(f);
        long line = 2L * p + 1;
        std::string item = "the sample size of population " + std::to_string(p);
        int32_t n = readHeaderInt(f, limits, line, item);
        checkCount(f, limits, line, item, n);
        // A negative size would read no record and leave this population's records to the next.
        if (n < 0)
            refuseHeader(f, line,
                         "sample size " + std::to_string(n) + " of population " + std::to_string(p) + " is negative");
        h.sizes.push_back(n);
        skipLine(f);
    }
    return h;
}

// Per locus a line with its name and its number of alleles.
std::vector<Locus> readLocusLines(TextFile& f, const OwnFormatLimits& limits, const Counts& counts) {
    std::vector<Locus> loci;
    for (int32_t l = 1; l <= counts.loci; ++l) {
        long line = 2L * counts.pops + 1 + l;
        Locus& locus = loci.emplace_back();
        locus.name = readString(f, static_cast<int>(kOwnLocusNameWidth));
        locus.line = line;
        std::string item = "the number of alleles of locus " + std::to_string(l);
        int32_t n = readHeaderInt(f, limits, line, item,
                                  "a locus line holds the name in columns 1 to 5, then the number of alleles");
        checkCount(f, limits, line, item, n);
        if (n > limits.maxAlleles)
            refuseHeader(f, line,
                         "locus " + std::to_string(l) + " declares " + std::to_string(n) + " alleles; at most " +
                             std::to_string(limits.maxAlleles) + " are supported");
        // A declared count below 1 makes every value of the locus missing.
        locus.alleleCount = n < 0 ? 0 : n;
        skipLine(f);
    }
    return loci;
}

// The records, population by population.  Once the input has ended, every further record would
// read as zeros, a missing genotype at every locus: such individuals are not stored, or, when the
// limits ask for complete records, the file is refused at its end.
class RecordReader {
public:
    RecordReader(TextFile& f, const OwnFormatLimits& limits, const Counts& counts, const PopulationHeaders& headers,
                 DataSetBuilder& builder)
        : f_(f),
          counts_(counts),
          headers_(headers),
          builder_(builder),
          checkEnd_(limits.completeRecords && counts.loci > 0),
          lastLine_(2L * counts.pops + 1 + counts.loci),
          record_(static_cast<std::size_t>(counts.loci)),
          values_(2 * static_cast<std::size_t>(counts.loci)) {}

    void readAll() {
        bool ended = false;
        for (int32_t p = 1; p <= counts_.pops; ++p) {
            const std::size_t at = static_cast<std::size_t>(p - 1);
            builder_.beginPopulation(headers_.names[at], headers_.sizes[at]);
            builder_.currentPopulation().line = 2L * p;
            for (int32_t t = 1; t <= headers_.sizes[at] && !ended; ++t) {
                if (!checkEnd_ && inputEnded(f_)) {
                    ended = true;
                    break;
                }
                readIndividual(p, t);
            }
        }
    }

    // What follows the last declared individual would belong to no population: a sample size
    // that is too small, most likely.
    void refuseTrailingData() {
        if (!checkEnd_ || !skipToToken(f_)) return;
        const int32_t pops = counts_.pops;
        std::string lines;
        for (int32_t p = 1; p <= pops && p <= 6; ++p)
            lines += (p == 1                ? ""
                      : p == pops || p == 6 ? " and "
                                            : ", ") +
                     (p == 6 && pops > 6 ? std::string("...") : std::to_string(2L * p + 1));
        refuseRun(displayName(f_) + ": line " + std::to_string(f_.line) +
                  ": data after the last declared individual; " +
                  (pops == 0 ? std::string("check the number of populations on line 1")
                             : "check the sample size" + std::string(pops == 1 ? " on line " : "s on lines ") + lines));
    }

private:
    void readIndividual(int32_t p, int32_t t) {
        const std::vector<Locus>& declared = builder_.dataSet().loci;
        const int32_t count = 2 * counts_.loci;
        int32_t* values = values_.data();
        for (int32_t k = plainValues(values, count); k < count; k += plainValues(values + k + 1, count - k - 1) + 1)
            values[k] = value(p, t, k);
        for (int32_t l = 0; l < counts_.loci; ++l) {
            const int32_t a = values[2 * l];
            const int32_t b = values[2 * l + 1];
            const int32_t k = declared[static_cast<std::size_t>(l)].alleleCount;
            const bool typed = a >= 1 && a <= k && b >= 1 && b <= k;
            record_[static_cast<std::size_t>(l)] =
                typed ? Genotype{static_cast<AlleleCode>(a), static_cast<AlleleCode>(b)} : Genotype{};
        }
        builder_.addIndividual(record_.data());
        // A further value on the record's line would be read as the start of the next record,
        // shifting every record after it.
        long line = f_.line;
        bool blankRest = lineRestIsBlank(f_);
        if (!blankRest)
            refuseRun(displayName(f_) + ": line " + std::to_string(line) + ": a further value follows the " +
                      std::to_string(2 * counts_.loci) + " values of individual " + std::to_string(t) +
                      " of population " + std::to_string(p) + "; each record must end its line");
    }

    // One value of individual t of population p; `index` counts its values from 0.
    int32_t value(int32_t p, int32_t t, int32_t index) {
        if (checkEnd_ && !skipToToken(f_)) {
            const int32_t n = headers_.sizes[static_cast<std::size_t>(p - 1)];
            if (index == 0)
                refuseHeader(f_, lastLine_,
                             "the file ends after " + std::to_string(t - 1) + " of the " + std::to_string(n) +
                                 " individuals declared for " + population(p) +
                                 "; add the missing records or correct the sample size");
            refuseHeader(f_, lastLine_,
                         "the file ends inside individual " + std::to_string(t) + " of " + population(p) + ", after " +
                             std::to_string(index) + " of its " + std::to_string(2 * counts_.loci) +
                             " values (two per locus); complete the record");
        }
        const int32_t v = readGenotypeValue(f_);
        lastLine_ = f_.line;
        return v;
    }

    // Reads up to `count` values of the common form straight from the buffer into `out`, and
    // returns how many: each is blanks and line ends, then one to nine digits ended by a blank,
    // all within the bytes at hand.  Passing the blanks and taking the digits is what the token
    // read does byte by byte, lines counted alike.  The first value of any other form (a sign, a
    // long or malformed token, the end of the bytes at hand, byte 26) is left, with f_ just
    // before it, to the token read.
    int32_t plainValues(int32_t* out, int32_t count) {
        if (f_.mode != TextFile::Mode::reading) return 0;
        const unsigned char* b = f_.buffer.data();
        const std::size_t fill = f_.fill;
        std::size_t pos = f_.pos;
        long line = f_.line;
        bool lastWasCR = f_.lastWasCR;
        int32_t read = 0;
        for (; read < count; ++read) {
            // Most values are one digit after one space.
            if (pos + 2 < fill && b[pos] == ' ' && b[pos + 1] - unsigned{'0'} < 10 && b[pos + 2] <= 32) {
                out[read] = b[pos + 1] - '0';
                pos += 2;
                lastWasCR = false;
                continue;
            }
            std::size_t at = pos;
            long lineAt = line;
            bool crAt = lastWasCR;
            for (; at < fill && b[at] <= 32 && b[at] != 26; ++at) {
                if (b[at] == '\r') {
                    ++lineAt;
                    crAt = true;
                } else {
                    if (b[at] == '\n' && !crAt) ++lineAt;
                    crAt = false;
                }
            }
            const std::size_t start = at;
            int32_t value = 0;
            for (; at < fill && at - start < 9 && b[at] >= '0' && b[at] <= '9'; ++at)
                value = value * 10 + (b[at] - '0');
            if (at == start || at >= fill || b[at] > 32) break;
            out[read] = value;
            pos = at;
            line = lineAt;
            lastWasCR = false;  // a digit was the last byte
        }
        if (read > 0) {
            f_.pos = pos;
            f_.line = line;
            f_.lastWasCR = lastWasCR;
            lastLine_ = line;
        }
        return read;
    }

    // "population x (line 3)": the name and its sample-size line, for a file that ends early.
    std::string population(int32_t p) const {
        std::string name = headers_.names[static_cast<std::size_t>(p - 1)];
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.pop_back();
        return "population " + (name.empty() ? std::to_string(p) : name) + " (line " + std::to_string(2L * p + 1) + ")";
    }

    TextFile& f_;
    const Counts& counts_;
    const PopulationHeaders& headers_;
    DataSetBuilder& builder_;
    const bool checkEnd_;
    long lastLine_;  // the line of the last item read
    std::vector<Genotype> record_;
    std::vector<int32_t> values_;  // the values of the record being read
};

}  // namespace

DataSet readOwnFormat(TextFile& f, const OwnFormatLimits& limits) {
    const Counts counts = readCounts(f, limits);
    const PopulationHeaders headers = readPopulationHeaders(f, limits, counts.pops);
    DataSetBuilder builder;
    builder.setLoci(readLocusLines(f, limits, counts));
    // Room for the declared individuals, or for as many as the bytes at hand can hold (two values
    // of at least two bytes per locus) when the sample sizes claim more.
    if (counts.loci > 0) {
        std::size_t declared = 0;
        for (int32_t size : headers.sizes) declared += size > 0 ? static_cast<std::size_t>(size) : 0;
        const std::size_t fit = (f.fill - f.pos) / (4 * static_cast<std::size_t>(counts.loci)) + 1;
        builder.reserve(std::min(declared, fit));
    }
    RecordReader records(f, limits, counts, headers, builder);
    records.readAll();
    records.refuseTrailingData();
    return builder.finish();
}
