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

// The excess of homozygotes for an allele of frequency p: homs / n - p^2.  Without homozygotes
// (most alleles of a small sample) it is -p^2, exact in double as in extended, rounded once.
inline float homozygoteExcess(int32_t homs, float p, int32_t n) {
    if (homs == 0) return static_cast<float>(-(static_cast<double>(p) * p));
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

// The four Ohta sums of a population grow by the terms of one allele pair: n x^2, n x p q,
// n p^2 q^2 and a^2 b^2 (a, b the population's allele frequencies).
inline float addHapSq(float sum, int32_t n, float x) { return static_cast<float>(sum + static_cast<ld>(n) * x * x); }
inline float addHapProd(float sum, int32_t n, float x, float p, float q) {
    return static_cast<float>(sum + static_cast<ld>(n) * x * p * q);
}
inline float addProdSq(float sum, int32_t n, float p, float q) {
    return static_cast<float>(sum + static_cast<ld>(n) * p * p * q * q);
}
inline float addFreqProdSq(float sum, float a, float b) {
    return static_cast<float>(sum + static_cast<ld>(a) * a * b * b);
}

// ---------------------------------------------------------------------------------------------
// The same terms evaluated in double, with the extended formula as the fallback.
//
// Every formula above is a few operations on exact inputs (floats, counts, and the extended
// factors of the denominator), each rounded, followed by one rounding to float.  Evaluated in
// double instead (53-bit significand, unit roundoff u = 2^-53) it gives a value v; in extended
// (64 bits, U = 2^-64) the formula gives c, and the float wanted is float(c).
//
// No formula subtracts a rounded value: its only subtraction, x - 2 p q in D(IJ), takes a float
// and an exact product (p q has at most 48 significant bits and is exact in double as in
// extended), and every other operation is a product, a quotient, a square root or a sum of terms
// that cannot be negative.  Each rounding multiplies the exact result of its operation by some
// (1 + d) with |d| <= u (or U): no value here comes near double's underflow, since every count,
// frequency and factor is zero or at least 2^-160.  A chain of k such operations, with the
// product, quotient and root of relative errors bounded as usual and a sum of non-negative terms
// keeping the largest relative error of its terms, yields F (1 + t) with |t| <= k u / (1 - k u),
// where F is the exact value of the formula on the same inputs; and c = F (1 + t') likewise with
// U.  Every formula here takes k <= 4 operations in either evaluation, so
//     |v - c| <= (4u / (1 - 4u) + 4U / (1 - 4U)) |F| <= 4.01 u |F| <= 4.02 u |v|.
// With m = 2^-49 = 16 u, the two numbers v (1 - m) and v (1 + m), as computed in double (each
// within u |v| (1 + m) of its exact value), still lie on either side of c with room to spare.
// Rounding to float is monotonic, so when both round to the same float, c rounds to it too,
// whichever way c lies (including an exact tie between two floats, which then cannot lie between
// them).  Otherwise a rounding boundary may lie between v and c, and the extended formula decides.
// A NaN never compares equal and an infinity arises in both evaluations alike, so neither can
// slip through; a zero has the same sign in both (x - 2 p q is +0 when it is zero, and a product
// takes the signs of its factors).  The fallback is rare: the interval is 2^-48 of v wide, and a
// float's spacing is 2^-23 of it, so about one value in 2^24 falls back by chance; most fallbacks
// are values whose exact value is itself a tie between two floats, which small counts produce
// (n / (n - 1) times a float near a multiple of 1 / n, say).  A panel of 79 populations of 10 to
// 25 individuals has about 1.4 fallbacks per thousand allele pairs.
//
// The bound needs the counts' products exact in double: n <= 2^24, as for the float route of x.

// Whether every number within a relative 2^-49 of v rounds to the same float; if so, `out` is it.
inline bool nearestFloat(double v, float& out) {
    const float lo = static_cast<float>(v * (1 - 0x1p-49));
    const float hi = static_cast<float>(v * (1 + 0x1p-49));
    out = lo;
    return lo == hi;
}

// D(IJ), with ratio = n / (n - 1) rounded to double: (x - 2pq) rounded, times the rounded ratio,
// rounded (k = 3; extended: 3).
inline float disequilibriumNear(float x, float p, float q, int32_t n, double ratio, uint32_t& fallbacks) {
    float out;
    if (nearestFloat((static_cast<double>(x) - 2.0 * p * q) * ratio, out)) return out;
    ++fallbacks;
    return disequilibrium(x, p, q, n);
}

// The denominator from the two extended factors and the same factors rounded to double (two
// roundings and the product: k = 3; extended: 1).
inline float denominatorNear(ld factorA, ld factorB, double factorAd, double factorBd, uint32_t& fallbacks) {
    float out;
    if (nearestFloat(factorAd * factorBd, out)) return out;
    ++fallbacks;
    return denominatorOfFactors(factorA, factorB);
}

// R(IJ) for den > 0: the root and the quotient (k = 2; extended: 2), then the same clamps.
inline float correlationNear(float d, float den, uint32_t& fallbacks) {
    float r;
    if (!nearestFloat(d / std::sqrt(static_cast<double>(den)), r)) {
        ++fallbacks;
        return correlation(d, den);
    }
    if (r >= 1) r = 0.99999f;
    if (r <= -1) r = -0.99999f;
    return r;
}

// n D^2 / (p q) from nOverP = n / p and invQ = 1 / q rounded to double: those two, their product
// and the product with D^2 (k = 4; extended: 1, since n D^2 and p q are exact).
inline float chiSquareTermNear(float d2, float p, float q, int32_t n, double nOverP, double invQ, uint32_t& fallbacks) {
    float out;
    if (nearestFloat(nOverP * invQ * d2, out)) return out;
    ++fallbacks;
    return chiSquareTerm(d2, p, q, n);
}

// The common correlation of a mean z, tanh(z) formed as (e - 1) / (e + 1) with e = e^(2z); false
// where e is 1 (no correlation can be formed).
inline bool commonCorrelation(float zMean, float& out) {
    const ld e = expl(2 * static_cast<ld>(zMean));
    if (e == 1) return false;
    out = static_cast<float>((e - 1) / (e + 1));
    return true;
}

// The same, from tanh in double for 2^-6 <= z: tanh adds at most two units of the double's last
// place, and the extended formula is within 2^-59 of tanh(z) relative to it there (e - 1 loses
// at most 2^-64 of e against a difference of at least 2^-5).  (Every float from 2^-7 to 64
// gives the extended bits.)
inline bool commonCorrelationNear(float zMean, float& out) {
    if (zMean >= 0x1p-6f && nearestFloat(std::tanh(static_cast<double>(zMean)), out)) return true;
    return commonCorrelation(zMean, out);
}

// Fisher's z of a correlation, 0.5 ln((1 + r) / (1 - r)), for |r| < 1.
inline float fisherZ(float r) {
    return static_cast<float>(0.5L * logl((1 + static_cast<ld>(r)) / (1 - static_cast<ld>(r))));
}

// The same in double, given the sign of r.  From |r| >= 2^-13 on, as 0.5 log1p(2|r| / (1 - |r|)):
// the double value is within 2^-50 of the extended one relative to it, since 1 - |r| and 2|r| are
// exact, the quotient and log1p add at most 3 units of the double's last place, and the extended
// formula's rounded quotient moves its logarithm by at most 2^-64, which is 2^-51 of a z of at
// least 2^-13.  From |r| >= 1/8 on, as 0.5 log((1 + |r|) / (1 - |r|)), a third of the time: both
// sums are exact, the rounded quotient moves the logarithm by at most 2^-53, which is 2^-51 of
// a logarithm of at least log(9/7) > 1/4, and log adds at most one unit of the last place.
// Smaller |r| take the extended formula.  (Every float from 2^-13 to 1 gives the extended bits.)
// fisherZDouble is the double value for |r| = a >= 2^-13.
inline double fisherZDouble(double a) {
    return a >= 0.125 ? 0.5 * std::log((1 + a) / (1 - a)) : 0.5 * std::log1p(2 * a / (1 - a));
}
inline float fisherZNear(float r) {
    const double a = std::fabs(static_cast<double>(r));
    float out;
    if (a >= 0x1p-13 && nearestFloat(fisherZDouble(a), out)) return r < 0 ? -out : out;
    return fisherZ(r);
}

// The Ohta sums, each from the double term: n x^2 as (n x) x, n x exact (k = 2; extended: 2);
// n x p q as (n x)(p q), both exact (k = 2; extended: 3); n p^2 q^2 as npp (q q) with
// npp = (n p) p rounded and q q exact (k = 3; extended: 4); a^2 b^2 as (a a)(b b), both exact
// (k = 2; extended: 3).  The sum itself is the last operation of each.
inline float addHapSqNear(float sum, int32_t n, float x, uint32_t& fallbacks) {
    float out;
    if (nearestFloat(sum + static_cast<double>(n) * x * x, out)) return out;
    ++fallbacks;
    return addHapSq(sum, n, x);
}
inline float addHapProdNear(float sum, int32_t n, float x, float p, float q, double pq, uint32_t& fallbacks) {
    float out;
    if (nearestFloat(sum + static_cast<double>(n) * x * pq, out)) return out;
    ++fallbacks;
    return addHapProd(sum, n, x, p, q);
}
inline float addProdSqNear(float sum, int32_t n, float p, float q, double npp, double qq, uint32_t& fallbacks) {
    float out;
    if (nearestFloat(sum + npp * qq, out)) return out;
    ++fallbacks;
    return addProdSq(sum, n, p, q);
}
inline float addFreqProdSqNear(float sum, float a, float b, double aa, double bb, uint32_t& fallbacks) {
    float out;
    if (nearestFloat(sum + aa * bb, out)) return out;
    ++fallbacks;
    return addFreqProdSq(sum, a, b);
}

}  // namespace cellterms
