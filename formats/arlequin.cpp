// Arlequin project files (.arp) of genotypic data, read into a data set.
//
// The [Profile] section must declare GenotypicData=1 and a DataType of MICROSAT or STANDARD;
// MissingData gives the missing allele (default `?`), LocusSeparator WHITESPACE (the default) or
// TAB.  Each [[Samples]] block is a population: SampleName (its name), SampleSize (its declared
// size, which must match the individuals read), and SampleData={ ... } with two lines per
// individual: its label, its frequency (1) and one allele per locus, then a line of the second
// alleles.  `#` starts a comment.  A genotype with one allele missing is stored as missing and
// counted.  Allele labels are kept as written; codes 1..k per locus follow the numbers in
// ascending value, then any other labels (STANDARD data such as A, B) in ascending text.  Loci are named L1, L2, ...
//
// Refused (exit status 1, naming the file and line): haplotypic data (GenotypicData=0), another
// DataType, an individual whose frequency is not 1, lines of unequal allele counts, a sample
// whose declared size does not match, a file without samples.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/reader.h"
#include "formats/textlines.h"
#include "textio/runerror.h"

namespace {

// Setting bit 0x20 folds the case of ASCII letters: T (0x54) and t (0x74) both become 0x74. The
// sizes are compared first, so the index stays within both texts.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// The line without its comment and blanks around it.
std::string_view content(std::string_view line) {
    const std::size_t hash = line.find('#');
    return trimBlanks(hash == std::string_view::npos ? line : line.substr(0, hash));
}

// "Key = value" with the value unquoted; false for a line without '='.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    // The first '=' splits the line, so a value may itself hold one.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trimBlanks(line.substr(0, eq));
    value = trimBlanks(line.substr(eq + 1));
    // Quotes are removed only as a matching pair, which needs at least two characters; a lone
    // quote stays part of the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

// Reads the project in one pass over the lines and converts it at the end. The read functions
// append to samples_, names_ and alleles_ individual by individual, and build turns these into
// genotypes stored locus by locus. A reader serves for one call of read, since build moves the
// names out. The alleles are views of the input text, which must stay in place until build has
// finished.
class ArlequinReader {
public:
    ArlequinReader(const ReaderInput& in, InputSummary& summary)
        : in_(in), summary_(summary), lines_(in.bytes, in.size) {}
    DataSet read();

private:
    [[noreturn]] void refuse(long line, const std::string& what) const {
        refuseRun(in_.name + ": line " + std::to_string(line) + ": " + what +
                  (in_.refusalHint.empty() ? "" : " " + in_.refusalHint));
    }
    void profileKey(std::string_view key, std::string_view value, long n);
    void readSampleData(std::string_view rest);
    void allelesOf(std::string_view text, long n, std::vector<std::string_view>& out) const;
    void endSample(long n);
    DataSet build();

    const ReaderInput& in_;
    InputSummary& summary_;
    TextLines lines_;
    bool inProfile_ = false, sawProfile_ = false;
    // -1 until the profile gives GenotypicData, then 1; any other value ends the run in
    // profileKey. Sample data are refused unless it is 1.
    int genotypic_ = -1;
    std::string missing_ = "?";
    bool tabs_ = false;

    struct Sample {
        std::string name;
        long line = 0;
        // -1 while the sample has no SampleSize, in which case the count is not checked.
        int64_t declared = -1;
        long sizeLine = 0;
        // Index into names_ of the sample's first individual. The sample ends where the next one
        // begins, so samples must stay in file order.
        std::size_t firstIndividual = 0;
    };
    std::vector<Sample> samples_;
    std::vector<std::string> names_;
    std::vector<std::string_view> alleles_;  // per individual, 2 per locus (first, second)
    // 0 until the first individual of the file sets it; every later allele line, in whichever
    // sample, must have the same count.
    std::size_t loci_ = 0;
    int64_t halfMissing_ = 0;
    long firstHalf_ = 0;
};

// Keys are matched without regard to case, and a key that is not named here is passed over.
void ArlequinReader::profileKey(std::string_view key, std::string_view value, long n) {
    if (equalNoCase(key, "GenotypicData")) {
        // Only the exact text 1 is accepted; every other value is refused as haplotypic.
        genotypic_ = value == "1" ? 1 : 0;
        if (genotypic_ == 0)
            refuse(n, "haplotypic data (GenotypicData=" + std::string(value) +
                          "); only genotypic data of diploid individuals (GenotypicData=1) are read");
    } else if (equalNoCase(key, "DataType")) {
        if (!equalNoCase(value, "STANDARD") && !equalNoCase(value, "MICROSAT"))
            refuse(n, "DataType=" + std::string(value) + "; MICROSAT and STANDARD data are read");
    } else if (equalNoCase(key, "MissingData")) {
        // Alleles are compared with this text exactly, case included; keyValue has already taken
        // off its quotes.
        missing_ = std::string(value);
    } else if (equalNoCase(key, "LocusSeparator")) {
        if (equalNoCase(value, "TAB"))
            tabs_ = true;
        else if (!equalNoCase(value, "WHITESPACE"))
            refuse(n, "LocusSeparator=" + std::string(value) + "; WHITESPACE and TAB are read");
    }
}

void ArlequinReader::allelesOf(std::string_view text, long n, std::vector<std::string_view>& out) const {
    out.clear();
    if (tabs_) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = text.find('\t', start);
            std::string_view item = trimBlanks(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
            if (item.empty()) refuse(n, "an empty allele between tabs (LocusSeparator=TAB)");
            out.push_back(item);
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        return;
    }
    LineWords words(text);
    std::string_view w;
    while (words.next(w)) out.push_back(w);
}

// Reads individuals until the closing brace, taking further lines from lines_, so that read
// resumes after the block. `pending` holds text not yet handled: at first whatever follows '{' on
// its own line, which may already be an individual, and afterwards the content of the line just
// read.
void ArlequinReader::readSampleData(std::string_view rest) {
    const std::size_t brace = rest.find('{');
    if (brace == std::string_view::npos) refuse(lines_.number(), "SampleData= is followed by '{' and the individuals");
    std::string_view pending = content(rest.substr(brace + 1));
    std::string_view line;
    std::vector<std::string_view> first, second;
    for (;;) {
        if (pending.empty()) {
            if (!lines_.next(line)) refuse(lines_.number(), "the file ends inside SampleData; it ends with '}'");
            pending = content(line);
            // Blank and comment lines between individuals are skipped.
            if (pending.empty()) continue;
        }
        const long n = lines_.number();
        const std::size_t close = pending.find('}');
        // The brace closes the block only when nothing but blanks stands before it; text after it
        // on the line is not read.
        if (close != std::string_view::npos) {
            if (!trimBlanks(pending.substr(0, close)).empty())
                refuse(n, "'}' on an individual's line; it stands after the last individual");
            break;
        }
        // The first line: label, frequency, alleles.
        std::string_view head = pending;
        pending = {};
        LineWords words(head);
        std::string_view label, frequency;
        if (!words.next(label) || !words.next(frequency))
            refuse(n, "an individual's first line holds its label, its frequency and one allele per locus");
        // The frequency is compared as text, so 1.0 or 01 is refused as well.
        if (frequency != "1")
            refuse(n, "the frequency " + quoted(frequency) + " of individual " + quoted(label) +
                          "; each individual of genotypic data stands once, with frequency 1");
        // The search begins past the end of the label, so that a 1 inside the label is not taken
        // for the frequency. In "ind1 1 12 14" the label ends at 4, the frequency is found at 5,
        // and the alleles are read from position 6 on.
        const std::size_t at =
            head.find(frequency, static_cast<std::size_t>(label.data() - head.data()) + label.size());
        allelesOf(head.substr(at + frequency.size()), n, first);
        if (first.empty()) refuse(n, "no alleles after the label and the frequency of individual " + quoted(label));
        if (loci_ == 0) loci_ = first.size();
        if (first.size() != loci_)
            refuse(n, std::to_string(first.size()) + " alleles, where the first individual has " +
                          std::to_string(loci_) + "; one allele per locus on each of an individual's two lines");
        // Blank and comment lines may also stand between an individual's two lines.
        do {
            if (!lines_.next(line)) refuse(lines_.number(), "the file ends before the second line of " + quoted(label));
            pending = content(line);
        } while (pending.empty());
        const long m = lines_.number();
        // A brace here means that the block closes before the second line; without this test it
        // would be read as an allele.
        if (pending.find('}') != std::string_view::npos)
            refuse(m, "individual " + quoted(label) +
                          " has one line; each individual has two (one allele per locus "
                          "on each)");
        allelesOf(pending, m, second);
        pending = {};
        if (second.size() != loci_)
            refuse(m, std::to_string(second.size()) + " alleles on the second line of individual " + quoted(label) +
                          ", where " + std::to_string(loci_) + " are expected");
        names_.emplace_back(label);
        // Two entries are pushed per locus whatever is missing, since build finds alleles by
        // position. If either allele is missing, both are stored empty: 12 with ? becomes two
        // empty views and adds one to halfMissing_, while ? with ? is not counted. The line
        // remembered for the first such genotype is the individual's first line, even when the gap
        // is on the second.
        for (std::size_t l = 0; l < loci_; ++l) {
            const bool a = first[l] == missing_, b = second[l] == missing_;
            if (a != b && halfMissing_++ == 0) firstHalf_ = n;
            alleles_.push_back(a || b ? std::string_view() : first[l]);
            alleles_.push_back(a || b ? std::string_view() : second[l]);
        }
    }
    endSample(lines_.number());
}

// The sample's individuals are those added to names_ since it was opened. read has made sure that
// a sample exists before back() is used.
void ArlequinReader::endSample(long n) {
    Sample& s = samples_.back();
    const std::size_t count = names_.size() - s.firstIndividual;
    if (s.declared >= 0 && static_cast<std::size_t>(s.declared) != count)
        refuse(s.sizeLine != 0 ? s.sizeLine : n, "sample " + quoted(s.name) +
                                                     " declares SampleSize=" + std::to_string(s.declared) +
                                                     " but holds " + std::to_string(count) + " individuals");
}

DataSet ArlequinReader::build() {
    DataSet data;
    // Taken before names_ is moved away, because its size cannot be relied on afterwards.
    const std::size_t n = names_.size();
    data.individualCount = static_cast<int32_t>(n);
    data.individualNames = std::move(names_);
    for (std::size_t p = 0; p < samples_.size(); ++p) {
        Population pop;
        // An unnamed sample is called after its position in the file, so an unnamed second sample
        // becomes pop2.
        pop.name = samples_[p].name.empty() ? "pop" + std::to_string(p + 1) : samples_[p].name;
        pop.line = samples_[p].line;
        pop.firstIndividual = static_cast<int32_t>(samples_[p].firstIndividual);
        // With samples starting at 0 and 3 among 5 individuals, the first gets 3 and the second 2.
        // A sample without data starts where the next one does and gets 0.
        const std::size_t end = p + 1 < samples_.size() ? samples_[p + 1].firstIndividual : n;
        pop.individualCount = static_cast<int32_t>(end - samples_[p].firstIndividual);
        // The count read is used, since a sample may have no SampleSize.
        pop.declaredSize = pop.individualCount;
        pop.sourceIndex = static_cast<int32_t>(p);
        data.populations.push_back(std::move(pop));
    }
    auto numeric = [](std::string_view s) {
        uint64_t v;
        return parseDigits(s, v);
    };
    // Numbers first, in ascending value, then any other label in ascending text.
    auto before = [&](std::string_view x, std::string_view y) {
        const bool nx = numeric(x), ny = numeric(y);
        if (nx != ny) return nx;
        if (nx) {
            uint64_t a = 0, b = 0;
            parseDigits(x, a);
            parseDigits(y, b);
            return a < b;
        }
        return x < y;
    };
    data.loci.resize(loci_);
    // One block of n genotypes per locus, with individual i of locus l at l * n + i. The alleles
    // read are laid out the other way, allele k of that genotype at (i * loci_ + l) * 2 + k.
    data.genotypes.resize(loci_ * n);
    std::vector<std::string_view> labels;
    for (std::size_t l = 0; l < loci_; ++l) {
        Locus& locus = data.loci[l];
        locus.name = "L" + std::to_string(l + 1);
        locus.sourceIndex = static_cast<int32_t>(l);
        labels.clear();
        // Missing genotypes were stored as empty views and are left out, so the missing symbol
        // never receives a code.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < 2; ++k)
                if (!alleles_[(i * loci_ + l) * 2 + k].empty()) labels.push_back(alleles_[(i * loci_ + l) * 2 + k]);
        // Numbers of one value (095 and 95) are one allele, labelled as first sorted.
        std::sort(labels.begin(), labels.end(), before);
        // Two labels are equal when neither comes before the other: 95, 95, 110 leaves two labels,
        // with codes 1 and 2.
        labels.erase(
            std::unique(labels.begin(), labels.end(),
                        [&](std::string_view x, std::string_view y) { return !before(x, y) && !before(y, x); }),
            labels.end());
        // Checked before any position is converted to an AlleleCode below.
        if (labels.size() > static_cast<std::size_t>(kMaxAlleleCode))
            refuseRun(in_.name + ": locus " + locus.name + " has more than " + std::to_string(kMaxAlleleCode) +
                      " alleles");
        locus.alleleCount = static_cast<int32_t>(labels.size());
        for (std::string_view s : labels) locus.labels.emplace_back(s);
        // Every allele that is not empty was put into labels, so the search always finds its
        // equal. With the labels 95, 110, A, the allele 110 is at index 1 and gets code 2, and 095
        // finds 95 and gets code 1.
        auto code = [&](std::string_view s) {
            return static_cast<AlleleCode>(std::lower_bound(labels.begin(), labels.end(), s, before) - labels.begin() +
                                           1);
        };
        for (std::size_t i = 0; i < n; ++i) {
            // Testing the first allele is enough, because readSampleData empties both together.
            const std::string_view a = alleles_[(i * loci_ + l) * 2], b = alleles_[(i * loci_ + l) * 2 + 1];
            data.genotypes[l * n + i] = a.empty() ? Genotype{} : Genotype{code(a), code(b)};
        }
    }
    summary_.halfMissing = halfMissing_;
    summary_.firstHalfMissingLine = firstHalf_;
    return data;
}

// Follows the section headers and hands each "key = value" line to the profile or to the current
// sample. SampleName opens a sample, and SampleSize and SampleData apply to the one opened last,
// so both are refused before the first SampleName.
DataSet ArlequinReader::read() {
    std::string_view line;
    while (lines_.next(line)) {
        const long n = lines_.number();
        const std::string_view text = content(line);
        if (text.empty()) continue;
        std::string_view key, value;
        if (text.front() == '[') {
            // Tested before the single bracket, since both kinds of header begin with '['. Any
            // header other than [Profile] ends the profile section.
            if (text.rfind("[[", 0) == 0) {
                inProfile_ = false;
                if (equalNoCase(text, "[[Samples]]")) {
                    // Refused already at the header; the same test at SampleData covers data that
                    // stand under no [[Samples]] header.
                    if (genotypic_ != 1)
                        refuse(n,
                               "the [Profile] section does not declare GenotypicData=1; only genotypic data are "
                               "read");
                }
                continue;
            }
            inProfile_ = equalNoCase(text, "[Profile]");
            if (inProfile_) sawProfile_ = true;
            continue;
        }
        // Lines without '=' outside a SampleData block are passed over.
        if (!keyValue(text, key, value)) continue;
        if (inProfile_) {
            profileKey(key, value, n);
        } else if (equalNoCase(key, "SampleName")) {
            Sample& s = samples_.emplace_back();
            s.name = std::string(value);
            s.line = n;
            // The individuals read so far belong to earlier samples, so their number is the index
            // of this sample's first.
            s.firstIndividual = names_.size();
        } else if (equalNoCase(key, "SampleSize")) {
            if (samples_.empty()) refuse(n, "SampleSize before SampleName");
            uint64_t v;
            // The limit is the largest int32_t, the type in which the data set keeps its counts.
            if (!parseDigits(value, v) || v > 2147483647)
                refuse(n, "SampleSize=" + std::string(value) + " is not a number of individuals");
            samples_.back().declared = static_cast<int64_t>(v);
            samples_.back().sizeLine = n;
        } else if (equalNoCase(key, "SampleData")) {
            if (samples_.empty()) refuse(n, "SampleData before SampleName");
            if (genotypic_ != 1)
                refuse(n, "the [Profile] section does not declare GenotypicData=1; only genotypic data are read");
            // The text after '=' is passed as written, not the value from which keyValue may have
            // removed quotes.
            readSampleData(text.substr(text.find('=') + 1));
        }
    }
    if (!sawProfile_) refuse(1, "no [Profile] section; an Arlequin file begins with [Profile]");
    // Samples without a single individual are refused here, so build has at least one individual
    // and one locus.
    if (samples_.empty() || names_.empty())
        refuse(lines_.number(), "no individuals; each sample is a [[Samples]] block with SampleData={ ... }");
    return build();
}

DataSet readArlequin(const ReaderInput& in, InputSummary& summary) {
    ArlequinReader reader(in, summary);
    return reader.read();
}

// A [Profile] line before any other content.
bool detectArlequin(const unsigned char* bytes, std::size_t size) {
    TextLines lines(bytes, size);
    std::string_view line;
    // Blank and comment lines count towards the 50, so a longer opening comment leaves the file
    // undetected. The first line with content decides.
    for (int k = 0; k < 50 && lines.next(line); ++k) {
        const std::string_view text = content(line);
        if (text.empty()) continue;
        return equalNoCase(text, "[Profile]");
    }
    return false;
}

}  // namespace

// A const object at namespace scope is visible only in its own source file by default; the extern
// declaration lets other files refer to the reader.
extern const FormatReader kArlequinReader;
const FormatReader kArlequinReader{"arlequin", "Arlequin", detectArlequin, true, readArlequin, false};
