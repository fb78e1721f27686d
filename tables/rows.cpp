/*
 * Turns the numeric rows of pairs.tsv, summary.tsv and ohta.tsv into lines of tab-separated text,
 * and makes the matching header lines. Each table is described once, by a constant array of
 * columns, and both the header and the rows are produced by walking that array, so names and cells
 * cannot drift apart. For a row, the numbers, their adjusted p-values, the names and the layout
 * are bundled by reference; each column then decides from the bundle whether it has a value and
 * writes either that or NA. Header and rows of one file must be made with the same layout, because
 * the layout decides which columns appear.
 */
#include "tables/rows.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "tables/tsv.h"

// Names are kept in the order of the data set, so the population and locus numbers stored in a row
// index these vectors directly. The name goes through tableName once here instead of once per row.
TableNames TableNames::of(const DataSet& data) {
    TableNames names;
    for (const Population& p : data.populations) names.populations.emplace_back(tableName(p.name));
    for (const Locus& l : data.loci)
        names.loci.push_back(LocusName{std::string(tableName(l.name)), l.chromosome, l.position, l.positionValue});
    return names;
}

namespace {

// What the cells of one row are made from.
template <class Row, class Adjustment>
struct Cells {
    // All four members are references, so whatever they refer to must outlive the bundle; it is
    // built for a single rowOf call and not kept.
    const Row& row;
    const Adjustment& adjusted;
    const TableNames& names;
    const TableLayout& layout;
    // The row's locus number must be a valid index into names.loci, since the subscript does not
    // check it.
    const TableNames::LocusName& a() const { return names.loci[static_cast<std::size_t>(row.locusA)]; }
    const TableNames::LocusName& b() const { return names.loci[static_cast<std::size_t>(row.locusB)]; }
};

// A column: its name (another when the run permutes), whether only runs that permute have it,
// when its cell holds a value (NA otherwise) and how the value is written.
template <class Row, class Adjustment>
struct Column {
    using C = Cells<Row, Adjustment>;
    // Only plain pointers and a flag, so the tables below can be constant arrays filled with
    // lambdas that capture nothing.
    const char* name;
    const char* permutedName;  // null: `name`
    bool permutationsOnly;
    // Asked before put, which may therefore rely on it: the population column, for example,
    // indexes the names with a number that has already been found not to be negative.
    bool (*has)(const C&);
    void (*put)(const C&, TsvRow&);
};

// The array's length N is deduced, so a column added to a table is picked up here and in rowOf
// with no count to update.
template <class Row, class Adjustment, std::size_t N>
std::string headerOf(const Column<Row, Adjustment> (&columns)[N], const TableLayout& layout) {
    std::string header;
    for (const auto& c : columns) {
        if (c.permutationsOnly && !layout.permutations) continue;
        // The tab goes before every name but the first, which leaves none at the end of the line.
        if (!header.empty()) header.push_back('\t');
        // With permutations, a column that has a second name takes it: combined_p is then headed
        // combined_p_perm, in the same place.
        header.append(layout.permutations && c.permutedName != nullptr ? c.permutedName : c.name);
    }
    header.push_back('\n');
    return header;
}

// Writes one cell for each column that headerOf would name under the same layout.
template <class Row, class Adjustment, std::size_t N>
void rowOf(const Column<Row, Adjustment> (&columns)[N], const Cells<Row, Adjustment>& cells, std::string& out) {
    TsvRow row(out);
    for (const auto& c : columns) {
        // Must stay the same test as in headerOf; otherwise the cells after a skipped column would
        // stand under the wrong names.
        if (c.permutationsOnly && !cells.layout.permutations) continue;
        // A missing value still takes up a cell, so the later columns keep their places.
        if (c.has(cells))
            c.put(cells, row);
        else
            row.na();
    }
    row.end();
}

// The has test of columns whose value exists in every row, such as the locus names.
template <class C>
bool always(const C&) {
    return true;
}

// The place cells of a pair: chromosome_a, chromosome_b, position_a, position_b and distance,
// NA where a locus has no place; the distance |position_b - position_a| in double precision, as
// the shortest text that reads back as it, NA across chromosomes.
template <class C>
bool mappedA(const C& c) {
    return c.a().mapped();
}
template <class C>
bool mappedB(const C& c) {
    return c.b().mapped();
}
// Both loci must have a place before the chromosomes are compared; otherwise two loci without one
// could match on equal chromosome text and get a distance.
template <class C>
bool sameChromosome(const C& c) {
    return c.a().mapped() && c.b().mapped() && c.a().chromosome == c.b().chromosome;
}
template <class C>
void chromosomeA(const C& c, TsvRow& r) {
    r.text(c.a().chromosome);
}
template <class C>
void chromosomeB(const C& c, TsvRow& r) {
    r.text(c.b().chromosome);
}
// The position cell is copied from the stored text, while distance uses the numeric positionValue,
// so the position keeps its spelling.
template <class C>
void positionA(const C& c, TsvRow& r) {
    r.text(c.a().position);
}
template <class C>
void positionB(const C& c, TsvRow& r) {
    r.text(c.b().position);
}
// The absolute value makes the result independent of the order of the loci: 1200 and 1500.5 give
// 300.5 either way.
template <class C>
void distance(const C& c, TsvRow& r) {
    r.shortestDouble(std::fabs(c.b().positionValue - c.a().positionValue));
}

using PairsCells = Cells<PairsRow, RowAdjustment>;

// The last case breaks out to the final return, so a value outside the enumeration also reads as
// fault.
const char* statusText(RowStatus s) {
    switch (s) {
    case RowStatus::ok: return "ok";
    case RowStatus::fixed: return "fixed";
    case RowStatus::noData: return "no_data";
    case RowStatus::noTest: return "no_test";
    case RowStatus::fault: break;
    }
    return "fault";
}

const char* scopeText(RowScope s) {
    switch (s) {
    case RowScope::subpop: return "subpop";
    case RowScope::pooled: return "pooled";
    case RowScope::combined: break;
    }
    return "combined";
}

bool ok(const PairsCells& c) { return c.row.status == RowStatus::ok; }
bool combined(const PairsCells& c) { return c.row.scope == RowScope::combined; }
// What exists depends on how far the computation went: a fixed locus, missing data or a fault
// leave only n; without the overall test the sums may exist but no correlation or df.
bool computed(const PairsCells& c) {
    return !combined(c) && (c.row.status == RowStatus::ok || c.row.status == RowStatus::noTest);
}
// With no allele pairs nothing was added up, so variance and chisq are NA although allele_pairs
// itself shows 0.
bool summed(const PairsCells& c) { return computed(c) && c.row.allelePairs > 0; }
// For values that belong to a test on one population or the pooled data; a combined row has none
// of them even when its status is ok.
bool asymptotic(const PairsCells& c) { return !combined(c) && ok(c); }

// The order here is the column order of the file. A no_test row with 3 allele pairs shows
// allele_pairs, variance and chisq but NA for r_common, df and p. Permutation values use NaN for
// absent, which the comparison of a value with itself detects, since NaN is unequal to itself. A
// combined row can have p_perm, but its shuffles cell is NA.
const Column<PairsRow, RowAdjustment> kPairsColumns[] = {
    {"scope", nullptr, false, always<PairsCells>,
     [](const PairsCells& c, TsvRow& r) { r.text(scopeText(c.row.scope)); }},
    {"population", nullptr, false, [](const PairsCells& c) { return c.row.population >= 0; },
     [](const PairsCells& c, TsvRow& r) { r.text(c.names.populations[static_cast<std::size_t>(c.row.population)]); }},
    {"populations_combined", nullptr, false, [](const PairsCells& c) { return c.row.populationsCombined >= 0; },
     [](const PairsCells& c, TsvRow& r) { r.integer(c.row.populationsCombined); }},
    {"locus_a", nullptr, false, always<PairsCells>, [](const PairsCells& c, TsvRow& r) { r.text(c.a().name); }},
    {"locus_b", nullptr, false, always<PairsCells>, [](const PairsCells& c, TsvRow& r) { r.text(c.b().name); }},
    {"chromosome_a", nullptr, false, mappedA<PairsCells>, chromosomeA<PairsCells>},
    {"chromosome_b", nullptr, false, mappedB<PairsCells>, chromosomeB<PairsCells>},
    {"position_a", nullptr, false, mappedA<PairsCells>, positionA<PairsCells>},
    {"position_b", nullptr, false, mappedB<PairsCells>, positionB<PairsCells>},
    {"distance", nullptr, false, sameChromosome<PairsCells>, distance<PairsCells>},
    {"n", nullptr, false, always<PairsCells>, [](const PairsCells& c, TsvRow& r) { r.integer(c.row.n); }},
    {"allele_pairs", nullptr, false, computed, [](const PairsCells& c, TsvRow& r) { r.integer(c.row.allelePairs); }},
    {"r_common", nullptr, false, asymptotic, [](const PairsCells& c, TsvRow& r) { r.shortest(c.row.rCommon); }},
    {"variance", nullptr, false, summed, [](const PairsCells& c, TsvRow& r) { r.shortest(c.row.variance); }},
    {"chisq", nullptr, false, [](const PairsCells& c) { return combined(c) ? ok(c) : summed(c); },
     [](const PairsCells& c, TsvRow& r) {
         // The chisq column has two sources: the row's chisq for combined rows, and chisqSum for
         // the others, each with its own number format.
         if (combined(c))
             r.significant(c.row.chisq);
         else
             r.shortest(c.row.chisqSum);
     }},
    {"df", nullptr, false, ok, [](const PairsCells& c, TsvRow& r) { r.integer(c.row.df); }},
    {"p", nullptr, false, ok, [](const PairsCells& c, TsvRow& r) { r.significant(c.row.p); }},
    {"p_report", nullptr, false, asymptotic, [](const PairsCells& c, TsvRow& r) { r.shortest(c.row.pReport); }},
    {"p_bonferroni", nullptr, false, ok, [](const PairsCells& c, TsvRow& r) { r.significant(c.adjusted.bonferroni); }},
    {"q_bh", nullptr, false, ok, [](const PairsCells& c, TsvRow& r) { r.significant(c.adjusted.q); }},
    {"t2", nullptr, false, asymptotic, [](const PairsCells& c, TsvRow& r) { r.significant(c.row.t2); }},
    {"p_t2", nullptr, false, asymptotic, [](const PairsCells& c, TsvRow& r) { r.significant(c.row.pT2); }},
    {"p_perm", nullptr, true, [](const PairsCells& c) { return ok(c) && c.row.pPerm == c.row.pPerm; },
     [](const PairsCells& c, TsvRow& r) { r.significant(c.row.pPerm); }},
    {"q_bh_perm", nullptr, true, [](const PairsCells& c) { return ok(c) && c.adjusted.permQ == c.adjusted.permQ; },
     [](const PairsCells& c, TsvRow& r) { r.significant(c.adjusted.permQ); }},
    {"shuffles", nullptr, true, [](const PairsCells& c) { return asymptotic(c) && c.row.pPerm == c.row.pPerm; },
     [](const PairsCells& c, TsvRow& r) { r.integer(c.row.shuffles); }},
    {"status", nullptr, false, always<PairsCells>,
     [](const PairsCells& c, TsvRow& r) { r.text(statusText(c.row.status)); }},
};

using SummaryCells = Cells<SummaryRow, SummaryAdjustment>;

// Absence is marked in three ways, and each has test follows its field: counts are negative, p and
// q values are NaN, and the mean correlation, Ohta's components and the within share have flags of
// their own.
const Column<SummaryRow, SummaryAdjustment> kSummaryColumns[] = {
    {"locus_a", nullptr, false, always<SummaryCells>, [](const SummaryCells& c, TsvRow& r) { r.text(c.a().name); }},
    {"locus_b", nullptr, false, always<SummaryCells>, [](const SummaryCells& c, TsvRow& r) { r.text(c.b().name); }},
    {"chromosome_a", nullptr, false, mappedA<SummaryCells>, chromosomeA<SummaryCells>},
    {"chromosome_b", nullptr, false, mappedB<SummaryCells>, chromosomeB<SummaryCells>},
    {"position_a", nullptr, false, mappedA<SummaryCells>, positionA<SummaryCells>},
    {"position_b", nullptr, false, mappedB<SummaryCells>, positionB<SummaryCells>},
    {"distance", nullptr, false, sameChromosome<SummaryCells>, distance<SummaryCells>},
    {"populations", nullptr, false, [](const SummaryCells& c) { return c.row.tested >= 0; },
     [](const SummaryCells& c, TsvRow& r) { r.integer(c.row.tested); }},
    {"populations_ld", nullptr, false, [](const SummaryCells& c) { return c.row.atMostAlpha >= 0; },
     [](const SummaryCells& c, TsvRow& r) { r.integer(c.row.atMostAlpha); }},
    {"populations_ld_q", nullptr, false, [](const SummaryCells& c) { return c.adjusted.ldQ >= 0; },
     [](const SummaryCells& c, TsvRow& r) { r.integer(c.adjusted.ldQ); }},
    {"combined_p", "combined_p_perm", false, [](const SummaryCells& c) { return c.row.combinedP == c.row.combinedP; },
     [](const SummaryCells& c, TsvRow& r) { r.significant(c.row.combinedP); }},
    {"combined_q_bh", "combined_q_bh_perm", false,
     [](const SummaryCells& c) { return c.adjusted.combinedQ == c.adjusted.combinedQ; },
     [](const SummaryCells& c, TsvRow& r) { r.significant(c.adjusted.combinedQ); }},
    {"pooled_p", "pooled_p_perm", false, [](const SummaryCells& c) { return c.row.pooledP == c.row.pooledP; },
     [](const SummaryCells& c, TsvRow& r) { r.significant(c.row.pooledP); }},
    {"mean_r_common", nullptr, false, [](const SummaryCells& c) { return c.row.hasMeanR != 0; },
     [](const SummaryCells& c, TsvRow& r) { r.significant(c.row.meanR); }},
    {"d2_is", nullptr, false, [](const SummaryCells& c) { return c.row.hasOhta != 0; },
     [](const SummaryCells& c, TsvRow& r) { r.shortest(c.row.dIS); }},
    {"d2_st", nullptr, false, [](const SummaryCells& c) { return c.row.hasOhta != 0; },
     [](const SummaryCells& c, TsvRow& r) { r.shortest(c.row.dST); }},
    {"within_share", nullptr, false, [](const SummaryCells& c) { return c.row.hasWithinShare != 0; },
     [](const SummaryCells& c, TsvRow& r) { r.significant(c.row.withinShare); }},
};

// Fills the adjustment parameter of the shared templates for a table without adjusted p-values.
struct NoAdjustment {};
using OhtaCells = Cells<OhtaRow, NoAdjustment>;
// One flag covers all five component cells, so they are present or NA together; the locus names
// and the populations count are written regardless.
bool components(const OhtaCells& c) { return c.row.hasComponents != 0; }

const Column<OhtaRow, NoAdjustment> kOhtaColumns[] = {
    {"locus_a", nullptr, false, always<OhtaCells>, [](const OhtaCells& c, TsvRow& r) { r.text(c.a().name); }},
    {"locus_b", nullptr, false, always<OhtaCells>, [](const OhtaCells& c, TsvRow& r) { r.text(c.b().name); }},
    {"populations", nullptr, false, always<OhtaCells>,
     [](const OhtaCells& c, TsvRow& r) { r.integer(c.row.populations); }},
    {"d2_is", nullptr, false, components, [](const OhtaCells& c, TsvRow& r) { r.shortest(c.row.dIS); }},
    {"d2p_is", nullptr, false, components, [](const OhtaCells& c, TsvRow& r) { r.shortest(c.row.dPrimeIS); }},
    {"d2_st", nullptr, false, components, [](const OhtaCells& c, TsvRow& r) { r.shortest(c.row.dST); }},
    {"d2p_st", nullptr, false, components, [](const OhtaCells& c, TsvRow& r) { r.shortest(c.row.dPrimeST); }},
    {"d2_it", nullptr, false, components, [](const OhtaCells& c, TsvRow& r) { r.shortest(c.row.dIT); }},
};

}  // namespace

std::string pairsHeader(const TableLayout& layout) { return headerOf(kPairsColumns, layout); }
std::string summaryHeader(const TableLayout& layout) { return headerOf(kSummaryColumns, layout); }
// A default layout is enough because no column of this table depends on permutations.
std::string ohtaHeader() { return headerOf(kOhtaColumns, TableLayout{}); }

// The adjusted values are read only when the row's status is ok, so for other rows their content
// does not matter.
void writePairsRow(const PairsRow& row, const RowAdjustment& adjusted, const TableNames& names,
                   const TableLayout& layout, std::string& out) {
    rowOf(kPairsColumns, PairsCells{row, adjusted, names, layout}, out);
}

// Unlike in pairs.tsv, no status guards the adjusted values here: a missing one must be marked by
// a negative ldQ or a NaN combinedQ.
void writeSummaryRow(const SummaryRow& row, const SummaryAdjustment& adjusted, const TableNames& names,
                     const TableLayout& layout, std::string& out) {
    rowOf(kSummaryColumns, SummaryCells{row, adjusted, names, layout}, out);
}

void writeOhtaRow(const OhtaRow& row, const TableNames& names, std::string& out) {
    // The bundle needs objects to refer to, and these two hold nothing that varies between rows,
    // so one constant pair serves all calls, including calls from several threads.
    static const NoAdjustment none;
    static const TableLayout layout;
    rowOf(kOhtaColumns, OhtaCells{row, none, names, layout}, out);
}
