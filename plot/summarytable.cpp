/*
 * Reads a summary table line by line into a SummaryPicture and tells such a table from a pairs
 * table. Reader takes the header first, which fixes the column indexes and whether the run had
 * permutations, and then each row, which fills triangular arrays indexed by pair. Loci are
 * numbered as they first appear, so the arrays grow while reading. What depends on the whole table
 * waits until the last row: the check for missing pairs, the colour steps of the counts and the
 * drawing order. A malformed table ends in a refusal, not in a partial picture.
 */
#include "plot/summarytable.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <tuple>

#include <unistd.h>

#include "plot/svgtext.h"
#include "plot/tablelines.h"
#include "textio/runerror.h"
#include "textio/textfile.h"

namespace {

using tablelines::endsWith;
using tablelines::forEachLine;

const char* const kSummaryColumns =
    "locus_a, locus_b, populations, populations_ld, populations_ld_q, combined_p_perm, combined_q_bh_perm, "
    "pooled_p_perm, mean_r_common, d2_is, d2_st, within_share";

// The value of `key` in a run.tsv (key, value rows), or empty.
std::string runValue(const std::string& path, const std::string& key) {
    // The run file is optional: one that is absent or unreadable gives the empty value before any
    // line is read.
    if (::access(path.c_str(), R_OK) != 0) return "";
    std::string value;
    long number = 0;
    forEachLine(path, number, "a table", [&](std::string_view text) {
        std::size_t tab = text.find('\t');
        // The value is all that follows the first tab, further tabs included; where a key is
        // repeated the last row read wins.
        if (tab != std::string_view::npos && text.substr(0, tab) == key) value = std::string(text.substr(tab + 1));
    });
    return value;
}

// Serves one table: read() moves the picture out at its end, so a Reader is used once. It keeps a
// reference to the request, which must outlive it.
class Reader {
public:
    explicit Reader(const PlotRequest& request) : request_(request) {}
    SummaryPicture read();

private:
    [[noreturn]] void refuse(const std::string& what) const { tablelines::refuseLine(request_.input, line_, what); }
    [[noreturn]] void refuseColumn(int column, const std::string& what) const {
        tablelines::refuseCell(request_.input, line_, header_[static_cast<std::size_t>(column)], what);
    }
    void readHeader(std::string_view text);
    void readRow(std::string_view text);
    double number(int column, std::string_view s) const;
    double probability(int column, std::string_view s) const;
    long count(int column, std::string_view s) const;
    int locus(std::string_view name);

    const PlotRequest& request_;
    // Handed to forEachLine as its line counter, so the refusals made while a line is handled name
    // that line.
    long line_ = 0;
    std::vector<std::string> header_;
    // Indexes into header_, and so into the fields of a row; -1 stands for a column that is absent
    // or not asked for.
    int locusA_ = -1, locusB_ = -1, pops_ = -1, ld_ = -1, p_ = -1, q_ = -1, within_ = -1;
    int chromA_ = -1, chromB_ = -1, posA_ = -1, posB_ = -1, distance_ = -1;
    // By locus number in the file's order, like picture_.loci until read() puts both in drawing
    // order.
    std::vector<LocusPlace> places_;
    SummaryPicture picture_;
    tablelines::NameIndex index_;
    // Views into the line being handled, reused from row to row; they must not be kept beyond it.
    std::vector<std::string_view> fields_;
    std::vector<int32_t> ld_counts_;  // by pairIndex; -1: no row yet, -2: no population tested
    // The steps above the diagonal by pairIndex, moved into picture_ once every pair is known to
    // have a row.
    std::vector<uint8_t> upper_;
    std::vector<long> lines_;  // the line of each pair's row, for a second row's message
};

void Reader::readHeader(std::string_view text) {
    tablelines::refuseEditedHeader(request_.input, text);
    tablelines::splitTabs(text, fields_);
    // The names are copied because fields_ is overwritten by the next row, while titles and
    // refusals need the header to the end.
    for (std::string_view f : fields_) header_.emplace_back(f);
    auto find = [this](const char* name) { return tablelines::findColumn(header_, name, request_.input); };
    auto need = [&](const char* name) {
        int at = find(name);
        if (at < 0)
            refuse(std::string("the column ") + name + " is missing; a summary table of ldsub table has the columns " +
                   kSummaryColumns);
        return at;
    };
    locusA_ = need("locus_a");
    locusB_ = need("locus_b");
    pops_ = need("populations");
    ld_ = need("populations_ld");
    // With both p columns present the permutation one is taken. With neither, perm is true as
    // well, so the refusal below names combined_p_perm as the missing column.
    picture_.perm = find("combined_p_perm") >= 0 || find("combined_p") < 0;
    // The requested value is checked before the p and q columns are looked up, so a choice that
    // does not fit the table gets its own message.
    if (request_.value == PlotValue::p && picture_.perm)
        refuse("--value p: this summary holds combined_p_perm (a run with permutations); leave out --value for it");
    if (request_.value == PlotValue::perm && !picture_.perm)
        refuse("--value perm: this summary holds combined_p (a run with --permutations 0); leave out --value for it");
    if (request_.value == PlotValue::q || request_.value == PlotValue::r)
        refuse("a summary table draws the combined p (the default) or --value within");
    picture_.pColumn = picture_.perm ? "combined_p_perm" : "combined_p";
    picture_.qColumn = picture_.perm ? "combined_q_bh_perm" : "combined_q_bh";
    picture_.ldBasis = picture_.perm ? "p_perm" : "p";
    p_ = need(picture_.pColumn.c_str());
    q_ = need(picture_.qColumn.c_str());
    picture_.within = request_.value == PlotValue::within;
    // Only asked for when it is drawn; otherwise within_ stays -1 and within_share, if present,
    // merely appears in the titles.
    if (picture_.within) within_ = need("within_share");
    chromA_ = find("chromosome_a");
    chromB_ = find("chromosome_b");
    posA_ = find("position_a");
    posB_ = find("position_b");
    distance_ = find("distance");
    // Afterwards the four columns are all present or all absent, which is why readRow tests
    // chromA_ alone.
    tablelines::checkPlaceColumns(chromA_, chromB_, posA_, posB_, request_.input);
}

double Reader::number(int column, std::string_view s) const {
    if (s == "NA") return std::nan("");
    double v = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    // The whole field must be consumed, so "0.5x" is refused. A value too small for a double, such
    // as 1e-400, is reported as out of range and leaves v at 0, which is accepted as p = 0.
    if (s.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        refuseColumn(column, "\"" + std::string(s.substr(0, 40)) + "\" is not a number (nor NA)");
    return v;
}

double Reader::probability(int column, std::string_view s) const {
    double v = number(column, s);
    // NaN stands for NA and passes; the caller decides whether NA is allowed in its column.
    if (!std::isnan(v) && !(v >= 0 && v <= 1))
        refuseColumn(column, "\"" + std::string(s) + "\" is not a value between 0 and 1 (nor NA)");
    return v;
}

long Reader::count(int column, std::string_view s) const {
    long v = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    // The upper limit keeps every count within the int32_t of ld_counts_.
    if (s.empty() || ptr != end || ec != std::errc() || v < 0 || v > 1000000000)
        refuseColumn(column, "\"" + std::string(s.substr(0, 40)) + "\" is not a count of populations");
    return v;
}

// The number of a locus, giving a new name the next free one; it is also the index into
// picture_.loci.
int Reader::locus(std::string_view name) {
    if (name.empty() || name == "NA") refuse("a locus name is empty or NA");
    auto it = index_.find(name);
    if (it != index_.end()) return it->second;
    int k = static_cast<int>(picture_.loci.size());
    picture_.loci.emplace_back(name);
    index_.emplace(std::string(name), k);
    return k;
}

void Reader::readRow(std::string_view text) {
    tablelines::splitTabs(text, fields_);
    const std::vector<std::string_view>& f = fields_;
    // The column indexes come from the header, so equal lengths are what keeps every f[...] below
    // within range.
    if (f.size() != header_.size())
        refuse(std::to_string(f.size()) + " fields where the header has " + std::to_string(header_.size()) +
               " columns");
    int a = locus(f[static_cast<std::size_t>(locusA_)]), b = locus(f[static_cast<std::size_t>(locusB_)]);
    if (a == b) refuse("the pair joins the locus " + picture_.loci[static_cast<std::size_t>(a)] + " with itself");
    if (chromA_ >= 0) {
        // This row may have added one or two loci, and both need an entry before their places are
        // noted.
        if (places_.size() < picture_.loci.size()) places_.resize(picture_.loci.size());
        for (auto [locus, chrom, pos] : {std::tuple{a, chromA_, posA_}, std::tuple{b, chromB_, posB_}}) {
            std::string wrong = notePlace(places_[static_cast<std::size_t>(locus)], f[static_cast<std::size_t>(chrom)],
                                          f[static_cast<std::size_t>(pos)]);
            if (!wrong.empty())
                refuseColumn(chrom, "locus " + picture_.loci[static_cast<std::size_t>(locus)] + ": " + wrong);
        }
    }
    long pops = count(pops_, f[static_cast<std::size_t>(pops_)]);
    std::string_view ldText = f[static_cast<std::size_t>(ld_)];
    // NA is taken as 0 only where no population was tested; with tested populations it goes to
    // count(), which refuses it.
    long ld = pops == 0 && ldText == "NA" ? 0 : count(ld_, ldText);
    if (ld > pops) refuseColumn(ld_, std::to_string(ld) + " populations in LD of " + std::to_string(pops) + " tested");
    double p = probability(p_, f[static_cast<std::size_t>(p_)]);
    double q = probability(q_, f[static_cast<std::size_t>(q_)]);
    if (!std::isnan(p) && std::isnan(q)) refuseColumn(q_, "NA where " + picture_.pColumn + " has a value");
    double share = within_ >= 0 ? probability(within_, f[static_cast<std::size_t>(within_)]) : NAN;

    // The smaller number comes first, so a row B, A falls on the same entry as A, B and is caught
    // as a second row.
    std::size_t i = static_cast<std::size_t>(std::min(a, b)), j = static_cast<std::size_t>(std::max(a, b));
    std::size_t at = pairIndex(i, j);
    if (ld_counts_.size() <= at) {
        // The index of a pair does not depend on how many loci follow, so growing for a new locus
        // j leaves earlier entries in place. New entries are marked -1 until their row arrives.
        ld_counts_.resize(pairIndex(0, j + 1), -1);
        upper_.resize(ld_counts_.size(), kNoTestStep);
        lines_.resize(ld_counts_.size(), 0);
    }
    if (ld_counts_[at] != -1)
        refuse("a second row for the pair " + picture_.loci[i] + ", " + picture_.loci[j] + " (the first on line " +
               std::to_string(lines_[at]) + ")");
    lines_[at] = line_;
    // An untested pair gets -2 rather than 0 or -1: it has a row, so it is not missing, but it
    // must not look like a pair tested without any LD.
    ld_counts_[at] = pops == 0 ? -2 : static_cast<int32_t>(ld);
    // The scale of the counts is known only after the last row, so the count itself is stored here
    // and turned into a step in read().
    picture_.largest = std::max(picture_.largest, pops);
    uint8_t up = kNoTestStep;
    if (picture_.within) {
        if (!std::isnan(share)) up = shareStep(share);
    } else if (!std::isnan(p)) {
        up = probabilityStep(p);
    }
    // The dot is a flag added to the colour step. A q equal to alpha gets one; the within view has
    // none.
    if (!std::isnan(q) && q <= request_.alpha && !picture_.within) up |= cell::kDot;
    upper_[at] = up;

    // Once the loci exceed the limit for hover titles those gathered so far are useless. Swapping
    // with empty temporaries releases their memory, which clear() need not do, and hasTitles stays
    // false for the remaining rows.
    if (picture_.hasTitles && picture_.loci.size() > static_cast<std::size_t>(kMaxVectorLoci)) {
        picture_.hasTitles = false;
        std::vector<uint32_t>().swap(picture_.titleAt);
        std::string().swap(picture_.titles);
    }
    if (picture_.hasTitles) {
        if (picture_.titleAt.size() <= at) picture_.titleAt.resize(ld_counts_.size(), 0);
        // The byte offset where this pair's title starts; the title runs to the next newline.
        picture_.titleAt[at] = static_cast<uint32_t>(picture_.titles.size());
        bool first = true;
        for (std::size_t c = 0; c < f.size(); ++c) {
            const int column = static_cast<int>(c);
            // The places lead the title (plot/summaryfigure.cpp); a distance only where there is one.
            if (column == locusA_ || column == locusB_ || column == chromA_ || column == chromB_ || column == posA_ ||
                column == posB_ || (column == distance_ && f[c] == "NA"))
                continue;
            if (!first) picture_.titles += ", ";
            first = false;
            // Names and values are escaped here, so titles already holds markup.
            picture_.titles += escaped(header_[c]) + " " + escaped(f[c]);
        }
        picture_.titles += '\n';
    }
}

SummaryPicture Reader::read() {
    picture_.hasTitles = true;
    picture_.alpha = request_.alpha;
    forEachLine(request_.input, line_, "a table", [this](std::string_view text) {
        if (line_ == 1)
            readHeader(text);
        else
            readRow(text);
    });
    // The counter still at 0 means that no line was read at all, and at 1 that only the header
    // was.
    if (line_ == 0)
        refuseRun("ldsub: " + request_.input + " is empty; plot reads the PREFIX.summary.tsv of ldsub table");
    if (line_ == 1) refuseRun("ldsub: " + request_.input + " holds a header and no rows");
    const std::size_t n = picture_.loci.size();
    const std::size_t pairs = pairIndex(0, n);
    ld_counts_.resize(pairs, -1);
    upper_.resize(pairs, kNoTestStep);
    // The table must hold the full triangle: 4 loci need 6 rows. The first gap found is the one
    // reported.
    for (std::size_t j = 1; j < n; ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (ld_counts_[pairIndex(i, j)] == -1)
                refuseRun("ldsub: " + request_.input + ": no row for the pair " + picture_.loci[i] + ", " +
                          picture_.loci[j] + "; a summary table has a row for every pair of its " + std::to_string(n) +
                          " loci");
    picture_.lower.resize(pairs);
    // Both -1 and -2 are below 0, and after the check above only -2 is left. If largest is 0 every
    // pair is untested, so countStep is not called with a scale of 0.
    for (std::size_t k = 0; k < pairs; ++k)
        picture_.lower[k] = ld_counts_[k] < 0 ? kNoTestStep : countStep(ld_counts_[k], picture_.largest);
    picture_.upper = std::move(upper_);
    // Without place columns places_ is still empty; this gives orderLoci one entry per locus
    // either way.
    places_.resize(n);
    picture_.order = orderLoci(places_);
    if (picture_.order.mapped) {
        // One list of sources serves all three arrays, so the count, the upper step and the title
        // of a pair move together. The text of titles stays in file order; only the offsets move.
        std::vector<uint32_t> sources = pairSources(picture_.order);
        reorderPairs(picture_.lower, sources);
        reorderPairs(picture_.upper, sources);
        if (picture_.hasTitles) {
            picture_.titleAt.resize(pairs, 0);
            reorderPairs(picture_.titleAt, sources);
        }
        tablelines::takeDrawingOrder(picture_.order, picture_.loci, places_, picture_.places);
    }
    picture_.fileLabel = tablelines::fileLabel(request_.input);
    if (endsWith(request_.input, ".summary.tsv")) {
        // 12 is the length of ".summary.tsv", so x.summary.tsv leads to x.run.tsv.
        std::string run = request_.input.substr(0, request_.input.size() - 12) + ".run.tsv";
        std::string alpha = runValue(run, "alpha");
        if (!alpha.empty()) {
            double a = 0;
            auto [ptr, ec] = std::from_chars(alpha.data(), alpha.data() + alpha.size(), a);
            // Only a complete number above 0 and at most 1 is taken; otherwise tableAlpha stays
            // NaN, meaning not recorded.
            if (ec == std::errc() && ptr == alpha.data() + alpha.size() && a > 0 && a <= 1) picture_.tableAlpha = a;
        }
    }
    // A member is not moved on return by itself; without std::move the whole picture would be
    // copied.
    return std::move(picture_);
}

}  // namespace

// The two known endings settle the question without opening the file; only other names have their
// header looked at.
bool isSummaryTable(const std::string& path) {
    if (endsWith(path, ".summary.tsv")) return true;
    if (endsWith(path, ".pairs.tsv")) return false;
    long number = 0;
    bool summary = false;
    forEachLine(
        path, number, "a table",
        [&](std::string_view text) {
            std::vector<std::string_view> f;
            tablelines::splitTabs(text, f);
            bool scope = std::find(f.begin(), f.end(), "scope") != f.end();
            bool ld = std::find(f.begin(), f.end(), "populations_ld") != f.end();
            summary = !scope && ld;
        },
        true);
    return summary;
}

SummaryPicture readSummaryTable(const PlotRequest& request) { return Reader(request).read(); }
