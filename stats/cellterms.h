// The terms of one allele pair (i, j) of a locus pair, each rounded to float where it is formed:
// shared by the statistics of a tally and by the permutation test, which recomputes them for
// shuffled tallies and must round exactly alike.
#pragma once

#include <cmath>
#include <cstdint>

#include "stats/probability.h"

namespace cellterms {

using ld = long double;

// x = T(i, j) / n, the composite two-locus frequency.
inline float compositeFrequency(float t, int32_t n) { return static_cast<float>(t / static_cast<ld>(n)); }

// The excess of homozygotes for an allele of frequency p: homs / n - p^2.
inline float homozygoteExcess(int32_t homs, float p, int32_t n) {
    return static_cast<float>(homs / static_cast<ld>(n) - static_cast<ld>(p) * p);
}

// D(IJ) = (x - 2 p q) n / (n - 1).
inline float disequilibrium(float x, float p, float q, int32_t n) {
    return static_cast<float>((static_cast<ld>(x) - 2 * static_cast<ld>(p) * q) * static_cast<ld>(n) / (n - 1));
}

// One allele's factor of the denominator of R(IJ), p (1 - p) + e, unrounded: the denominator is
// the product of the two alleles' factors, rounded.
inline ld denominatorFactor(float p, float e) { return static_cast<ld>(p) * (1 - static_cast<ld>(p)) + e; }
inline float denominatorOfFactors(ld factorA, ld factorB) { return static_cast<float>(factorA * factorB); }

// The denominator of R(IJ): (p (1 - p) + eA) (q (1 - q) + eB).
inline float denominator(float p, float eA, float q, float eB) {
    return denominatorOfFactors(denominatorFactor(p, eA), denominatorFactor(q, eB));
}

// R(IJ) = D / sqrt(den) for den > 0, kept inside (-1, 1).
inline float correlation(float d, float den) {
    float r = static_cast<float>(d / sqrtl(den));
    if (r >= 1) r = 0.99999f;
    if (r <= -1) r = -0.99999f;
    return r;
}

inline float square(float d) { return static_cast<float>(static_cast<ld>(d) * d); }

// The allele pair's term of the overall chi-square: n D^2 / (p q).
inline float chiSquareTerm(float d2, float p, float q, int32_t n) {
    return static_cast<float>(static_cast<ld>(n) * d2 / (static_cast<ld>(p) * q));
}

// The allele pair's own one-degree-of-freedom chi-square n R^2, from R^2 as power(R, 2) gives it.
inline float alleleChiSquare(double rSquared, int32_t n) {
    return static_cast<float>(fabsl(static_cast<ld>(rSquared)) * n);
}

// A float sum grows by one term, added in extended precision and rounded back.
inline float accumulate(float sum, float term) {
    return static_cast<float>(static_cast<ld>(sum) + static_cast<ld>(term));
}

}  // namespace cellterms
