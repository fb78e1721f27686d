#include "formats/ownformat.h"

#include <string>
#include <vector>

#include "textio/tokens.h"

namespace {

constexpr int kPopNameLength = 10;
constexpr int kLocusNameLength = 5;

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

}  // namespace

DataSet readOwnFormat(TextFile& f, const OwnFormatLimits& limits) {
    DataSetBuilder builder;

    int32_t pops = readHeaderInt(f, limits, 1, "the number of populations");
    checkCount(f, limits, 1, "the number of populations", pops);
    if (pops < 0) refuseHeader(f, 1, std::to_string(pops) + " populations; the number cannot be negative");
    if (pops > limits.maxPops)
        refuseHeader(
            f, 1, std::to_string(pops) + " populations; at most " + std::to_string(limits.maxPops) + " are supported");
    int32_t lociCount = readHeaderInt(f, limits, 1, "the number of loci");
    checkCount(f, limits, 1, "the number of loci", lociCount);
    if (lociCount < 0) refuseHeader(f, 1, std::to_string(lociCount) + " loci; the number cannot be negative");
    if (lociCount > limits.maxLoci)
        refuseHeader(f, 1,
                     std::to_string(lociCount) + " loci; at most " + std::to_string(limits.maxLoci) + " are supported");
    // Without loci every record is empty, and the sample sizes alone would decide how many
    // individuals are stored: the command-line modes have nothing to analyse in such a file.
    if (limits.completeRecords && lociCount == 0)
        refuseHeader(f, 1, "no loci; the file declares 0 loci, and there is nothing to analyse without them");
    skipLine(f);

    // Sized as the items are read: the declared counts are not trusted with memory.
    std::vector<std::string> names;
    std::vector<int32_t> sizes;
    for (int32_t p = 1; p <= pops; ++p) {
        names.push_back(readString(f, kPopNameLength));
        skipLine(f);
        long line = 2L * p + 1;
        std::string item = "the sample size of population " + std::to_string(p);
        int32_t n = readHeaderInt(f, limits, line, item);
        checkCount(f, limits, line, item, n);
        // A negative size would read no record and leave this population's records to the next.
        if (n < 0)
            refuseHeader(f, line,
                         "sample size " + std::to_string(n) + " of population " + std::to_string(p) + " is negative");
        sizes.push_back(n);
        skipLine(f);
    }

    std::vector<Locus> loci;
    for (int32_t l = 1; l <= lociCount; ++l) {
        long line = 2L * pops + 1 + l;
        Locus& locus = loci.emplace_back();
        locus.name = readString(f, kLocusNameLength);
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
    builder.setLoci(std::move(loci));
    const std::vector<Locus>& declared = builder.dataSet().loci;

    // The records, population by population.  Once the input has ended, every further record
    // would read as zeros, a missing genotype at every locus: such individuals are not stored,
    // or, when the limits ask for complete records, the file is refused at its end.
    std::vector<Genotype> record(static_cast<std::size_t>(lociCount));
    const bool checkEnd = limits.completeRecords && lociCount > 0;
    long lastLine = 2L * pops + 1 + lociCount;  // the line of the last item read
    bool ended = false;
    for (int32_t p = 1; p <= pops; ++p) {
        builder.beginPopulation(names[static_cast<std::size_t>(p - 1)], sizes[static_cast<std::size_t>(p - 1)]);
        builder.currentPopulation().line = 2L * p;
        const int32_t n = sizes[static_cast<std::size_t>(p - 1)];
        // "population x (line 3)": the name and its sample-size line, for a file that ends early.
        auto population = [&] {
            std::string name = names[static_cast<std::size_t>(p - 1)];
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.pop_back();
            return "population " + (name.empty() ? std::to_string(p) : name) + " (line " + std::to_string(2L * p + 1) +
                   ")";
        };
        // One value of individual t; `index` counts its values from 0.
        auto value = [&](int32_t t, int32_t index) {
            if (checkEnd && !skipToToken(f)) {
                if (index == 0)
                    refuseHeader(f, lastLine,
                                 "the file ends after " + std::to_string(t - 1) + " of the " + std::to_string(n) +
                                     " individuals declared for " + population() +
                                     "; add the missing records or correct the sample size");
                refuseHeader(f, lastLine,
                             "the file ends inside individual " + std::to_string(t) + " of " + population() +
                                 ", after " + std::to_string(index) + " of its " + std::to_string(2 * lociCount) +
                                 " values (two per locus); complete the record");
            }
            const int32_t v = readGenotypeValue(f);
            lastLine = f.line;
            return v;
        };
        for (int32_t t = 1; t <= n && !ended; ++t) {
            if (!checkEnd && inputEnded(f)) {
                ended = true;
                break;
            }
            for (int32_t l = 0; l < lociCount; ++l) {
                const int32_t a = value(t, 2 * l);
                const int32_t b = value(t, 2 * l + 1);
                const int32_t k = declared[static_cast<std::size_t>(l)].alleleCount;
                const bool typed = a >= 1 && a <= k && b >= 1 && b <= k;
                record[static_cast<std::size_t>(l)] =
                    typed ? Genotype{static_cast<AlleleCode>(a), static_cast<AlleleCode>(b)} : Genotype{};
            }
            builder.addIndividual(record.data());
            // A further value on the record's line would be read as the start of the next record,
            // shifting every record after it.
            long line = f.line;
            bool blankRest = lineRestIsBlank(f);
            if (!blankRest)
                refuseRun(displayName(f) + ": line " + std::to_string(line) + ": a further value follows the " +
                          std::to_string(2 * lociCount) + " values of individual " + std::to_string(t) +
                          " of population " + std::to_string(p) + "; each record must end its line");
        }
    }
    // What follows the last declared individual would belong to no population: a sample size
    // that is too small, most likely.
    if (checkEnd && skipToToken(f)) {
        std::string lines;
        for (int32_t p = 1; p <= pops && p <= 6; ++p)
            lines += (p == 1                ? ""
                      : p == pops || p == 6 ? " and "
                                            : ", ") +
                     (p == 6 && pops > 6 ? std::string("...") : std::to_string(2L * p + 1));
        refuseRun(displayName(f) + ": line " + std::to_string(f.line) + ": data after the last declared individual; " +
                  (pops == 0 ? std::string("check the number of populations on line 1")
                             : "check the sample size" + std::string(pops == 1 ? " on line " : "s on lines ") + lines));
    }
    return builder.finish();
}
