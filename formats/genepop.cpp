/*
 * Turns the bytes of a Genepop file into a data set, line by line, as a small state machine.
 * read() takes the title, then collects locus names until the first Pop line; after that a line
 * opens a population, opens an individual or carries on one whose genotypes are not complete. An
 * individual goes to the builder only when the next one, a Pop line or the end of the file closes
 * it, and a population gets its name only when it is closed. Genotypes hold the file's allele
 * numbers until finishLoci() turns them into codes at the end.
 */
#include "formats/genepop.h"

#include <bitset>
#include <vector>

#include "formats/labelcodes.h"
#include "formats/textlines.h"
#include "textio/runerror.h"

namespace {

class GenepopReader {
public:
    GenepopReader(const unsigned char* bytes, std::size_t size, const std::string& name, InputSummary& summary,
                  const std::string& refusalHint)
        : lines_(bytes, size), name_(name), summary_(summary), hint_(refusalHint) {}

    DataSet read();

private:
    [[noreturn]] void refuse(long line, const std::string& what) const {
        refuseRun(name_ + ": line " + std::to_string(line) + ": " + what + (hint_.empty() ? "" : " " + hint_));
    }
    // For a count of genotypes one above the loci: a first line that reads as a locus name may
    // be one, in a file that has no title line.
    std::string titleHint() const {
        // Only a title of one word without a comma gives the hint: `Loc1` does, `Perch from two
        // lakes` does not.
        LineWords words(title_);
        std::string_view word;
        int count = 0;
        while (words.next(word)) ++count;
        if (count != 1 || title_.find(',') != std::string::npos) return "";
        return " (line 1, \"" + title_ +
               "\", was read as the title: line 1 of a Genepop file is its title, and the "
               "locus names follow it; if it is a locus name, add a title line above it)";
    }
    std::string locusText(std::size_t l) const { return "locus " + std::to_string(l + 1) + " (" + loci_[l].name + ")"; }

    static bool isSeparator(std::string_view line);
    static bool looksLikeIndividual(std::string_view line);
    void addLocusNames(std::string_view line);
    void beginPopulation(long line);
    void endPopulation();
    void beginIndividual(std::string_view line);
    void addGenotypes(std::string_view text, bool continuation);
    void endIndividual();
    void finishLoci(DataSet& data);

    TextLines lines_;
    const std::string& name_;
    std::string title_;  // line 1, its start
    InputSummary& summary_;
    const std::string& hint_;
    long line_ = 0;

    std::vector<Locus> loci_;
    std::vector<uint8_t> digits_;                 // per locus: allele digits (2 or 3), 0 while unknown
    std::vector<long> codingLine_;                // per locus: the line that fixed the coding
    std::vector<std::bitset<kLabelSlots>> seen_;  // per locus: labels of typed genotypes
    DataSetBuilder builder_;
    bool inPopulations_ = false;
    int emptyPopulations_ = 0;
    std::string emptyList_;  // the first few of them
    long populationLine_ = 0;
    int32_t populationSize_ = 0;
    std::string lastName_;
    long lastNameLine_ = 0;  // the line of the last individual, whose name the population takes

    // The individual being read.
    bool pending_ = false;
    long individualLine_ = 0;
    std::string individualName_;
    // One slot per locus, used again for each individual. It need not be cleared between them,
    // because a row is handed on only when filled_ has reached the number of loci.
    std::vector<Genotype> row_;
    std::size_t filled_ = 0;
};

// Only the first three letters count, in either case, so `POP`, `pop 2` and `Population` all
// qualify. The line of an individual named `Pop1` does not, as it has a comma.
bool GenepopReader::isSeparator(std::string_view line) {
    if (line.find(',') != std::string_view::npos) return false;
    std::string_view word;
    LineWords words(line);
    if (!words.next(word) || word.size() < 3) return false;
    return (word[0] == 'p' || word[0] == 'P') && (word[1] == 'o' || word[1] == 'O') &&
           (word[2] == 'p' || word[2] == 'P');
}

void GenepopReader::addLocusNames(std::string_view line) {
    bool any = false;
    std::size_t start = 0;
    // `a, b,, c` gives three names, and a line of only commas gives none and is refused. A name
    // may hold blanks, since only commas split.
    for (;;) {
        std::size_t comma = line.find(',', start);
        std::string_view item =
            trimBlanks(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // An empty item (as after a final comma) names no locus.
        if (!item.empty()) {
            Locus& locus = loci_.emplace_back();
            locus.name = std::string(item);
            locus.line = line_;
            any = true;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (!any) refuse(line_, "no locus name on this line; locus names stand one per line or separated by commas");
    // `ind1 , 0101 0202` would pass as the two names `ind1` and `0101 0202`, so a missing Pop line
    // is caught here.
    if (looksLikeIndividual(line))
        refuse(line_,
               "this looks like an individual's line, but no Pop line stands before it; a \"Pop\" line follows "
               "the locus names and starts each population");
}

// "name , 0101 0202": genotypes after a comma.
bool GenepopReader::looksLikeIndividual(std::string_view line) {
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return false;
    LineWords words(line.substr(comma + 1));
    std::string_view word;
    bool any = false;
    while (words.next(word)) {
        uint64_t v;
        // One word of another shape is enough to say no, so `Loc1, Loc2` stays a line of names.
        if ((word.size() != 4 && word.size() != 6) || !parseDigits(word, v)) return false;
        any = true;
    }
    return any;
}

void GenepopReader::beginPopulation(long line) {
    // The first Pop line closes the list of loci: the per-locus state gets its size here, and
    // addGenotypes indexes it by locus from now on. Later Pop lines close the population before
    // them instead.
    if (!inPopulations_) {
        if (loci_.empty())
            refuse(line,
                   "a Pop line before any locus name; the title line is followed by the locus names, then by "
                   "\"Pop\" and the first population's individuals");
        digits_.assign(loci_.size(), 0);
        codingLine_.assign(loci_.size(), 0);
        seen_.assign(loci_.size(), std::bitset<kLabelSlots>());
        row_.assign(loci_.size(), Genotype{});
        builder_.setLoci(loci_);
        inPopulations_ = true;
    } else {
        endPopulation();
    }
    builder_.beginPopulation(std::string(), 0);
    populationLine_ = line;
    populationSize_ = 0;
    lastName_.clear();
}

void GenepopReader::endPopulation() {
    // The last individual may still be pending, and the size and name used below are right only
    // once it is added.
    endIndividual();
    // Genepop keeps a population without individuals in its count: so does the data set, and
    // the summary names it.
    if (populationSize_ == 0) {
        // The current population is already in the builder, so popCount() is its number counted
        // from 1.
        const int number = builder_.dataSet().popCount();
        if (++emptyPopulations_ <= 5) {
            if (!emptyList_.empty()) emptyList_ += ", ";
            emptyList_ += "pop" + std::to_string(number) + " (line " + std::to_string(populationLine_) + ")";
        }
    }
    Population& p = builder_.currentPopulation();
    p.name = lastName_.empty() ? "pop" + std::to_string(builder_.dataSet().popCount()) : lastName_;
    p.line = lastName_.empty() ? 0 : lastNameLine_;
    p.declaredSize = populationSize_;
}

void GenepopReader::beginIndividual(std::string_view line) {
    // The previous individual is closed while its name, line and filled_ still stand; the steps
    // below overwrite them. The caller has made sure that the line holds a comma.
    endIndividual();
    std::size_t comma = line.find(',');
    std::string_view rest = line.substr(comma + 1);
    if (rest.find(',') != std::string_view::npos)
        refuse(line_,
               "a second comma; an individual's line is \"name , genotypes\" and the name ends at the first "
               "comma, so a name that holds a comma must be changed");
    pending_ = true;
    individualLine_ = line_;
    individualName_ = std::string(trimBlanks(line.substr(0, comma)));
    filled_ = 0;
    addGenotypes(rest, false);
}

void GenepopReader::addGenotypes(std::string_view text, bool continuation) {
    LineWords words(text);
    std::string_view word;
    bool firstOnLine = true;
    while (words.next(word)) {
        if (filled_ == loci_.size())
            refuse(line_, "more genotypes than the " + std::to_string(loci_.size()) + " loci for individual \"" +
                              individualName_ + "\"" +
                              (individualLine_ != line_ ? " (line " + std::to_string(individualLine_) + ")" : "") +
                              "; each individual has one genotype per locus" + titleHint());
        const std::size_t l = filled_;
        bool digitsOnly = true;
        for (char c : word)
            if (c < '0' || c > '9') digitsOnly = false;
        // Words of 2 or 3 digits pass this test only to get their own message below, about a
        // single allele.
        if (!digitsOnly || (word.size() != 4 && word.size() != 6 && word.size() != 2 && word.size() != 3)) {
            std::string what = quoted(word) + " at " + locusText(l) +
                               " is not a genotype: a genotype is 4 digits (two 2-digit alleles, 0000 missing) or 6 "
                               "digits (two 3-digit alleles, 000000 missing)";
            // `Pop, north` has the name `Pop` and gets the hint about Pop lines; `Smith, John
            // 0101` fails at `John` and gets the one about commas in names.
            if (firstOnLine && !continuation && !digitsOnly)
                what += isSeparator(individualName_)
                            ? "; a Pop line that starts a population holds no comma"
                            : "; if it belongs to the name, the name holds a comma, and a name ends at the first comma";
            refuse(line_, what);
        }
        if (word.size() == 2 || word.size() == 3)
            refuse(line_, "the genotype \"" + std::string(word) + "\" at " + locusText(l) +
                              " holds one allele; diploid genotypes are expected (two alleles of 2 or 3 digits each)");
        const std::size_t half = word.size() / 2;
        // `090110` has half = 3 and gives a = 90 and b = 110; with `0911` half is 2, giving 9 and
        // 11.
        unsigned a = 0, b = 0;
        for (std::size_t i = 0; i < half; ++i) a = a * 10 + static_cast<unsigned>(word[i] - '0');
        for (std::size_t i = half; i < word.size(); ++i) b = b * 10 + static_cast<unsigned>(word[i] - '0');
        Genotype g{};
        // A genotype of zeros only neither sets nor breaks the coding, so `0000` may stand at a
        // locus of 3-digit alleles. One with a single allele 0, as in `090000`, can do both,
        // though it is stored as missing.
        if (a != 0 || b != 0) {
            if (digits_[l] == 0) {
                digits_[l] = static_cast<uint8_t>(half);
                codingLine_[l] = line_;
            } else if (digits_[l] != half) {
                refuse(line_, "the genotype \"" + std::string(word) + "\" at " + locusText(l) + " has " +
                                  std::to_string(half) + "-digit alleles, but the locus has " +
                                  std::to_string(digits_[l]) + "-digit alleles (line " +
                                  std::to_string(codingLine_[l]) + "); a locus keeps one coding");
            }
            if (a == 0 || b == 0) {
                if (summary_.halfMissing++ == 0) summary_.firstHalfMissingLine = line_;
            } else {
                seen_[l].set(a);
                seen_[l].set(b);
                g = Genotype{static_cast<AlleleCode>(a), static_cast<AlleleCode>(b)};
            }
        }
        row_[l] = g;
        ++filled_;
        firstOnLine = false;
    }
}

void GenepopReader::endIndividual() {
    // Each place that may close an individual calls this, so it must do nothing when none is
    // pending, as at the first individual of a population.
    if (!pending_) return;
    // Too many genotypes are refused in addGenotypes, so only too few are left to test. The line
    // named is where the individual starts, since line_ may already be on a later one.
    if (filled_ < loci_.size())
        refuse(individualLine_, "individual \"" + individualName_ + "\" has " + std::to_string(filled_) +
                                    (filled_ == 1 ? " genotype" : " genotypes") + " for " +
                                    std::to_string(loci_.size()) +
                                    " loci; each individual has one genotype per locus (a genotype is never split "
                                    "across lines)");
    builder_.addIndividual(row_.data(), individualName_);
    lastName_ = individualName_;
    lastNameLine_ = individualLine_;
    ++populationSize_;
    pending_ = false;
}

// Replaces the labels stored in the genotypes by codes 1..k, in ascending order of the labels.
void GenepopReader::finishLoci(DataSet& data) {
    // A locus where every genotype is missing never had its width fixed, and 2 digits stand in for
    // it.
    for (std::size_t l = 0; l < data.loci.size(); ++l)
        codeAllelesByLabel(data, l, seen_[l], digits_[l] == 0 ? 2 : digits_[l]);
}

DataSet GenepopReader::read() {
    if (lines_.empty())
        refuse(1,
               "the file is empty; a Genepop file holds a title line, the locus names, and a \"Pop\" line before "
               "each population's individuals");
    std::string_view line;
    lines_.next(line);  // the title
    title_ = std::string(line.substr(0, 40));
    while (lines_.next(line)) {
        line_ = lines_.number();
        if (isBlankText(line))
            refuse(line_, "a blank line inside the data; remove it (blank lines may only end the file)");
        // The order of the tests matters. The Pop test comes before the locus names, or a Pop line
        // would become a name, and before the continuation test, or a Pop line after an incomplete
        // individual would be read as genotypes.
        if (isSeparator(line)) {
            beginPopulation(line_);
        } else if (!inPopulations_) {
            addLocusNames(line);
        } else if (line.find(',') != std::string_view::npos) {
            beginIndividual(line);
        } else if (pending_ && filled_ < loci_.size()) {
            addGenotypes(line, true);
        } else {
            refuse(line_,
                   "a line without a comma that is not a Pop line; an individual's line is \"name , "
                   "genotypes\"" +
                       std::string(pending_ ? " (the individual before it has all its genotypes)" : ""));
        }
    }
    if (!inPopulations_) {
        if (loci_.empty())
            refuse(lines_.number() + 1,
                   "the file ends after its title line; the locus names follow it, then a \"Pop\" "
                   "line before each population's individuals");
        refuse(lines_.number(),
               "the file ends without a Pop line; the locus names are followed by \"Pop\" and the "
               "first population's individuals");
    }
    // No Pop line follows the last population, so it is closed here; this also adds the last
    // individual and must come before finish().
    endPopulation();
    if (emptyPopulations_ > 0)
        summary_.notes.push_back(std::to_string(emptyPopulations_) +
                                 (emptyPopulations_ == 1 ? " population has" : " populations have") +
                                 " no individuals (a Pop line with none after it) and no data: " + emptyList_ +
                                 (emptyPopulations_ > 5 ? ", ..." : ""));
    DataSet data = builder_.finish();
    // Codes follow the ascending order of all labels of a locus, so they can be given only after
    // the last genotype is read.
    finishLoci(data);
    return data;
}

}  // namespace

DataSet readGenepop(const unsigned char* bytes, std::size_t size, const std::string& name, InputSummary& summary,
                    const std::string& refusalHint) {
    summary.format = InputFormat::genepop;
    GenepopReader reader(bytes, size, name, summary, refusalHint);
    return reader.read();
}
