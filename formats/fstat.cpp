/*
 * Turns the bytes of an FSTAT file into a data set in one pass over the lines, after a look ahead
 * that settles how wide the alleles are. read() fixes the order: the first line gives the counts
 * that bound what follows, the locus names size the per-locus state, and the individuals' lines
 * are then parsed into flat rows. build() runs last, because populations may be mixed in the file
 * and must be grouped before the builder gets them. A line that breaks the layout ends the reading
 * through refuse(), so later steps rely on the checks of earlier ones.
 */
#include "formats/fstat.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <numeric>
#include <vector>

#include "formats/labelcodes.h"
#include "formats/textlines.h"
#include "textio/runerror.h"

namespace {

// Serves one read() call: build() moves the locus list out and empties the rows. The name and the
// summary are held by reference, so both must outlive the reader.
class FstatReader {
public:
    FstatReader(const unsigned char* bytes, std::size_t size, const std::string& name, InputSummary& summary)
        : lines_(bytes, size), name_(name), summary_(summary) {}

    DataSet read();

private:
    [[noreturn]] void refuse(long line, const std::string& what) const {
        refuseRun(name_ + ": line " + std::to_string(line) + ": " + what);
    }
    void readFirstLine();
    void readLocusNames();
    void adoptGenotypeWidth();
    bool looksLikeIndividual(std::string_view line) const;
    void readIndividual(std::string_view line);
    DataSet build();

    TextLines lines_;
    const std::string& name_;
    InputSummary& summary_;

    uint64_t pops_ = 0, loci_ = 0, maxAllele_ = 0, digits_ = 0;
    uint64_t base_ = 0;  // 10^digits
    std::vector<Locus> locusList_;
    std::vector<std::bitset<kLabelSlots>> seen_;

    // Individuals in file order: population number and genotypes (allele numbers).
    std::vector<int32_t> popOf_;
    // Row after row without gaps: the genotypes of individual i start at i * loci_, and popOf_[i]
    // is its population.
    std::vector<Genotype> rows_;
};

void FstatReader::readFirstLine() {
    const char* layout =
        "an FSTAT file begins with a line of four numbers: populations, loci, the largest allele "
        "number, and the digits of an allele (np nl nu ndig)";
    std::string_view line;
    if (!lines_.next(line)) refuse(1, std::string("the file is empty; ") + layout);
    LineWords words(line);
    std::string_view word;
    uint64_t values[4];
    int n = 0;
    while (words.next(word)) {
        // The test for n == 4 stands before parseDigits, so a fifth word is refused before it
        // could be written past the end of the array.
        if (n == 4 || !parseDigits(word, values[n])) refuse(1, layout);
        ++n;
    }
    if (n != 4) refuse(1, layout);
    for (uint64_t v : values)
        if (v > INT32_MAX) refuse(1, std::to_string(v) + " is too large; " + layout);
    pops_ = values[0];
    loci_ = values[1];
    maxAllele_ = values[2];
    digits_ = values[3];
    if (pops_ == 0) refuse(1, "0 populations; " + std::string(layout));
    if (loci_ == 0) refuse(1, "0 loci; " + std::string(layout));
    if (digits_ < 1 || digits_ > 3)
        refuse(1, "alleles of " + std::to_string(digits_) +
                      " digits (the fourth number); FSTAT codes alleles with 1, 2 or 3 digits");
    base_ = digits_ == 1 ? 10 : digits_ == 2 ? 100 : 1000;
}

// Genepop's conversion to FSTAT declares ndig 2 on line 1 and writes every genotype with 3-digit
// alleles (`100100 080080`).  When every genotype that is not 0 has one width of 2w digits, w
// larger than ndig and at most 3, alleles of w digits are read, with a note naming line 1's value.
void FstatReader::adoptGenotypeWidth() {
    // A copy of the cursor runs ahead through the file; lines_ stays at the first individual, so
    // readIndividual still sees every line.
    TextLines scan = lines_;
    std::string_view line, word;
    std::size_t width = 0;
    while (scan.next(line)) {
        LineWords words(line);
        if (!words.next(word)) return;  // a blank line: refused where it stands
        while (words.next(word)) {
            if (word.find_first_not_of('0') == std::string_view::npos) continue;  // missing
            if (word.find_first_not_of("0123456789") != std::string_view::npos) return;
            if (width == 0) width = word.size();
            if (word.size() != width) return;
        }
    }
    // With ndig 2, a common width of 6 gives 3 and is adopted, while 4 gives 2 and changes
    // nothing. Width 0, when all genotypes are missing or no individual follows, also stops here.
    if (width % 2 != 0 || width / 2 <= digits_ || width / 2 > 3) return;
    summary_.notes.push_back("line 1 declares alleles of " + std::to_string(digits_) +
                             " digits, but every genotype has " + std::to_string(width) +
                             " digits (as Genepop's "
                             "conversion to FSTAT writes them): read as alleles of " +
                             std::to_string(width / 2) + " digits");
    digits_ = width / 2;
    base_ = digits_ == 2 ? 100 : 1000;
}

// "1 0102 0303": a population number and one number per locus.
bool FstatReader::looksLikeIndividual(std::string_view line) const {
    LineWords words(line);
    std::string_view word;
    uint64_t v, count = 0;
    while (words.next(word)) {
        if (!parseDigits(word, v)) return false;
        if (count == 0 && (v < 1 || v > pops_)) return false;
        ++count;
    }
    // With 2 loci, `1 0102 0303` has the three values asked for. A locus name that is a single
    // number cannot match, since loci_ is at least 1 and two values are needed.
    return count == loci_ + 1;
}

void FstatReader::readLocusNames() {
    std::string_view line;
    for (uint64_t l = 1; l <= loci_; ++l) {
        if (!lines_.next(line))
            refuse(lines_.number() + 1, "the file ends after " + std::to_string(l - 1) + " of the " +
                                            std::to_string(loci_) + " locus names that line 1 declares");
        const long n = lines_.number();
        if (isBlankText(line))
            refuse(n, "a blank line where the name of locus " + std::to_string(l) + " belongs; the " +
                          std::to_string(loci_) + " locus names stand one per line after line 1");
        if (looksLikeIndividual(line))
            refuse(n, "this looks like an individual's line, but the name of locus " + std::to_string(l) + " of " +
                          std::to_string(loci_) + " belongs here; line 1 declares " + std::to_string(loci_) +
                          " loci, one name per line");
        Locus& locus = locusList_.emplace_back();
        locus.name = std::string(trimBlanks(line));
        locus.line = n;
    }
}

void FstatReader::readIndividual(std::string_view line) {
    const long n = lines_.number();
    if (isBlankText(line)) refuse(n, "a blank line inside the data; remove it (blank lines may only end the file)");
    LineWords words(line);
    std::string_view word;
    uint64_t count = 0;
    const std::size_t first = rows_.size();
    rows_.resize(first + loci_);
    auto tooMany = [&] {
        refuse(n, "more values than the population number and the " + std::to_string(loci_) +
                      " genotypes (one per locus) of an individual's line");
    };
    auto where = [&](uint64_t l) { return " at locus " + std::to_string(l + 1) + " (" + locusList_[l].name + ")"; };
    while (words.next(word)) {
        if (count == loci_ + 1) tooMany();
        uint64_t v;
        const bool number = parseDigits(word, v);
        if (count == 0) {
            if (!number || v < 1 || v > pops_)
                refuse(n, quoted(word) + " is not a population number from 1 to " + std::to_string(pops_) +
                              "; an individual's line starts with its population number");
            popOf_.push_back(static_cast<int32_t>(v));
        } else {
            const uint64_t l = count - 1;
            if (!number)
                refuse(n, quoted(word) + where(l) + " is not a genotype; a genotype is a whole number, " +
                              "its two alleles of " + std::to_string(digits_) +
                              " digits each written one after the other");
            // With ndig 2 the bound is 100 * 100 = 10000, so both halves come out below 100. The
            // test is on the value, because writers may drop leading zeros and the length of the
            // word then says little.
            if (v >= base_ * base_)
                refuse(n, "the genotype " + std::string(word) + where(l) + " has more than " +
                              std::to_string(2 * digits_) + " digits; line 1 declares alleles of " +
                              std::to_string(digits_) + " digits");
            // `102` with base 100 gives a = 1 and b = 2; `80080` with base 1000 gives 80 and 80.
            const uint64_t a = v / base_, b = v % base_;
            if (a > maxAllele_ || b > maxAllele_)
                refuse(n, "the genotype " + std::string(word) + where(l) + " holds the allele " +
                              std::to_string(std::max(a, b)) + ", above the largest allele number " +
                              std::to_string(maxAllele_) + " that line 1 declares");
            Genotype g{};
            // Alleles enter seen_ only from genotypes with both alleles known, so a number found
            // only beside a 0 is not among the labels that build() passes on for coding.
            if (a != 0 && b != 0) {
                seen_[l].set(a);
                seen_[l].set(b);
                g = Genotype{static_cast<AlleleCode>(a), static_cast<AlleleCode>(b)};
            } else if (a != 0 || b != 0) {
                if (summary_.halfMissing++ == 0) summary_.firstHalfMissingLine = n;
            }
            rows_[first + l] = g;
        }
        ++count;
    }
    if (count != loci_ + 1) {
        // Right after the locus names, a line too short may mean that nl on line 1 is too large,
        // so that the first individual's line was taken as the last locus name.
        std::string hint;
        if (static_cast<uint64_t>(n) == loci_ + 2)
            hint = "; line " + std::to_string(n - 1) + " was taken as the name of locus " + std::to_string(loci_) +
                   " (" + quoted(locusList_.back().name) +
                   "): if it is an individual's line, line 1 declares more loci than " +
                   "the file has, so check nl on line 1 (" + std::to_string(loci_) + ")";
        refuse(n, std::to_string(count) + " values, fewer than the population number and the " + std::to_string(loci_) +
                      " genotypes (one per locus) of an individual's line" + hint);
    }
}

DataSet FstatReader::build() {
    const std::size_t individuals = popOf_.size();
    std::vector<std::size_t> order(individuals);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indexes leaves the rows where they are, and the stable sort keeps file order within
    // a population.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t x, std::size_t y) { return popOf_[x] < popOf_[y]; });

    DataSetBuilder builder;
    builder.setLoci(std::move(locusList_));
    // Population numbers without individuals: counted, and the first few listed.
    int64_t used = 0;
    int listed = 0;
    // `listed` is shared by all calls, so the list stops at five numbers in total. With np 6 and
    // individuals in 2 and 5, the calls cover 1, then 3 to 4, then 6, giving `1, 3, 4, 6`, and
    // emptyPopulations is 6 - 2 = 4.
    auto noteGap = [this, &listed](int64_t from, int64_t to) {
        for (int64_t q = from; q <= to && listed < 5; ++q, ++listed) {
            if (listed > 0) summary_.emptyPopulationList += ", ";
            summary_.emptyPopulationList += std::to_string(q);
        }
    };
    // 0 is not a valid population number, so the first individual in order always opens a
    // population.
    int32_t current = 0;
    for (std::size_t i : order) {
        if (popOf_[i] != current) {
            noteGap(int64_t{current} + 1, int64_t{popOf_[i]} - 1);
            current = popOf_[i];
            ++used;
            builder.beginPopulation(std::to_string(current), 0);
        }
        builder.addIndividual(rows_.data() + i * loci_);
        builder.currentPopulation().declaredSize = builder.currentPopulation().individualCount;
    }
    noteGap(int64_t{current} + 1, static_cast<int64_t>(pops_));
    summary_.emptyPopulations = static_cast<int64_t>(pops_) - used;
    // The rows are released before finish(), which lowers the peak of memory; addIndividual must
    // have taken what it needs from them by now.
    rows_.clear();
    rows_.shrink_to_fit();
    DataSet data = builder.finish();

    for (std::size_t l = 0; l < data.loci.size(); ++l) codeAllelesByLabel(data, l, seen_[l], static_cast<int>(digits_));
    return data;
}

DataSet FstatReader::read() {
    readFirstLine();
    readLocusNames();
    // Needs the cursor just past the locus names, and must run before the first readIndividual,
    // which splits genotypes by base_.
    adoptGenotypeWidth();
    seen_.assign(locusList_.size(), std::bitset<kLabelSlots>());
    std::string_view line;
    while (lines_.next(line)) readIndividual(line);
    if (popOf_.empty())
        refuse(lines_.number() + 1,
               "no individual follows the locus names; each individual has a line with its "
               "population number and one genotype per locus");
    return build();
}

}  // namespace

DataSet readFstat(const unsigned char* bytes, std::size_t size, const std::string& name, InputSummary& summary) {
    summary.format = InputFormat::fstat;
    FstatReader reader(bytes, size, name, summary);
    return reader.read();
}
