// STRUCTURE files, read into a data set.
//
// Rows of blank-separated items: a label, a population number, any extra columns, then the
// alleles; one row per individual with two columns per locus (the two alleles of a locus side by
// side), or two rows per individual (the same label and population, one allele per locus on
// each).  -9 (and 0) is missing; a genotype with one allele missing is stored as missing and
// counted.  A first line of locus names is read when its item count differs from the rows' or
// one of its items is not a whole number (beyond the first); without it loci are named L1, L2, ...
//
// The layout is told from the content where it is certain: two rows when every pair of rows
// (1-2, 3-4, ...) shares its label and no other consecutive rows do, one row when no consecutive
// rows share a label; extra columns from the locus names (item counts), or none.  Where the
// content leaves it open the file is refused with the option that settles it (--structure-rows
// 1|2, --structure-columns N).  Populations are named by their number and come in the order of
// their numbers, as FSTAT's; individuals keep their labels and their file order.  Allele labels
// are the numbers as written, coded 1..k per locus in ascending numeric order.
#include <algorithm>
#include <climits>
#include <numeric>
#include <string_view>
#include <vector>

#include "formats/reader.h"
#include "formats/textlines.h"
#include "textio/runerror.h"

namespace {

// A whole number of at most 9 digits with an optional minus sign.
bool wholeNumber(std::string_view word, int32_t& value) {
    const bool negative = !word.empty() && word[0] == '-';
    uint64_t v;
    if (!parseDigits(word.substr(negative ? 1 : 0), v) || v > 999999999) return false;
    value = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    return true;
}

struct Row {
    long line;
    std::string_view label;
    int32_t population;
    std::size_t first;  // its first item in the item store
    std::size_t count;  // items after the label
};

class StructureReader {
public:
    StructureReader(const ReaderInput& in, InputSummary& summary) : in_(in), summary_(summary) {}
    DataSet read();

private:
    [[noreturn]] void refuse(long line, const std::string& what) const {
        refuseRun(in_.name + ": " + (line > 0 ? "line " + std::to_string(line) + ": " : "") + what +
                  (in_.refusalHint.empty() ? "" : " " + in_.refusalHint));
    }
    void readRows();
    int tellRows() const;
    DataSet build(int rows, std::size_t extra);

    const ReaderInput& in_;
    InputSummary& summary_;
    std::vector<std::string_view> header_;  // locus names
    long headerLine_ = 0;
    std::vector<Row> rows_;
    std::vector<std::string_view> items_;  // every row's items after the label
};

void StructureReader::readRows() {
    TextLines lines(in_.bytes, in_.size);
    std::string_view line, word;
    std::vector<std::string_view> words;
    bool first = true;
    while (lines.next(line)) {
        const long n = lines.number();
        if (isBlankText(line)) refuse(n, "a blank line inside the data; remove it (blank lines may only end the file)");
        words.clear();
        LineWords w(line);
        while (w.next(word)) words.push_back(word);
        bool numbers = words.size() >= 2;
        int32_t v;
        for (std::size_t k = 1; k < words.size() && numbers; ++k) numbers = wholeNumber(words[k], v);
        if (first && !numbers) {
            header_ = words;
            headerLine_ = n;
            first = false;
            continue;
        }
        first = false;
        if (!numbers)
            refuse(n, words.size() < 2 ? "a row of one item; a row holds a label, a population number and alleles"
                                       : "an item that is not a whole number after the label; a row holds a label, a "
                                         "population number and alleles (-9 missing)");
        if (!rows_.empty() && words.size() != rows_.back().count + 1)
            refuse(n, std::to_string(words.size()) + " items, where line " + std::to_string(rows_.back().line) +
                          " has " + std::to_string(rows_.back().count + 1) + "; every row has as many");
        int32_t pop;
        wholeNumber(words[1], pop);
        if (pop < 1) refuse(n, quoted(words[1]) + " is not a population number (1 or more) in the second column");
        rows_.push_back(Row{n, words[0], pop, items_.size(), words.size() - 1});
        items_.insert(items_.end(), words.begin() + 1, words.end());
    }
    if (rows_.empty()) refuse(lines.number() + 1, "no rows of individuals (a label, a population number, alleles)");
    // A header of as many items as the rows, all whole numbers, is a row: nothing to undo, as a
    // first line of numbers is always read as a row.
}

// 1 or 2 rows per individual as the labels show it; 0 when they leave it open.
int StructureReader::tellRows() const {
    bool anyRepeat = false, pairsRepeat = rows_.size() % 2 == 0, othersDiffer = true;
    for (std::size_t r = 1; r < rows_.size(); ++r) {
        const bool same = rows_[r].label == rows_[r - 1].label;
        anyRepeat = anyRepeat || same;
        if (r % 2 == 1 && !same) pairsRepeat = false;
        if (r % 2 == 0 && same) othersDiffer = false;
    }
    if (!anyRepeat) return 1;
    if (pairsRepeat && othersDiffer) return 2;
    return 0;
}

DataSet StructureReader::build(int rows, std::size_t extra) {
    const std::size_t items = rows_.front().count;  // population, extra columns, alleles
    if (items < 1 + extra + 1)
        refuse(rows_.front().line, "no allele columns after the population and " + std::to_string(extra) +
                                       " extra columns; check --structure-columns");
    const std::size_t alleleColumns = items - 1 - extra;
    if (rows == 1 && alleleColumns % 2 != 0)
        refuse(rows_.front().line, std::to_string(alleleColumns) +
                                       " allele columns, an odd number for one row per individual (two columns per "
                                       "locus); give the extra columns with --structure-columns N or the layout "
                                       "with --structure-rows 2");
    if (rows == 2 && rows_.size() % 2 != 0)
        refuse(rows_.back().line, "an odd number of rows for two rows per individual; the last individual has one");
    const std::size_t loci = rows == 1 ? alleleColumns / 2 : alleleColumns;
    if (loci > static_cast<std::size_t>(INT32_MAX / 2)) refuse(rows_.front().line, "too many loci");
    const std::size_t individuals = rows_.size() / static_cast<std::size_t>(rows);

    // Locus names: the header's last `loci` items (a header may name the extra columns too).
    DataSet data;
    if (!header_.empty() && header_.size() != loci && header_.size() != loci + extra)
        refuse(headerLine_, "the first line names " + std::to_string(header_.size()) + " loci, but the rows hold " +
                                std::to_string(loci) + " (with " + std::to_string(extra) +
                                " extra columns); check --structure-columns and --structure-rows");
    data.loci.resize(loci);
    for (std::size_t l = 0; l < loci; ++l) {
        Locus& locus = data.loci[l];
        locus.name = header_.empty() ? "L" + std::to_string(l + 1) : std::string(header_[header_.size() - loci + l]);
        locus.line = headerLine_;
        locus.sourceIndex = static_cast<int32_t>(l);
    }
    // Alleles per individual and locus, as numbers (-1: missing).
    std::vector<int32_t> alleles(individuals * loci * 2);
    int64_t halfMissing = 0, zeros = 0;
    long firstHalf = 0;
    for (std::size_t i = 0; i < individuals; ++i) {
        const Row& a = rows_[i * static_cast<std::size_t>(rows)];
        if (rows == 2) {
            const Row& b = rows_[i * 2 + 1];
            if (b.label != a.label)
                refuse(b.line, "the label " + quoted(b.label) + " differs from " + quoted(a.label) + " on line " +
                                   std::to_string(a.line) + "; with two rows per individual both rows carry its label");
            if (b.population != a.population)
                refuse(b.line, "population " + std::to_string(b.population) + " differs from " +
                                   std::to_string(a.population) + " on line " + std::to_string(a.line) +
                                   " for the same individual");
        }
        for (std::size_t l = 0; l < loci; ++l) {
            int32_t v[2];
            long line[2];
            for (int k = 0; k < 2; ++k) {
                const Row& r = rows == 1 ? a : rows_[i * 2 + static_cast<std::size_t>(k)];
                const std::size_t column = rows == 1 ? 2 * l + static_cast<std::size_t>(k) : l;
                wholeNumber(items_[r.first + 1 + extra + column], v[k]);
                line[k] = r.line;
                if (v[k] < 0 && v[k] != -9)
                    refuse(r.line, "the allele " + std::to_string(v[k]) + " at locus " + std::to_string(l + 1) + " (" +
                                       data.loci[l].name + "); alleles are 0 or more, and -9 is missing");
                if (v[k] == 0) ++zeros;
                if (v[k] <= 0) v[k] = -1;
            }
            if ((v[0] < 0) != (v[1] < 0)) {
                if (halfMissing++ == 0) firstHalf = v[0] < 0 ? line[1] : line[0];
                v[0] = v[1] = -1;
            }
            alleles[(i * loci + l) * 2] = v[0];
            alleles[(i * loci + l) * 2 + 1] = v[1];
        }
    }
    summary_.halfMissing = halfMissing;
    summary_.firstHalfMissingLine = firstHalf;
    if (zeros > 0)
        summary_.notes.push_back(std::to_string(zeros) + (zeros == 1 ? " allele 0 is" : " alleles 0 are") +
                                 " read as missing (STRUCTURE's missing value is -9)");
    // Codes 1..k in ascending order of the allele numbers.
    data.individualCount = static_cast<int32_t>(individuals);
    data.genotypes.resize(loci * individuals);
    std::vector<int32_t> values;
    for (std::size_t l = 0; l < loci; ++l) {
        values.clear();
        for (std::size_t i = 0; i < individuals; ++i)
            for (int k = 0; k < 2; ++k)
                if (alleles[(i * loci + l) * 2 + static_cast<std::size_t>(k)] >= 0)
                    values.push_back(alleles[(i * loci + l) * 2 + static_cast<std::size_t>(k)]);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        if (values.size() > static_cast<std::size_t>(kMaxAlleleCode))
            refuse(0, "locus " + data.loci[l].name + " has more than " + std::to_string(kMaxAlleleCode) + " alleles");
        Locus& locus = data.loci[l];
        locus.alleleCount = static_cast<int32_t>(values.size());
        for (int32_t v : values) locus.labels.push_back(std::to_string(v));
        auto code = [&](int32_t v) {
            return static_cast<AlleleCode>(std::lower_bound(values.begin(), values.end(), v) - values.begin() + 1);
        };
        for (std::size_t i = 0; i < individuals; ++i) {
            const int32_t a = alleles[(i * loci + l) * 2], b = alleles[(i * loci + l) * 2 + 1];
            data.genotypes[l * individuals + i] = a < 0 ? Genotype{} : Genotype{code(a), code(b)};
        }
    }
    // Populations by number, individuals in file order within each.
    std::vector<std::size_t> order(individuals);
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto popOf = [&](std::size_t i) { return rows_[i * static_cast<std::size_t>(rows)].population; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return popOf(x) < popOf(y); });
    std::vector<Genotype> sorted(data.genotypes.size());
    for (std::size_t l = 0; l < loci; ++l)
        for (std::size_t t = 0; t < individuals; ++t)
            sorted[l * individuals + t] = data.genotypes[l * individuals + order[t]];
    data.genotypes = std::move(sorted);
    for (std::size_t t = 0; t < individuals; ++t) {
        const std::size_t i = order[t];
        const int32_t pop = popOf(i);
        if (data.populations.empty() || data.populations.back().name != std::to_string(pop)) {
            Population p;
            p.name = std::to_string(pop);
            p.firstIndividual = static_cast<int32_t>(t);
            p.sourceIndex = static_cast<int32_t>(data.populations.size());
            data.populations.push_back(std::move(p));
        }
        Population& p = data.populations.back();
        ++p.individualCount;
        p.declaredSize = p.individualCount;
        data.individualNames.emplace_back(rows_[i * static_cast<std::size_t>(rows)].label);
    }
    return data;
}

DataSet StructureReader::read() {
    readRows();
    int rows = in_.options.structureRows;
    if (rows == 0) rows = tellRows();
    if (rows == 0)
        refuse(0,
               "some consecutive rows share a label and others do not, so the rows per individual cannot be told; "
               "give them with --structure-rows 1 or --structure-rows 2");
    std::size_t extra = 0;
    if (in_.options.structureColumns >= 0) {
        extra = static_cast<std::size_t>(in_.options.structureColumns);
    } else if (!header_.empty()) {
        // The locus names say how many allele columns there are.
        const std::size_t alleleColumns = header_.size() * static_cast<std::size_t>(rows == 1 ? 2 : 1);
        const std::size_t items = rows_.front().count;
        if (items < 1 + alleleColumns)
            refuse(rows_.front().line,
                   std::to_string(items + 1) + " items, too few for the label, the population and " +
                       std::to_string(header_.size()) + " loci (line " + std::to_string(headerLine_) + ") at " +
                       std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                       " per individual; check --structure-rows and --structure-columns");
        extra = items - 1 - alleleColumns;
    }
    return build(rows, extra);
}

DataSet readStructure(const ReaderInput& in, InputSummary& summary) {
    StructureReader reader(in, summary);
    return reader.read();
}

// Rows of a label and whole numbers, no comma anywhere, each row with as many items (3 or more),
// after an optional first line of names; a -9 somewhere or a label repeated on consecutive rows.
bool detectStructure(const unsigned char* bytes, std::size_t size) {
    TextLines lines(bytes, size);
    std::string_view line, word, previousLabel;
    std::size_t items = 0;
    long rows = 0;
    bool missing = false, repeat = false;
    while (lines.next(line) && rows < 200) {
        if (line.find(',') != std::string_view::npos) return false;
        LineWords w(line);
        std::size_t count = 0;
        bool numbers = true;
        std::string_view label;
        int32_t v;
        while (w.next(word)) {
            if (count == 0)
                label = word;
            else if (!wholeNumber(word, v))
                numbers = false;
            else if (v == -9)
                missing = true;
            ++count;
        }
        if (!numbers || count < 3) {
            if (lines.number() == 1) continue;  // locus names
            return false;
        }
        if (items != 0 && count != items) return false;
        items = count;
        if (rows > 0 && label == previousLabel) repeat = true;
        previousLabel = label;
        ++rows;
    }
    return rows > 0 && (missing || repeat);
}

}  // namespace

extern const FormatReader kStructureReader;
const FormatReader kStructureReader{"structure", "STRUCTURE", detectStructure, false, readStructure, false};
