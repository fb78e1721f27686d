// Multiple-testing adjustments over one family of p-values (none NaN; the caller chooses what
// makes a family): Bonferroni and Benjamini-Hochberg, with the arithmetic of R's p.adjust so that
// the digits agree with it.
#pragma once

#include <cstddef>

// out[i] = min(1, m p[i]) over the m p-values of the family; out may be p.
void bonferroni(const double* p, std::size_t m, double* out);
// The same for one p of a family of m.
double bonferroni(double p, std::size_t m);

// Benjamini-Hochberg q-values (step-up): out[i] = min over the p's ranked at or above p[i] of
// min(1, (m / rank) p); monotone in p, equal for equal p; out may be p.
void benjaminiHochberg(const double* p, std::size_t m, double* out);
// The same on up to `threads` threads for a large family: the same q-values, bit for bit.
void benjaminiHochberg(const double* p, std::size_t m, double* out, int threads);
