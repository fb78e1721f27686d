/*
 * Lays out the LD report as text in the caller's TextBuffer; the statistics arrive finished, and
 * the code here picks only the wording and the allele pairs to print. The heading of a locus pair
 * comes first, as the summary rows stand under its column titles. A detailed table names both loci
 * again, so it can be read apart from that heading.
 */
#include "reports/ldreport.h"

#include <string>

namespace {

// Parentheses ask for 80 copies of the character; braces would make a string of two characters.
const std::string kStars(80, '*');
const std::string kDashes(80, '-');

}  // namespace

void writeLdHeader(TextBuffer& f, std::string_view nameA, std::string_view nameB) {
    f.lineEnd();
    f.lineEnd();
    f.line(kStars);
    f.text("ANALYSIS OF LINKAGE DESEQUILIBRIUM BETWEEN ");
    f.text(nameA);
    f.text(" - ");
    f.line(nameB);
    f.lineEnd();
    f.line(kStars);
    f.lineEnd();
    f.line("                 NUMBER OF      COMMON         CHI-");
    f.line("  POPULATION      COMPARISONS    CORRELATION    SQUARE    D.F.    PROB.");
    f.line(kDashes);
}

// A row with both fixed and noData set gets the fixed-allele message, as that test comes first;
// either message replaces all the numbers.
void writeLdSummaryRow(TextBuffer& f, const std::string* population, const PairStatistics& s) {
    if (population != nullptr) {
        f.text(*population);
        // The gap does not depend on the name's length: a name of 4 characters and 13 blanks fill
        // 17, as wide as the pooled label below.
        f.blanks(13);
    } else {
        f.text("ALL SUBPOP       ");
    }
    if (s.fixed) {
        f.line(": AN ALLELE AT ONE OR BOTH LOCI IS FIXED");
        return;
    }
    if (s.noData) {
        f.line("NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS");
        return;
    }
    f.text("    ");
    f.integer(s.n, 3);
    f.text("          ");
    f.real(s.commonCorrelation, 7, 5);
    f.text("       ");
    f.real(s.chiTotal, 4, 2);
    f.text("     ");
    f.integer(s.degreesOfFreedom);
    f.text("    ");
    f.real(s.chiTotalProb, 6, 4);
    f.lineEnd();
}

// The tally, s and screen must come from the same locus pair and population, since one (i, j)
// indexes all three.
void writeLdDetail(TextBuffer& f, std::string_view nameA, std::string_view nameB, const std::string* population,
                   const PairTally& tally, const PairStatistics& s, const AlleleScreen& screen) {
    f.lineEnd();
    f.lineEnd();
    f.line(kStars);
    f.text("detailed output ");
    f.text(nameA);
    f.text(" - ");
    f.line(nameB);
    f.lineEnd();
    if (population != nullptr) {
        f.text("population ");
        f.line(*population);
    } else {
        f.line("all subpopulations");
    }
    f.line(kStars);
    f.lineEnd();
    f.text("Sample size= ");
    f.integer(s.n);
    f.line(" individuals");
    f.lineEnd();
    f.line(
        "   ALLELES     "
        "    T(IJ)"
        "      D(IJ)  "
        "      R(IJ)  "
        " CHI-SQUARE"
        "   PROB.");
    // D(IJ) is non-zero only for alleles present at both loci, visited in ascending order.
    for (int32_t i : s.presentA)
        for (int32_t j : s.presentB) {
            // The test is exact: a tiny D(IJ) such as 1e-9 still gets its row.
            if (s.d(i, j) == 0) continue;
            f.text("    ");
            f.integer(i);
            f.text("  -  ");
            f.integer(j);
            f.text("        ");
            f.real(tally.t(i, j), 5, 1);
            f.text("    ");
            f.real(s.d(i, j), 8, 5);
            f.text("    ");
            f.real(s.r(i, j), 8, 5);
            f.text("    ");
            f.real(screen.chi(i, j), 7, 2);
            f.text("    ");
            f.real(screen.prob(i, j), 6, 4);
            f.lineEnd();
        }
    f.lineEnd();
    f.text("variance= ");
    f.real(s.variance, 7, 5);
    f.lineEnd();
    f.text("common correlation= ");
    f.real(s.commonCorrelation, 7, 5);
    f.lineEnd();
    f.text("chi-square(");
    f.integer(s.degreesOfFreedom);
    f.text(")=");
    f.real(s.chiTotal, 4, 2);
    f.lineEnd();
    f.text("prob.= ");
    f.real(s.chiTotalProb, 6, 4);
    f.lineEnd();
}
