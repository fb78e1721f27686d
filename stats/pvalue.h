// Accurate p-values for the command-line tables: the upper tail of the chi-square distribution in
// double precision, and Fisher's combination of independent p-values.
//
// Unlike chiSquareProbability (the reports' own algorithm, floored at 0.0001), these are correct
// to about 14 significant digits far into the tail and give 0 only below the smallest positive
// double.  They run safely with division by zero, invalid operations and overflow trapping.
#pragma once

#include <cstddef>
#include <cstdint>

// P(X >= chisq) for a chi-square X on df degrees of freedom; 1 for chisq <= 0, 0 for an infinite
// chisq, NaN (quiet) for a NaN chisq or df < 1.
double chiSquareUpperTail(double chisq, int64_t df);

namespace pvalue_detail {
// chiSquareUpperTail evaluated by the library's incomplete gamma function alone, always: what the
// shorter route for one degree of freedom must give bit for bit (for the tests).
double libraryUpperTail(double chisq, int64_t df);
}  // namespace pvalue_detail

struct FisherCombination {
    double chisq = 0;  // -2 sum ln p
    int64_t df = 0;    // 2 k
    double p = 0;      // its upper chi-square tail; NaN when k = 0
};

// Fisher's combination of k p-values (none NaN), each raised to 1e-300 first so that a p of 0
// still counts as very strong evidence rather than an infinite statistic.
FisherCombination fisherCombination(const double* p, std::size_t k);
