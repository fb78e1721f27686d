/*
 * Reads a pairs table in one pass and turns each drawn row into one byte that holds its colour
 * step and its marks. The header line has to come first: it fixes where the columns are and which
 * value, marks and counts the rows are coded for. Each row is then checked, its loci and
 * population are given indexes in order of first appearance, and its byte goes into a grid shared
 * by the panels. After the last line, read copies the chosen panels' bytes out of the grid and,
 * where the table places its loci, rearranges them into the drawing order. Malformed input ends
 * the run through a refusal that does not return.
 */
#include "plot/pairstable.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "dataset/selection.h"
#include "plot/tablelines.h"
#include "textio/runerror.h"
#include "textio/textfile.h"
#include "textio/words.h"

namespace {

using tablelines::NameIndex;

const char* const kPairsColumns =
    "scope, population, locus_a, locus_b, n, allele_pairs, r_common, variance, chisq, df, p, p_report, "
    "p_bonferroni, q_bh, status";

// The columns the picture reads; -1 where the header has none.
struct Columns {
    int scope = -1, population = -1, locusA = -1, locusB = -1, n = -1, r = -1, chisq = -1, df = -1, p = -1, q = -1,
        status = -1, pPerm = -1, qPerm = -1, shuffles = -1, t2 = -1, pT2 = -1, popsCombined = -1, chromA = -1,
        chromB = -1, posA = -1, posB = -1, distance = -1;
    // The number of header fields, which each row has to match exactly.
    int count = 0;
};

bool isNA(std::string_view s) { return s == "NA"; }

// Digits with at most a sign, a point and an exponent, or NA: text that from_chars reads whole.
bool plausibleNumber(std::string_view s) {
    std::size_t k = 0, n = s.size();
    if (n == 2 && s[0] == 'N' && s[1] == 'A') return true;
    if (k < n && s[k] == '-') ++k;
    std::size_t digits = 0;
    while (k < n && s[k] >= '0' && s[k] <= '9') ++k, ++digits;
    if (k < n && s[k] == '.') {
        ++k;
        while (k < n && s[k] >= '0' && s[k] <= '9') ++k, ++digits;
    }
    // A lone sign or point is no number, while .5 and 5. both pass.
    if (digits == 0) return false;
    if (k < n && (s[k] == 'e' || s[k] == 'E')) {
        ++k;
        if (k < n && (s[k] == '-' || s[k] == '+')) ++k;
        std::size_t exponent = 0;
        while (k < n && s[k] >= '0' && s[k] <= '9') ++k, ++exponent;
        // from_chars would read only the 1 of 1e and leave the e over, so an exponent without
        // digits fails here too.
        if (exponent == 0) return false;
    }
    return k == n;
}

std::string trimmed(std::string_view s) { return std::string(trimEnds(s)); }

// Serves a single read, which moves the loci and panels out of it. It keeps a reference to the
// request, which has to live as long as the Reader.
class Reader {
public:
    explicit Reader(const PlotRequest& request) : request_(request) {}

    PairsPicture read();

private:
    [[noreturn]] void refuse(const std::string& what) const { tablelines::refuseLine(request_.input, line_, what); }
    // The column must be one the header has, since its name is looked up in header_ by index.
    [[noreturn]] void refuseColumn(int column, const std::string& what) const {
        tablelines::refuseCell(request_.input, line_, header_[static_cast<std::size_t>(column)], what);
    }

    void readHeader(std::string_view text);
    void readRow(std::string_view text);
    // A number or NA (NaN) in `column`; anything else is refused.
    double number(int column, std::string_view s) const;
    // The same refusal for a column whose value the picture only shows: a test of the characters
    // (what a number of the table can hold), much faster than reading the value.
    void checkNumber(int column, std::string_view s) const {
        // The quick test only lets text through; what it rejects is read properly by number, which
        // has the last word and writes the refusal.
        if (plausibleNumber(s)) return;
        number(column, s);
    }
    // A probability (0..1) of a tested pair in `column`.
    double probability(int column, std::string_view s) const;
    int locusIndex(std::string_view name, int& cached, std::string& cachedName);
    void notePlaces(int a, int b, const std::string_view* fields);
    Panel& subpopPanel(std::string_view name);
    void dropTitles();
    void addTitle(Panel& panel, std::size_t at, const std::string_view* fields, bool tested, std::string_view status);

    const PlotRequest& request_;
    // Both hold their final choice once readHeader has run; automatic is resolved there, so the
    // rows never meet it.
    PlotValue value_ = PlotValue::p;
    PlotMarks marks_ = PlotMarks::q;
    bool countPerm_ = false;      // the panels count q_bh_perm, not q_bh
    bool needAsymptotic_ = true;  // p and q_bh colour, mark or count
    long line_ = 0;
    std::vector<std::string> header_;
    Columns col_;
    // Views into the line being read, good only until the next line; what has to last is copied
    // into strings.
    std::vector<std::string_view> fields_;

    std::vector<std::string> loci_;
    std::vector<LocusPlace> places_;  // by locus, where the table has the map columns
    NameIndex lociIndex_;
    std::vector<Panel> subpops_;
    NameIndex popIndex_;
    Panel pooled_, combined_;
    // Turns false for good once the table has more than kMaxVectorLoci loci.
    bool titles_ = true;

    // The cells of every panel, pair by pair: the rows of a pair, one per panel, follow one
    // another in the file, and so do their bytes here (per panel, they would be a cache miss
    // each).  Slot 0 is pooled, 1 combined, 2 + k the k-th population.
    std::vector<uint8_t> grid_;
    // Bytes per pair in grid_, whose size stays a multiple of it. Eight slots hold pooled,
    // combined and six populations before the first restride.
    std::size_t stride_ = 8;
    void restride(std::size_t slots);

    // The population of the latest subpop row; readRow also derives the row's grid slot from it.
    int lastPop_ = -1;
    // The latest locus on each side with its index, -1 before the first. The rows of one pair
    // repeat both names, so these spare a hash lookup for each repeat.
    int lastA_ = -1, lastB_ = -1;
    std::string lastAName_, lastBName_;
};

void Reader::readHeader(std::string_view text) {
    tablelines::refuseEditedHeader(request_.input, text);
    if (text.empty())
        refuse("an empty line where the header of a pairs table belongs (its columns: " + std::string(kPairsColumns) +
               ")");
    tablelines::splitTabs(text, fields_);
    for (std::string_view f : fields_) header_.emplace_back(f);
    col_.count = static_cast<int>(header_.size());
    auto find = [this](const char* name) { return tablelines::findColumn(header_, name, request_.input); };
    col_.scope = find("scope");
    col_.population = find("population");
    col_.locusA = find("locus_a");
    col_.locusB = find("locus_b");
    // Tested before the required columns so that a table of allele pairs gets advice of its own
    // rather than a complaint about missing columns.
    if (find("allele_a") >= 0)
        refuse(
            "this is a table of allele pairs, not a pairs table; plot PREFIX.pairs.tsv, which ldsub table "
            "writes beside it");
    if (col_.scope < 0 || col_.population < 0 || col_.locusA < 0 || col_.locusB < 0)
        refuse("not a pairs table of ldsub table: its header line must name the columns " + std::string(kPairsColumns));
    struct Need {
        const char* name;
        int* at;
    } needs[] = {{"n", &col_.n}, {"r_common", &col_.r}, {"chisq", &col_.chisq},  {"df", &col_.df},
                 {"p", &col_.p}, {"q_bh", &col_.q},     {"status", &col_.status}};
    for (const Need& need : needs) {
        *need.at = find(need.name);
        if (*need.at < 0)
            refuse(std::string("the column ") + need.name +
                   " is missing; a pairs table of ldsub table has the columns " + kPairsColumns);
    }
    // These columns are optional: an index stays negative where the header lacks the name, and the
    // code for titles skips it.
    col_.pPerm = find("p_perm");
    col_.qPerm = find("q_bh_perm");
    col_.shuffles = find("shuffles");
    col_.t2 = find("t2");
    col_.pT2 = find("p_t2");
    col_.popsCombined = find("populations_combined");
    col_.chromA = find("chromosome_a");
    col_.chromB = find("chromosome_b");
    col_.posA = find("position_a");
    col_.posB = find("position_b");
    col_.distance = find("distance");
    tablelines::checkPlaceColumns(col_.chromA, col_.chromB, col_.posA, col_.posB, request_.input);
    const bool perm = col_.pPerm >= 0 && col_.qPerm >= 0;
    // The automatic choice is perm only where both p_perm and q_bh_perm are there, and p
    // otherwise.
    value_ = request_.value == PlotValue::automatic ? (perm ? PlotValue::perm : PlotValue::p) : request_.value;
    if (value_ == PlotValue::within)
        refuse("--value within draws the summary table of ldsub table (PREFIX.summary.tsv), not a pairs table");
    // Marks that were not asked for follow the colour: permutation marks for perm, none for r, and
    // q for p and q.
    marks_ = request_.marks != PlotMarks::automatic ? request_.marks
             : value_ == PlotValue::perm            ? PlotMarks::perm
             : value_ == PlotValue::r               ? PlotMarks::none
                                                    : PlotMarks::q;
    if ((value_ == PlotValue::perm || marks_ == PlotMarks::perm) && !perm)
        refuse(std::string("the column ") + (col_.pPerm < 0 ? "p_perm" : "q_bh_perm") + " is missing; " +
               (value_ == PlotValue::perm ? "--value perm" : "--marks perm") +
               " needs a table with permutations (ldsub table --permutations N)");
    // The counts go with the marks; without marks they go with the colour, and for r they use the
    // permutation column if the table has it. So value p without marks counts q_bh, and value r
    // without marks counts q_bh_perm where it exists.
    countPerm_ = marks_ == PlotMarks::perm ||
                 (marks_ == PlotMarks::none && (value_ == PlotValue::perm || (value_ == PlotValue::r && perm)));
    // False only where permutation values do all the work, as with value perm and marks perm; p
    // and q_bh then get just the quick character test.
    needAsymptotic_ = value_ == PlotValue::p || value_ == PlotValue::q || marks_ == PlotMarks::q || !countPerm_;
    // readRow assigns its fields by index and never appends, so the vector needs one element per
    // column beforehand.
    fields_.resize(header_.size());
}

double Reader::number(int column, std::string_view s) const {
    if (isNA(s)) return std::nan("");
    double v = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (s.empty() || ec != std::errc() || ptr != end) {
        // A well-formed number outside the range of a double is accepted. from_chars leaves v
        // untouched in that case, so 1e-400 comes back as 0.
        if (ec == std::errc::result_out_of_range && ptr == end) return v;
        refuseColumn(column, "\"" + std::string(s.substr(0, 40)) + "\" is not a number (nor NA)");
    }
    return v;
}

double Reader::probability(int column, std::string_view s) const {
    double v = number(column, s);
    // NaN has to be caught before the range test to get its own message; the range test would
    // refuse it as well.
    if (std::isnan(v))
        refuseColumn(column, "NA in a row whose pair has a test; a probability between 0 and 1 belongs here");
    if (!(v >= 0 && v <= 1)) refuseColumn(column, "\"" + std::string(s) + "\" is not a probability between 0 and 1");
    return v;
}

// Returns the index of a locus and adds a new name at the end, so indexes follow the first
// appearance in the file. This is the file order that places_, pairIndex and orderLoci work with.
// The caller passes the cache of its own side, locus_a or locus_b.
int Reader::locusIndex(std::string_view name, int& cached, std::string& cachedName) {
    if (cached >= 0 && name == cachedName) return cached;
    if (name.empty() || isNA(name)) refuse("a locus name is empty or NA");
    auto it = lociIndex_.find(name);
    int index;
    if (it != lociIndex_.end()) {
        index = it->second;
    } else {
        index = static_cast<int>(loci_.size());
        loci_.emplace_back(name);
        lociIndex_.emplace(std::string(name), index);
        // Done as soon as the limit is passed, so that a large table does not go on collecting
        // title text for the rest of the file.
        if (titles_ && loci_.size() > static_cast<std::size_t>(kMaxVectorLoci)) dropTitles();
    }
    cached = index;
    cachedName.assign(name);
    return index;
}

// Needs all four place columns and both loci already in loci_. The two ends are checked
// separately, so that a conflict is reported in the column of the locus it concerns.
void Reader::notePlaces(int a, int b, const std::string_view* f) {
    if (places_.size() < loci_.size()) places_.resize(loci_.size());
    std::string wrong = notePlace(places_[static_cast<std::size_t>(a)], f[col_.chromA], f[col_.posA]);
    if (!wrong.empty()) refuseColumn(col_.chromA, "locus " + loci_[static_cast<std::size_t>(a)] + ": " + wrong);
    wrong = notePlace(places_[static_cast<std::size_t>(b)], f[col_.chromB], f[col_.posB]);
    if (!wrong.empty()) refuseColumn(col_.chromB, "locus " + loci_[static_cast<std::size_t>(b)] + ": " + wrong);
}

Panel& Reader::subpopPanel(std::string_view name) {
    // Rows of a pair visit the populations in file order: the next one is the likely one.
    int next = lastPop_ + 1;
    if (next < static_cast<int>(subpops_.size()) && subpops_[static_cast<std::size_t>(next)].name == name) {
        lastPop_ = next;
        return subpops_[static_cast<std::size_t>(next)];
    }
    auto it = popIndex_.find(name);
    if (it != popIndex_.end()) {
        lastPop_ = it->second;
    } else {
        // An empty name is never stored, so testing it only where a population would be added is
        // enough.
        if (name.empty()) refuseColumn(col_.population, "empty in a subpop row");
        lastPop_ = static_cast<int>(subpops_.size());
        // Growing the vector may move the panels, so a reference returned earlier must not be kept
        // across calls; readRow fetches its panel anew for each row.
        subpops_.emplace_back();
        subpops_.back().kind = Panel::Kind::subpop;
        subpops_.back().name.assign(name);
        popIndex_.emplace(std::string(name), lastPop_);
    }
    return subpops_[static_cast<std::size_t>(lastPop_)];
}

void Reader::restride(std::size_t slots) {
    // At least doubles the stride, so that a file with many populations copies the grid only a few
    // times. The seventh population has slot 8: restride(9) turns a stride of 8 into max(9, 16) =
    // 16.
    std::size_t stride = std::max(slots, 2 * stride_);
    std::size_t pairs = grid_.size() / stride_;
    std::vector<uint8_t> grid(pairs * stride, cell::kNoRow);
    for (std::size_t p = 0; p < pairs; ++p) std::copy_n(grid_.data() + p * stride_, stride_, grid.data() + p * stride);
    grid_.swap(grid);
    stride_ = stride;
}

void Reader::dropTitles() {
    titles_ = false;
    auto drop = [](Panel& panel) {
        // Swapping with an empty temporary gives the memory back, where clear would keep the
        // capacity.
        std::vector<uint32_t>().swap(panel.titleAt);
        std::string().swap(panel.titles);
    };
    for (Panel& panel : subpops_) drop(panel);
    drop(pooled_);
    drop(combined_);
}

void Reader::addTitle(Panel& panel, std::size_t at, const std::string_view* fields, bool tested,
                      std::string_view status) {
    // Sized for every pair of the loci met so far, which covers this one. Pairs without a title
    // keep offset 0, which is also where the first title starts, so the offset alone does not tell
    // whether a pair has one.
    if (panel.titleAt.size() <= at) panel.titleAt.resize(pairIndex(0, static_cast<std::size_t>(loci_.size())), 0);
    panel.titleAt[at] = static_cast<uint32_t>(panel.titles.size());
    std::string& t = panel.titles;
    auto field = [&](const char* label, int column) {
        if (column < 0) return;
        std::string_view v = fields[column];
        if (isNA(v)) return;
        // A comma is due only if this title already has text, which shows in the string having
        // grown past the title's start.
        if (t.size() > panel.titleAt[at]) t += ", ";
        t += label;
        t += ' ';
        t += v;
    };
    if (!tested) {
        t += "no test (";
        t += status;
        t += ")";
    }
    field("n", col_.n);
    field("r_common", col_.r);
    field("chisq", col_.chisq);
    field("df", col_.df);
    field("p", col_.p);
    field("q_bh", col_.q);
    field("p_perm", col_.pPerm);
    field("q_bh_perm", col_.qPerm);
    field("shuffles", col_.shuffles);
    field("t2", col_.t2);
    field("p_t2", col_.pT2);
    field("populations", col_.popsCombined);
    field("distance", col_.distance);
    // Ends the title, since titles holds those of one panel end to end and titleAt records only
    // where each begins.
    t += '\n';
}

void Reader::readRow(std::string_view text) {
    // The tabs are found eight bytes at a time: a byte-wise loop mispredicts at every field.
    const char* s = text.data();
    const char* const end = s + text.size();
    const char* start = s;
    int k = 0;
    auto split = [&](const char* tab) {
        // The last column is reserved for the text after the final tab, so a tab that would fill
        // it means too many fields. Refusing here also keeps k inside fields_.
        if (k + 1 == col_.count)
            refuse("more fields than the " + std::to_string(col_.count) + " columns of the header");
        fields_[static_cast<std::size_t>(k++)] = std::string_view(start, static_cast<std::size_t>(tab - start));
        start = tab + 1;
    };
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; end - s >= 8; s += 8) {
        // memcpy reads eight bytes from an address of any alignment.
        uint64_t word;
        std::memcpy(&word, s, 8);
        // Tabs become zero bytes. A tab gives 00, then 00 + 7F = 7F, and the inverted OR is 80; an
        // A gives 41 ^ 09 = 48, then 48 + 7F = C7, which ORed with 7F is FF and inverts to 00.
        uint64_t t = word ^ (kOnes * '\t');
        // The high bit of each byte that is zero in t, exactly (no borrow between bytes).
        uint64_t tabs = ~(((t & kLow7) + kLow7) | t | kLow7);
        while (tabs != 0) {
            // The lowest set bit belongs to the first tab where the low byte of a word is the
            // first in memory. A tab in byte 2 sets bit 23, and 23 >> 3 = 2.
            split(s + (std::countr_zero(tabs) >> 3));
            tabs &= tabs - 1;
        }
    }
    for (; s < end; ++s)
        if (*s == '\t') split(s);
    fields_[static_cast<std::size_t>(k++)] = std::string_view(start, static_cast<std::size_t>(end - start));
    // Surplus fields were refused while splitting, so only a row that is too short gets here.
    if (k != col_.count)
        refuse(std::to_string(k) + " fields where the header has " + std::to_string(col_.count) + " columns");
    const std::string_view* f = fields_.data();

    std::string_view scope = f[col_.scope];
    std::string_view pop = f[col_.population];
    Panel* panel;
    bool chosen;
    if (scope == "subpop") {
        if (isNA(pop)) refuseColumn(col_.population, "NA in a subpop row; the population's name belongs here");
        // Called even where subpop rows are not drawn, so populations are numbered as they appear
        // in the whole file.
        panel = &subpopPanel(pop);
        chosen = request_.subpop;
    } else if (scope == "pooled" || scope == "combined") {
        if (!isNA(pop))
            refuseColumn(col_.population,
                         "\"" + std::string(pop) + "\" in a " + std::string(scope) + " row, which has NA here");
        panel = scope == "pooled" ? &pooled_ : &combined_;
        // A row that is not drawn still passes the checks below before readRow leaves it. The
        // combined scope is not drawn for r.
        chosen = scope == "pooled" ? request_.pooled : request_.combined && value_ != PlotValue::r;
    } else {
        refuseColumn(col_.scope, "\"" + std::string(scope.substr(0, 40)) + "\" is not subpop, pooled or combined");
    }

    int a = locusIndex(f[col_.locusA], lastA_, lastAName_);
    int b = locusIndex(f[col_.locusB], lastB_, lastBName_);
    if (a == b) refuse("the pair joins the locus " + loci_[static_cast<std::size_t>(a)] + " with itself");
    if (col_.chromA >= 0) notePlaces(a, b, f);

    std::string_view status = f[col_.status];
    bool ok = status == "ok";
    if (!ok && status != "fixed" && status != "no_data" && status != "no_test" && status != "fault")
        refuseColumn(col_.status,
                     "\"" + std::string(status.substr(0, 40)) + "\" is not one of ok, fixed, no_data, no_test, fault");
    // These columns only show up in titles, so their text is checked but not converted.
    checkNumber(col_.n, f[col_.n]);
    checkNumber(col_.chisq, f[col_.chisq]);
    checkNumber(col_.df, f[col_.df]);
    double r = 0;
    if (value_ == PlotValue::r)
        r = number(col_.r, f[col_.r]);
    else
        checkNumber(col_.r, f[col_.r]);

    // The probabilities of a tested row: asymptotic, and permutation where the row has them.
    bool hasPerm = col_.pPerm >= 0 && ok && !isNA(f[col_.pPerm]);
    double p = 1, q = 1, pPerm = 1, qPerm = 1;
    if (ok) {
        if (needAsymptotic_) {
            p = probability(col_.p, f[col_.p]);
            q = probability(col_.q, f[col_.q]);
        } else {
            checkNumber(col_.p, f[col_.p]);
            checkNumber(col_.q, f[col_.q]);
        }
    }
    if (hasPerm) {
        pPerm = probability(col_.pPerm, f[col_.pPerm]);
        qPerm = probability(col_.qPerm, f[col_.qPerm]);
    }
    uint8_t value = cell::kNoTest;
    // An ok row without p_perm counts as untested when the colour is perm, and its cell keeps
    // kNoTest.
    bool tested = ok && (value_ != PlotValue::perm || hasPerm);
    if (tested) {
        switch (value_) {
        case PlotValue::perm: value = probabilityStep(pPerm); break;
        case PlotValue::q: value = probabilityStep(q); break;
        case PlotValue::r:
            if (panel != &combined_) {
                if (std::isnan(r)) refuseColumn(col_.r, "NA in a row whose pair has a test");
                value = correlationStep(r);
            }
            break;
        default: value = probabilityStep(p); break;
        }
    }
    // Marks are ORed onto the colour step, so the steps and kNoTest have to leave those two bits
    // clear. With alpha 0.05, p = 0.01 and q = 0.08 give a ring and no dot. Marks depend on their
    // own columns, not on whether the cell has a colour.
    if (marks_ == PlotMarks::q && ok) {
        if (p <= request_.alpha) value |= cell::kRing;
        if (q <= request_.alpha) value |= cell::kDot;
    } else if (marks_ == PlotMarks::perm && hasPerm) {
        if (pPerm <= request_.alpha) value |= cell::kRing;
        if (qPerm <= request_.alpha) value |= cell::kDot;
    }
    // Decided by the counting column alone, so a row can count as tested although its cell shows
    // no colour.
    bool counted = countPerm_ ? hasPerm : ok;
    bool significant = counted && (countPerm_ ? qPerm : q) <= request_.alpha;
    panel->hasRows = true;
    if (!chosen) return;

    // A pair lands in the same cell whichever locus the row names first: loci 3 and 1 give
    // pairIndex(1, 3) = 3 + 1 = 4.
    std::size_t i = static_cast<std::size_t>(std::min(a, b)), j = static_cast<std::size_t>(std::max(a, b));
    std::size_t at = pairIndex(i, j);
    std::size_t slot = panel == &pooled_ ? 0 : panel == &combined_ ? 1 : 2 + static_cast<std::size_t>(lastPop_);
    // Has to come before the resize below, which reckons with the new stride.
    if (slot >= stride_) restride(slot + 1);
    // Grows by whole rows of the triangle, up to the larger locus: for j = 3 it holds pairIndex(0,
    // 4) = 6 pairs. New bytes are kNoRow, which is how a second row for a pair is noticed, so no
    // coded value may equal it.
    if ((at + 1) * stride_ > grid_.size()) grid_.resize(pairIndex(0, j + 1) * stride_, cell::kNoRow);
    uint8_t& stored = grid_[at * stride_ + slot];
    if (stored != cell::kNoRow)
        refuse(
            "a second row for the pair " + loci_[i] + ", " + loci_[j] + " in " +
            (panel->kind == Panel::Kind::subpop ? "the population " + panel->name : "the " + panel->name + " scope"));
    stored = value;
    if (counted) {
        ++panel->tested;
        if (significant) ++panel->significant;
    }
    if (titles_) addTitle(*panel, at, f, tested, status);
}

// The items of a --pops list that name no population of the file, refused with the file named;
// positions beyond the populations likewise.  resolveSelection does the rest.
void checkPopulationList(const std::string& list, const std::vector<std::string>& names, const std::string& file) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string item = trimmed(
            std::string_view(list).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Digits with at most one dash between them are a position or a range, such as 3 or 2-5;
        // anything else, -3 included, is taken as a name. A population whose name is all digits
        // can therefore be chosen only by position.
        bool position = !item.empty() && item.find_first_not_of("0123456789-") == std::string::npos &&
                        item.front() != '-' && item.back() != '-' && std::count(item.begin(), item.end(), '-') <= 1;
        if (position) {
            std::size_t dash = item.find('-');
            std::string last = dash == std::string::npos ? item : item.substr(dash + 1);
            // The length test comes first because stol throws on a number too large for a long;
            // nine digits fit even in 32 bits. Only the upper end of a range is compared with the
            // number of populations.
            if (last.size() > 9 || std::stol(last) > static_cast<long>(names.size()))
                refuseRun("ldsub: --pops " + item + ": " + file + " holds " + std::to_string(names.size()) +
                          " population" + (names.size() == 1 ? "" : "s"));
        } else if (!item.empty() && std::find(names.begin(), names.end(), item) == names.end()) {
            refuseRun("ldsub: --pops: " + file + " has no population named \"" + item +
                      "\" (names as in its population column)");
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

PairsPicture Reader::read() {
    tablelines::forEachLine(request_.input, line_, "a pairs table", [this](std::string_view text) {
        if (text.find('\0') != std::string_view::npos)
            refuse("a NUL byte, which a text file does not hold; is this the pairs table, saved as text?");
        if (line_ == 1)
            readHeader(text);
        else
            readRow(text);
    });
    if (line_ == 0) refuseRun("ldsub: " + request_.input + " is empty; plot reads the PREFIX.pairs.tsv of ldsub table");
    if (line_ == 1) refuseRun("ldsub: " + request_.input + " holds a header and no rows");

    PairsPicture picture;
    picture.fileLabel = tablelines::fileLabel(request_.input);
    picture.value = value_;
    picture.marks = marks_;
    picture.countColumn = countPerm_ ? "q_bh_perm" : "q_bh";
    picture.countPColumn = countPerm_ ? "p_perm" : "p";
    picture.alpha = request_.alpha;
    picture.titles = titles_;
    // loci_ is empty from here on, so the code below takes names and their number from
    // picture.loci.
    picture.loci = std::move(loci_);

    std::vector<std::string> popNames;
    for (const Panel& p : subpops_) popNames.push_back(trimmed(p.name));
    std::vector<int> pops;
    if (!request_.pops.empty()) {
        checkPopulationList(request_.pops, popNames, request_.input);
        pops = resolveSelection(request_.pops, popNames, "population");
    } else {
        // Without a list, the populations are drawn in the order in which the file first names
        // them.
        for (int k = 0; k < static_cast<int>(subpops_.size()); ++k) pops.push_back(k);
    }
    // Only a scope that was asked for by name is refused when it has no rows; otherwise it is left
    // out of the picture.
    if (request_.scopeGiven) {
        if (request_.subpop && subpops_.empty())
            refuseRun("ldsub: --scope subpop: " + request_.input + " has no subpop rows");
        if (request_.pooled && !pooled_.hasRows)
            refuseRun("ldsub: --scope pooled: " + request_.input + " has no pooled rows");
        if (request_.combined && !combined_.hasRows && value_ != PlotValue::r)
            refuseRun("ldsub: --scope combined: " + request_.input + " has no combined rows");
    }
    pooled_.kind = Panel::Kind::pooled;
    pooled_.name = "pooled";
    combined_.kind = Panel::Kind::combined;
    combined_.name = "combined";

    std::size_t n = picture.loci.size();
    std::size_t cellCount = n < 2 ? 0 : pairIndex(0, n);
    std::vector<std::size_t> slots;
    // Moves a panel into the picture and notes its slot, so that slots[k] stays the grid column of
    // picture.panels[k]. The order of the calls below is the order of the panels.
    auto take = [&](Panel& panel, std::size_t slot) {
        panel.cells.resize(cellCount);
        if (titles_) panel.titleAt.resize(cellCount, 0);
        picture.panels.push_back(std::move(panel));
        slots.push_back(slot);
    };
    if (request_.subpop)
        for (int k : pops) {
            subpops_[static_cast<std::size_t>(k)].position = k + 1;
            take(subpops_[static_cast<std::size_t>(k)], 2 + static_cast<std::size_t>(k));
        }
    if (request_.pooled && pooled_.hasRows) take(pooled_, 0);
    if (request_.combined && value_ != PlotValue::r && combined_.hasRows) take(combined_, 1);
    // Loci that occur only in rows not drawn never made the grid grow; their pairs are filled in
    // here as kNoRow so that the copy stays within bounds.
    grid_.resize(cellCount * stride_, cell::kNoRow);
    // Turns the grid from pair by pair into one array per panel, walking it in memory order.
    for (std::size_t at = 0; at < cellCount; ++at) {
        const uint8_t* row = grid_.data() + at * stride_;
        for (std::size_t k = 0; k < slots.size(); ++k) picture.panels[k].cells[at] = row[slots[k]];
    }
    if (picture.panels.empty())
        refuseRun("ldsub: " + request_.input + ": the chosen scopes hold no rows to draw" +
                  (value_ == PlotValue::r ? " (--value r draws no combined panel: it has no r)" : ""));

    // Gives each locus a place even where the table has no map columns; these are all empty, and
    // orderLoci then keeps the file order.
    places_.resize(n);
    picture.order = orderLoci(places_);
    if (picture.order.mapped) {
        // One list of sources serves all panels, as they share the pair index. Only the title
        // offsets move with the cells; the title text stays where it is.
        std::vector<uint32_t> sources = pairSources(picture.order);
        for (Panel& panel : picture.panels) {
            reorderPairs(panel.cells, sources);
            reorderPairs(panel.titleAt, sources);
        }
        tablelines::takeDrawingOrder(picture.order, picture.loci, places_, picture.places);
    }
    return picture;
}

}  // namespace

PairsPicture readPairsTable(const PlotRequest& request) { return Reader(request).read(); }
