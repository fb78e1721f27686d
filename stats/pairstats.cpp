#include "stats/pairstats.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stats/cellterms.h"
#include "stats/memo.h"
#include "stats/probability.h"

namespace {

using ld = long double;

float toFloat(ld v) { return static_cast<float>(v); }

constexpr int32_t kLargestExactFloatCount = int32_t{1} << 24;

// The Ohta terms of a population in which one locus is fixed: the allele-pair terms with the
// fixed allele's frequency taken as 1, for every allele k of the other locus, whose copies are
// `counts` and population frequencies `freq`.
void addFixedLocusTerms(OhtaSums& ohta, int32_t n32, int32_t alleles, const std::vector<int32_t>& counts,
                        const float* freq) {
    ld n = n32;
    for (int k = 1; k <= alleles; ++k) {
        ld count = counts[static_cast<std::size_t>(k)];
        float y = toFloat(count / n);
        float f = toFloat(count / (2LL * n32));
        float fk = freq[k];
        ohta.hapSq = toFloat(ohta.hapSq + n * y * y);
        ohta.prodSq = toFloat(ohta.prodSq + n * f * f);
        ohta.hapProd = toFloat(ohta.hapProd + n * y * f);
        ohta.freqProdSq = toFloat(ohta.freqProdSq + static_cast<ld>(fk) * fk);
    }
}

struct PairSums {
    float sumZ = 0;
    float sumDen = 0;
    float sumD2 = 0;
};

std::size_t cell(const PairStatistics& s, int i, int j) {
    return static_cast<std::size_t>(i) * (static_cast<std::size_t>(s.kB) + 1) + static_cast<std::size_t>(j);
}

// Fisher's z of a correlation, 0.5 ln((1 + r) / (1 - r)), remembered per thread.
struct FisherZ {
    using Memo = FloatMemo<float, 14>;
    Memo& memo;
    void prefetch(float r) const { memo.prefetch(r); }
    float operator()(float r) { return at(Memo::slotOf(r), r); }
    // The same, where `slot` is Memo::slotOf(r).
    float at(uint32_t slot, float r) {
        return memo.getAt(slot, r, [](float v) { return cellterms::fisherZNear(v); });
    }
};

FloatMemo<float, 14>& fisherZMemo() {
    thread_local FloatMemo<float, 14> memo;
    return memo;
}

// The terms of allele i of the first locus that do not depend on the allele of the second.
struct AlleleA {
    int32_t i;
    float p;
    long double factorA;  // p (1 - p) + eA
};

// One informative allele pair (i, j): its Ohta terms, D(IJ), R(IJ), and its share of the sums.
// The terms of each allele alone were formed once per allele, with the same operations in the
// same order as here, so every value is what forming it here would give.
//
// A formula of a single operation on two floats (a sum, a product, a quotient) is evaluated in
// float: rounding the exact result to 64 bits and then to float gives the float that rounding it
// to float directly gives, since 64 bits hold more than twice float's 24 bits and two more.  A
// count up to 2^24 is a float exactly, so a count times or over a float is such an operation too.
void alleleStepExtended(const PairTally& tally, const float* freqA, const float* freqB, OhtaSums* ohta,
                        const AlleleA& a, int j, float q, long double factorB, FisherZ& fisherZ, PairStatistics& s,
                        PairSums& sums) {
    const int32_t nInt = tally.n;
    const int i = a.i;
    const float p = a.p;
    const bool countIsFloat = nInt <= kLargestExactFloatCount;
    float x =
        countIsFloat ? tally.t(i, j) / static_cast<float>(nInt) : cellterms::compositeFrequency(tally.t(i, j), nInt);

    if (ohta != nullptr) {
        float fa = freqA[i];
        float fb = freqB[j];
        ohta->hapSq = cellterms::addHapSq(ohta->hapSq, nInt, x);
        ohta->hapProd = cellterms::addHapProd(ohta->hapProd, nInt, x, p, q);
        ohta->prodSq = cellterms::addProdSq(ohta->prodSq, nInt, p, q);
        ohta->freqProdSq = cellterms::addFreqProdSq(ohta->freqProdSq, fa, fb);
    }

    // A single individual gives n/(n - 1) no meaning: the allele pair is left as one whose
    // denominator is zero, without a D(IJ).
    if (nInt == 1) return;

    float d = cellterms::disequilibrium(x, p, q, nInt);
    s.dij[cell(s, i, j)] = d;
    float den = cellterms::denominatorOfFactors(a.factorA, factorB);
    // The denominator is a product of two terms that cannot be negative for any counts; the test
    // also keeps the square root away from a negative value should rounding ever produce one.
    if (!(den > 0)) return;

    float r = cellterms::correlation(d, den);
    s.rij[cell(s, i, j)] = r;
    s.sumSquaredR += static_cast<double>(r) * static_cast<double>(r);

    float z = fisherZ(r);
    float w = countIsFloat ? static_cast<float>(nInt - 3) * z : toFloat(static_cast<ld>(nInt - 3) * z);
    sums.sumZ += std::fabs(w);
    float d2 = d * d;
    float chi = cellterms::chiSquareTerm(d2, p, q, nInt);

    s.allelePairsUsed += 1;
    sums.sumD2 += d2;
    s.chiTotal += chi;
    sums.sumDen += den;
}

// The terms of allele i of the first locus for the double evaluation.
struct AlleleANear {
    double factorAd;  // factorA rounded to double
    double nOverP;    // n / p
    double npp;       // (n p) p
    double aa;        // the square of the population frequency
};

#if defined(__SSE2__)
// Two numbers at once for the margin test of cellterms::nearestFloat: whether both lanes of v
// pass it; `out` gets the two floats (in its low lanes) when they do.
inline bool nearestFloats2(__m128d v, __m128& out) {
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(v, _mm_set1_pd(1 - 0x1p-49)));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(v, _mm_set1_pd(1 + 0x1p-49)));
    out = lo;
    return (_mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) & 3) == 3;
}
inline float lane(__m128 v, int k) {
    float f[4];
    _mm_storeu_ps(f, v);
    return f[k];
}
#endif

// The four Ohta sums of a population as they grow over its allele pairs, each step the scalar
// functions' operations: the double term added to the float sum and the result rounded to float.
// With SSE2 the sums stay in two registers as doubles (each a float's value), so that a step's
// dependence on the one before is only the addition and the rounding; the margin test of
// cellterms::nearestFloat runs beside it, and a step whose test fails is redone by the scalar
// functions.
template <bool kOhta>
class OhtaChain {
public:
    OhtaChain(const OhtaSums* sums, float p, const float* freqA, int i, const AlleleANear& an)
        : p_(p), fa_(kOhta ? freqA[i] : 0.0f), an_(an) {
        if (!kOhta) return;
#if defined(__SSE2__)
        s01_ = _mm_setr_pd(sums->hapSq, sums->hapProd);
        s23_ = _mm_setr_pd(sums->prodSq, sums->freqProdSq);
#else
        o_ = *sums;
#endif
    }

    [[gnu::always_inline]] void step(int32_t n, float x, float q, float b, double qq, double bb, uint32_t& fallbacks) {
        const double pq = static_cast<double>(p_) * q;
#if defined(__SSE2__)
        const double nx = static_cast<double>(n) * x;
        const __m128d v01 = _mm_add_pd(s01_, _mm_mul_pd(_mm_set1_pd(nx), _mm_setr_pd(x, pq)));
        const __m128d v23 = _mm_add_pd(s23_, _mm_mul_pd(_mm_setr_pd(an_.npp, an_.aa), _mm_setr_pd(qq, bb)));
        const __m128d l = _mm_set1_pd(1 - 0x1p-49), h = _mm_set1_pd(1 + 0x1p-49);
        const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(v01, l)), _mm_cvtpd_ps(_mm_mul_pd(v23, l)));
        const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(v01, h)), _mm_cvtpd_ps(_mm_mul_pd(v23, h)));
        // Where the test passes, the rounding of the sum itself is the float of both bounds.
        const __m128d next01 = _mm_cvtps_pd(_mm_cvtpd_ps(v01));
        const __m128d next23 = _mm_cvtps_pd(_mm_cvtpd_ps(v23));
        if (_mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) == 15) [[likely]] {
            s01_ = next01;
            s23_ = next23;
            return;
        }
        OhtaSums o;
        store(o);
#else
        OhtaSums& o = o_;
#endif
        o.hapSq = cellterms::addHapSqNear(o.hapSq, n, x, fallbacks);
        o.hapProd = cellterms::addHapProdNear(o.hapProd, n, x, p_, q, pq, fallbacks);
        o.prodSq = cellterms::addProdSqNear(o.prodSq, n, p_, q, an_.npp, qq, fallbacks);
        o.freqProdSq = cellterms::addFreqProdSqNear(o.freqProdSq, fa_, b, an_.aa, bb, fallbacks);
#if defined(__SSE2__)
        s01_ = _mm_setr_pd(o.hapSq, o.hapProd);
        s23_ = _mm_setr_pd(o.prodSq, o.freqProdSq);
#endif
    }

    void store(OhtaSums& sums) const {
        if (!kOhta) return;
#if defined(__SSE2__)
        double v[4];
        _mm_storeu_pd(v, s01_);
        _mm_storeu_pd(v + 2, s23_);
        sums.hapSq = static_cast<float>(v[0]);
        sums.hapProd = static_cast<float>(v[1]);
        sums.prodSq = static_cast<float>(v[2]);
        sums.freqProdSq = static_cast<float>(v[3]);
#else
        sums = o_;
#endif
    }

private:
    float p_, fa_;
    const AlleleANear& an_;
#if defined(__SSE2__)
    __m128d s01_ = _mm_setzero_pd(), s23_ = _mm_setzero_pd();
#else
    OhtaSums o_;
#endif
};

// The last pass of a row: Fisher's z and the sums of the statistics over the allele pairs with a
// positive denominator, each sum adding its terms in the order of the alleles; chi(k, D^2) gives
// the chi-square term of pair k.
template <class Z, class Chi>
[[gnu::always_inline]] inline void rowSums(std::size_t m, const float* ds, const float* dens, const float* rs,
                                           float nMinus3, Z&& fisherZ, PairStatistics& s, PairSums& sums, Chi&& chi) {
    float sumZ = sums.sumZ, sumD2 = sums.sumD2, sumDen = sums.sumDen, chiTotal = s.chiTotal;
    double sumSquaredR = s.sumSquaredR;
    int32_t used = 0;
    for (std::size_t jb = 0; jb < m; ++jb) {
        const float den = dens[jb];
        if (!(den > 0)) continue;
        const float r = rs[jb];
        sumSquaredR += static_cast<double>(r) * static_cast<double>(r);
        const float z = fisherZ(jb, r);
        const float w = nMinus3 * z;
        sumZ += std::fabs(w);
        const float d = ds[jb];
        const float d2 = d * d;
        used += 1;
        sumD2 += d2;
        chiTotal += chi(jb, d2);
        sumDen += den;
    }
    sums.sumZ = sumZ;
    sums.sumD2 = sumD2;
    sums.sumDen = sumDen;
    s.chiTotal = chiTotal;
    s.sumSquaredR = sumSquaredR;
    s.allelePairsUsed += used;
}

// The allele pairs of allele i with every present allele of the second locus, as
// alleleStepExtended gives them one by one, for 2 <= n <= 2^24 and no fixed allele at the
// second locus: every value through the double evaluation of stats/cellterms.h (which falls
// back to the extended formula where it cannot tell the float).
//
// The row is taken in three passes, so that the work of many allele pairs is independent and
// can overlap: D(IJ) and the denominator; then R(IJ) and the Ohta sums; then Fisher's z and the
// sums of the statistics.  Each sum still adds its terms in the order of the alleles, and the
// remembered logarithms are values, whichever order looks them up.  With SSE2, two allele pairs
// go through D, the denominator and R at once, and the four Ohta sums grow together; the
// operations of every lane are those of the scalar functions, so the double values and the
// margin tests are the same, and a pair or step whose test fails is redone by the scalar
// functions, which fall back to the extended formulas.
template <bool kOhta, bool kMatrices>
void rowNear(const PairTally& tally, const float* freqA, const float* freqB, OhtaSums* ohta, const AlleleA& a,
             const AlleleANear& an, double ratio, FisherZ& fisherZ, PairStatistics& s, PairSums& sums) {
    const int32_t nInt = tally.n;
    const float nFloat = static_cast<float>(nInt);
    const float nMinus3 = static_cast<float>(nInt - 3);
    const int i = a.i;
    const float p = a.p;
    const long double factorA = a.factorA;
    const std::size_t m = s.presentB.size();
    const int32_t* presentB = s.presentB.data();
    const float* qB = s.qB.data();
    const long double* factorB = s.factorB.data();
    const double* factorBd = s.factorBd.data();
    const double* invQB = s.invQB.data();
    const double* qqB = s.qqB.data();
    const double* bbB = s.bbB.data();
    const int32_t* halves = tally.halves.data() + tally.cell(i, 0);
    float* dRow = s.dij.data() + cell(s, i, 0);
    float* rRow = s.rij.data() + cell(s, i, 0);
    float* xs = s.rowX.data();
    float* ds = s.rowD.data();
    float* dens = s.rowDen.data();
    float* rs = s.rowR.data();
    uint32_t fallbacks = 0;

    std::size_t jb = 0;
#if defined(__SSE2__)
    const double* qBd = s.qBd.data();
    const __m128d twoP = _mm_set1_pd(2.0 * p), ratio2 = _mm_set1_pd(ratio), factorA2 = _mm_set1_pd(an.factorAd);
    for (; jb + 2 <= m; jb += 2) {
        const float x0 = static_cast<float>(halves[presentB[jb]]) * 0.5f / nFloat;
        const float x1 = static_cast<float>(halves[presentB[jb + 1]]) * 0.5f / nFloat;
        xs[jb] = x0;
        xs[jb + 1] = x1;
        const __m128d x = _mm_setr_pd(x0, x1);
        __m128 d, den;
        if (!nearestFloats2(_mm_mul_pd(_mm_sub_pd(x, _mm_mul_pd(twoP, _mm_loadu_pd(qBd + jb))), ratio2), d)) {
            d = _mm_setr_ps(cellterms::disequilibriumNear(x0, p, qB[jb], nInt, ratio, fallbacks),
                            cellterms::disequilibriumNear(x1, p, qB[jb + 1], nInt, ratio, fallbacks), 0, 0);
        }
        if (!nearestFloats2(_mm_mul_pd(factorA2, _mm_loadu_pd(factorBd + jb)), den)) {
            den = _mm_setr_ps(
                cellterms::denominatorNear(factorA, factorB[jb], an.factorAd, factorBd[jb], fallbacks),
                cellterms::denominatorNear(factorA, factorB[jb + 1], an.factorAd, factorBd[jb + 1], fallbacks), 0, 0);
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(ds + jb), d);
        _mm_storel_pi(reinterpret_cast<__m64*>(dens + jb), den);
        if (kMatrices) {
            dRow[presentB[jb]] = lane(d, 0);
            dRow[presentB[jb + 1]] = lane(d, 1);
        }
    }
#endif
    for (; jb < m; ++jb) {
        const float q = qB[jb];
        const float x = static_cast<float>(halves[presentB[jb]]) * 0.5f / nFloat;
        xs[jb] = x;
        const float d = cellterms::disequilibriumNear(x, p, q, nInt, ratio, fallbacks);
        ds[jb] = d;
        if (kMatrices) dRow[presentB[jb]] = d;
        dens[jb] = cellterms::denominatorNear(factorA, factorB[jb], an.factorAd, factorBd[jb], fallbacks);
    }

    OhtaChain<kOhta> o(ohta, p, freqA, i, an);
    jb = 0;
#if defined(__SSE2__)
    for (; jb + 2 <= m; jb += 2) {
        if (kOhta) {
            o.step(nInt, xs[jb], qB[jb], freqB[presentB[jb]], qqB[jb], bbB[jb], fallbacks);
            o.step(nInt, xs[jb + 1], qB[jb + 1], freqB[presentB[jb + 1]], qqB[jb + 1], bbB[jb + 1], fallbacks);
        }
        const float den0 = dens[jb], den1 = dens[jb + 1];
        if (den0 > 0 && den1 > 0) {
            const __m128 dv = _mm_setr_ps(ds[jb], ds[jb + 1], 0, 0);
            const __m128 denv = _mm_setr_ps(den0, den1, 0, 0);
            __m128 r;
            if (nearestFloats2(_mm_div_pd(_mm_cvtps_pd(dv), _mm_sqrt_pd(_mm_cvtps_pd(denv))), r)) {
                float r0 = lane(r, 0), r1 = lane(r, 1);
                if (r0 >= 1) r0 = 0.99999f;
                if (r0 <= -1) r0 = -0.99999f;
                if (r1 >= 1) r1 = 0.99999f;
                if (r1 <= -1) r1 = -0.99999f;
                rs[jb] = r0;
                rs[jb + 1] = r1;
                fisherZ.prefetch(r0);
                fisherZ.prefetch(r1);
                if (kMatrices) {
                    rRow[presentB[jb]] = r0;
                    rRow[presentB[jb + 1]] = r1;
                }
                continue;
            }
        }
        for (std::size_t k = jb; k < jb + 2; ++k) {
            if (!(dens[k] > 0)) continue;
            const float r = cellterms::correlationNear(ds[k], dens[k], fallbacks);
            rs[k] = r;
            fisherZ.prefetch(r);
            if (kMatrices) rRow[presentB[k]] = r;
        }
    }
#endif
    for (; jb < m; ++jb) {
        if (kOhta) o.step(nInt, xs[jb], qB[jb], freqB[presentB[jb]], qqB[jb], bbB[jb], fallbacks);
        if (!(dens[jb] > 0)) continue;
        const float r = cellterms::correlationNear(ds[jb], dens[jb], fallbacks);
        rs[jb] = r;
        fisherZ.prefetch(r);
        if (kMatrices) rRow[presentB[jb]] = r;
    }
    if (kOhta) o.store(*ohta);

    rowSums(
        m, ds, dens, rs, nMinus3, [&](std::size_t, float r) { return fisherZ(r); }, s, sums,
        [&](std::size_t k, float d2) {
            return cellterms::chiSquareTermNear(d2, p, qB[k], nInt, an.nOverP, invQB[k], fallbacks);
        });
    s.fallbacks += fallbacks;
}

#if defined(__x86_64__)
#define LDSUB_WIDE_ROWS 1
#include <immintrin.h>

// The margin test of cellterms::nearestFloat for four numbers at once.
__attribute__((target("avx2"))) inline bool nearestFloats4w(__m256d v, __m128& out) {
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(v, _mm256_set1_pd(1 - 0x1p-49)));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(v, _mm256_set1_pd(1 + 0x1p-49)));
    out = lo;
    return _mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) == 15;
}

// One step of the four Ohta sums (held as doubles of float values): the sum before its rounding
// goes to `grown`, the sums become it rounded to float.
__attribute__((target("avx2"), always_inline)) inline void growOhtaSums(__m256d& sums, const __m256d& terms,
                                                                        double* grown) {
    const __m256d v = _mm256_add_pd(sums, terms);
    _mm256_storeu_pd(grown, v);
    sums = _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

// rowNear with four allele pairs at a time where the processor has AVX2: x, D and the
// denominator, R and the chi-square terms of four pairs go through the same double operations
// lane by lane, so every value, every margin test and every fallback is the scalar functions'.
// The Ohta sums and the sums of the statistics still add their terms one by one, in order.
template <bool kOhta, bool kMatrices>
__attribute__((target("avx2"))) void rowWide(const PairTally& tally, const float* freqA, const float* freqB,
                                             OhtaSums* ohta, const AlleleA& a, const AlleleANear& an, double ratio,
                                             FisherZ& fisherZ, PairStatistics& s, PairSums& sums) {
    const int32_t nInt = tally.n;
    const float nFloat = static_cast<float>(nInt);
    const float nMinus3 = static_cast<float>(nInt - 3);
    const int i = a.i;
    const float p = a.p;
    const long double factorA = a.factorA;
    const std::size_t m = s.presentB.size();
    const int32_t* presentB = s.presentB.data();
    const float* qB = s.qB.data();
    const long double* factorB = s.factorB.data();
    const double* qBd = s.qBd.data();
    const double* factorBd = s.factorBd.data();
    const double* invQB = s.invQB.data();
    const double* qqB = s.qqB.data();
    const double* bbB = s.bbB.data();
    const int32_t* halves = tally.halves.data() + tally.cell(i, 0);
    float* dRow = s.dij.data() + cell(s, i, 0);
    float* rRow = s.rij.data() + cell(s, i, 0);
    float* xs = s.rowX.data();
    float* ds = s.rowD.data();
    float* dens = s.rowDen.data();
    float* rs = s.rowR.data();
    float* chis = s.rowChi.data();
    uint32_t* zSlots = s.rowZSlot.data();
    uint32_t fallbacks = 0;

    // x, D(IJ) and the denominator.
    const __m256d twoP = _mm256_set1_pd(2.0 * p), ratio4 = _mm256_set1_pd(ratio),
                  factorA4 = _mm256_set1_pd(an.factorAd);
    const __m128 half4 = _mm_set1_ps(0.5f), n4 = _mm_set1_ps(nFloat);
    std::size_t jb = 0;
    for (; jb + 4 <= m; jb += 4) {
        const __m128i h = _mm_setr_epi32(halves[presentB[jb]], halves[presentB[jb + 1]], halves[presentB[jb + 2]],
                                         halves[presentB[jb + 3]]);
        const __m128 xf = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(h), half4), n4);
        _mm_storeu_ps(xs + jb, xf);
        __m128 d, den;
        if (!nearestFloats4w(
                _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(xf), _mm256_mul_pd(twoP, _mm256_loadu_pd(qBd + jb))),
                              ratio4),
                d)) {
            float v[4];
            for (std::size_t k = 0; k < 4; ++k)
                v[k] = cellterms::disequilibriumNear(xs[jb + k], p, qB[jb + k], nInt, ratio, fallbacks);
            d = _mm_loadu_ps(v);
        }
        if (!nearestFloats4w(_mm256_mul_pd(factorA4, _mm256_loadu_pd(factorBd + jb)), den)) {
            float v[4];
            for (std::size_t k = 0; k < 4; ++k)
                v[k] = cellterms::denominatorNear(factorA, factorB[jb + k], an.factorAd, factorBd[jb + k], fallbacks);
            den = _mm_loadu_ps(v);
        }
        _mm_storeu_ps(ds + jb, d);
        _mm_storeu_ps(dens + jb, den);
        if (kMatrices)
            for (std::size_t k = 0; k < 4; ++k) dRow[presentB[jb + k]] = ds[jb + k];
    }
    for (; jb < m; ++jb) {
        const float x = static_cast<float>(halves[presentB[jb]]) * 0.5f / nFloat;
        xs[jb] = x;
        const float d = cellterms::disequilibriumNear(x, p, qB[jb], nInt, ratio, fallbacks);
        ds[jb] = d;
        if (kMatrices) dRow[presentB[jb]] = d;
        dens[jb] = cellterms::denominatorNear(factorA, factorB[jb], an.factorAd, factorBd[jb], fallbacks);
    }

    // The Ohta sums in order; R(IJ) and the chi-square terms four at a time.  The terms of four
    // pairs are formed together, and the sums grow by them in one register, each step only the
    // addition and the rounding to float; the margin tests of the steps follow the row.
    double* grown = s.rowOhta.data();
    __m256d ohtaSums = _mm256_setzero_pd();
    if (kOhta) ohtaSums = _mm256_setr_pd(ohta->hapSq, ohta->hapProd, ohta->prodSq, ohta->freqProdSq);
    const __m256d nD4 = _mm256_set1_pd(static_cast<double>(nInt)), pD4 = _mm256_set1_pd(static_cast<double>(p)),
                  npp4 = _mm256_set1_pd(an.npp), aa4 = _mm256_set1_pd(an.aa);
    const __m256d nOverP4 = _mm256_set1_pd(an.nOverP);
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), clampHigh = _mm_set1_ps(0.99999f),
                 clampLow = _mm_set1_ps(-0.99999f), zero = _mm_setzero_ps();
    jb = 0;
    for (; jb + 4 <= m; jb += 4) {
        if (kOhta) {
            // n x^2 as (n x) x, n x p q as (n x)(p q), n p^2 q^2 as npp (q q), a^2 b^2 as aa (b b):
            // the operations of OhtaChain::step, lane by lane.
            const __m256d x4 = _mm256_cvtps_pd(_mm_loadu_ps(xs + jb));
            const __m256d nx = _mm256_mul_pd(nD4, x4);
            const __m256d t0 = _mm256_mul_pd(nx, x4);
            const __m256d t1 = _mm256_mul_pd(nx, _mm256_mul_pd(pD4, _mm256_loadu_pd(qBd + jb)));
            const __m256d t2 = _mm256_mul_pd(npp4, _mm256_loadu_pd(qqB + jb));
            const __m256d t3 = _mm256_mul_pd(aa4, _mm256_loadu_pd(bbB + jb));
            const __m256d lo01 = _mm256_unpacklo_pd(t0, t1), hi01 = _mm256_unpackhi_pd(t0, t1);
            const __m256d lo23 = _mm256_unpacklo_pd(t2, t3), hi23 = _mm256_unpackhi_pd(t2, t3);
            growOhtaSums(ohtaSums, _mm256_permute2f128_pd(lo01, lo23, 0x20), grown + 4 * jb);
            growOhtaSums(ohtaSums, _mm256_permute2f128_pd(hi01, hi23, 0x20), grown + 4 * jb + 4);
            growOhtaSums(ohtaSums, _mm256_permute2f128_pd(lo01, lo23, 0x31), grown + 4 * jb + 8);
            growOhtaSums(ohtaSums, _mm256_permute2f128_pd(hi01, hi23, 0x31), grown + 4 * jb + 12);
        }
        const __m128 dv = _mm_loadu_ps(ds + jb), denv = _mm_loadu_ps(dens + jb);
        // Pairs whose denominator is zero have no R(IJ) and no chi-square term.
        const int positive = _mm_movemask_ps(_mm_cmpgt_ps(denv, zero));
        __m128 r;
        if (positive == 15 &&
            nearestFloats4w(_mm256_div_pd(_mm256_cvtps_pd(dv), _mm256_sqrt_pd(_mm256_cvtps_pd(denv))), r)) {
            r = _mm_blendv_ps(r, clampHigh, _mm_cmpge_ps(r, one));
            r = _mm_blendv_ps(r, clampLow, _mm_cmple_ps(r, minusOne));
            _mm_storeu_ps(rs + jb, r);
            // The memo's entries of the four, as FloatMemo::slotOf forms them.
            const __m128i slots = _mm_srli_epi32(
                _mm_mullo_epi32(_mm_castps_si128(r), _mm_set1_epi32(static_cast<int>(FisherZ::Memo::kMultiplier))),
                32 - FisherZ::Memo::kBits);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(zSlots + jb), slots);
            fisherZ.memo.prefetchSlot(static_cast<uint32_t>(_mm_extract_epi32(slots, 0)));
            fisherZ.memo.prefetchSlot(static_cast<uint32_t>(_mm_extract_epi32(slots, 1)));
            fisherZ.memo.prefetchSlot(static_cast<uint32_t>(_mm_extract_epi32(slots, 2)));
            fisherZ.memo.prefetchSlot(static_cast<uint32_t>(_mm_extract_epi32(slots, 3)));
            if (kMatrices)
                for (std::size_t k = jb; k < jb + 4; ++k) rRow[presentB[k]] = rs[k];
        } else {
            for (std::size_t k = jb; k < jb + 4; ++k) {
                if (!(dens[k] > 0)) continue;
                const float rk = cellterms::correlationNear(ds[k], dens[k], fallbacks);
                rs[k] = rk;
                zSlots[k] = FisherZ::Memo::slotOf(rk);
                fisherZ.memo.prefetchSlot(zSlots[k]);
                if (kMatrices) rRow[presentB[k]] = rk;
            }
        }
        const __m128 d2 = _mm_mul_ps(dv, dv);
        __m128 chi;
        if (nearestFloats4w(_mm256_mul_pd(_mm256_mul_pd(nOverP4, _mm256_loadu_pd(invQB + jb)), _mm256_cvtps_pd(d2)),
                            chi)) {
            _mm_storeu_ps(chis + jb, chi);
        } else {
            for (std::size_t k = jb; k < jb + 4; ++k)
                if (dens[k] > 0)
                    chis[k] =
                        cellterms::chiSquareTermNear(ds[k] * ds[k], p, qB[k], nInt, an.nOverP, invQB[k], fallbacks);
        }
    }
    for (; jb < m; ++jb) {
        if (kOhta) {
            const double x = xs[jb], nx = static_cast<double>(nInt) * x;
            growOhtaSums(
                ohtaSums,
                _mm256_setr_pd(nx * x, nx * (static_cast<double>(p) * qB[jb]), an.npp * qqB[jb], an.aa * bbB[jb]),
                grown + 4 * jb);
        }
        if (!(dens[jb] > 0)) continue;
        const float r = cellterms::correlationNear(ds[jb], dens[jb], fallbacks);
        rs[jb] = r;
        zSlots[jb] = FisherZ::Memo::slotOf(r);
        fisherZ.memo.prefetchSlot(zSlots[jb]);
        if (kMatrices) rRow[presentB[jb]] = r;
        chis[jb] = cellterms::chiSquareTermNear(ds[jb] * ds[jb], p, qB[jb], nInt, an.nOverP, invQB[jb], fallbacks);
    }
    if (kOhta) {
        // The first step whose margin test fails, and every step after it, is taken again by
        // OhtaChain::step from the sums before it.
        std::size_t k = 0;
        for (__m128 rounded; k < m; ++k)
            if (!nearestFloats4w(_mm256_loadu_pd(grown + 4 * k), rounded)) break;
        if (k > 0) {
            const double* v = grown + 4 * (k - 1);
            *ohta = OhtaSums{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                             static_cast<float>(v[3])};
        }
        if (k < m) {
            OhtaChain<true> o(ohta, p, freqA, i, an);
            for (; k < m; ++k) o.step(nInt, xs[k], qB[k], freqB[presentB[k]], qqB[k], bbB[k], fallbacks);
            o.store(*ohta);
        }
    }

    rowSums(
        m, ds, dens, rs, nMinus3, [&](std::size_t k, float r) { return fisherZ.at(zSlots[k], r); }, s, sums,
        [&](std::size_t k, float) { return chis[k]; });
    s.fallbacks += fallbacks;
}

// Whether the rows may take four allele pairs at a time.
bool wideRows() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

// The factor of the denominator of R(IJ) that belongs to one allele of frequency f.
long double denominatorFactor(int32_t homs, int32_t n, float f) {
    return cellterms::denominatorFactor(f, cellterms::homozygoteExcess(homs, f, n));
}

// The codes 1..k whose counts are not zero, ascending, into `present`: written without a branch
// on each count, since which alleles a population has follows no pattern.
void presentAlleles(const std::vector<int32_t>& counts, int32_t k, std::vector<int32_t>& present) {
    present.resize(static_cast<std::size_t>(k));
    std::size_t m = 0;
    for (int32_t c = 1; c <= k; ++c) {
        present[m] = c;
        m += counts[static_cast<std::size_t>(c)] != 0 ? std::size_t{1} : std::size_t{0};
    }
    present.resize(m);
}

}  // namespace

void PairStatistics::reset(int32_t allelesOfA, int32_t allelesOfB) {
    kA = allelesOfA;
    kB = allelesOfB;
    dij.assign(static_cast<std::size_t>(kA + 1) * static_cast<std::size_t>(kB + 1), 0.0f);
    rij.assign(dij.size(), 0.0f);
    presentA.clear();
    presentB.clear();
    clear();
}

void PairStatistics::clear() {
    if (matricesWritten)
        for (int32_t i : presentA)
            for (int32_t j : presentB) {
                dij[cell(*this, i, j)] = 0.0f;
                rij[cell(*this, i, j)] = 0.0f;
            }
    matricesWritten = false;
    presentA.clear();
    presentB.clear();
    n = 0;
    fixed = noData = tested = false;
    degreesOfFreedom = 0;
    allelePairsUsed = 0;
    fallbacks = 0;
    variance = chiTotal = commonCorrelation = chiTotalProb = 0;
    sumSquaredR = 0;
}

void computePairStatistics(const PairTally& tally, const float* freqA, const float* freqB, OhtaSums* ohta,
                           PairStatistics& s) {
    if (s.kA != tally.kA || s.kB != tally.kB)
        s.reset(tally.kA, tally.kB);
    else
        s.clear();
    const int32_t nInt = tally.n;
    s.n = nInt;
    if (nInt == 0) {
        s.noData = true;
        return;
    }
    presentAlleles(tally.allelesA, tally.kA, s.presentA);
    presentAlleles(tally.allelesB, tally.kB, s.presentB);

    // Alleles without copies have p = 0 or q = 0 and are passed over; the loops visit the present
    // ones in ascending order, as a loop over every allele would.
    const long long twoN = 2LL * nInt;
    // A count over 2n is one division: rounded to extended and then to float it is the float
    // that rounding it once gives (64 bits hold more than twice float's 24 bits and two more),
    // which is the float quotient itself while both counts are floats exactly.
    const bool floatCounts = twoN <= kLargestExactFloatCount;
    auto frequency = [&](int32_t count) {
        return floatCounts ? static_cast<float>(count) / static_cast<float>(twoN)
                           : toFloat(static_cast<ld>(count) / twoN);
    };
    const std::size_t m = s.presentB.size();
    s.qB.resize(m);
    s.factorB.resize(m);
    for (std::size_t jb = 0; jb < m; ++jb) {
        const std::size_t j = static_cast<std::size_t>(s.presentB[jb]);
        const float q = frequency(tally.allelesB[j]);
        s.qB[jb] = q;
        s.factorB[jb] = denominatorFactor(tally.homsB[j], nInt, q);
    }
    // Beyond 2^24 individuals the counts' products are no longer exact in double: every value
    // is then formed in extended precision.
    const bool near = !s.extendedOnly && nInt >= 2 && nInt <= kLargestExactFloatCount;
    if (near) {
        s.rowX.resize(m);
        s.rowD.resize(m);
        s.rowDen.resize(m);
        s.rowR.resize(m);
        s.rowChi.resize(m);
        s.rowOhta.resize(4 * m);
        s.rowZSlot.resize(m);
        s.qBd.resize(m);
        s.factorBd.resize(m);
        s.invQB.resize(m);
        s.qqB.resize(m);
        s.bbB.resize(m);
        for (std::size_t jb = 0; jb < m; ++jb) {
            const double q = s.qB[jb];
            s.qBd[jb] = q;
            s.factorBd[jb] = static_cast<double>(s.factorB[jb]);
            s.invQB[jb] = 1 / q;
            s.qqB[jb] = q * q;
            const double b = ohta != nullptr ? freqB[s.presentB[jb]] : 0.0;
            s.bbB[jb] = b * b;
        }
    }
    const double ratio = near ? static_cast<double>(nInt) / (nInt - 1) : 0.0;
    bool fixedAlleleB = false;
    for (float q : s.qB) fixedAlleleB = fixedAlleleB || q == 1;
    // The extended route writes the matrices whatever the caller asked.
    s.matricesWritten = s.keepMatrices || !near || fixedAlleleB;
    FisherZ fisherZ{fisherZMemo()};

    PairSums sums;
    bool fixed = false;
    bool fixedTermsB = false;
    for (int32_t i : s.presentA) {
        const float p = frequency(tally.allelesA[static_cast<std::size_t>(i)]);
        if (p == 1) {
            fixed = true;
            if (ohta != nullptr) addFixedLocusTerms(*ohta, nInt, tally.kB, tally.allelesB, freqB);
            continue;
        }
        const AlleleA a{i, p, denominatorFactor(tally.homsA[static_cast<std::size_t>(i)], nInt, p)};
        const double pd = p, fa = ohta != nullptr ? freqA[i] : 0.0;
        const AlleleANear an{static_cast<double>(a.factorA), nInt / pd, nInt * pd * pd, fa * fa};
        if (near && !fixedAlleleB) {
#if defined(LDSUB_WIDE_ROWS)
            if (!s.twoAtATime && wideRows()) {
                if (ohta != nullptr) {
                    if (s.keepMatrices)
                        rowWide<true, true>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
                    else
                        rowWide<true, false>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
                } else {
                    if (s.keepMatrices)
                        rowWide<false, true>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
                    else
                        rowWide<false, false>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
                }
                continue;
            }
#endif
            if (ohta != nullptr) {
                if (s.keepMatrices)
                    rowNear<true, true>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
                else
                    rowNear<true, false>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
            } else {
                if (s.keepMatrices)
                    rowNear<false, true>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
                else
                    rowNear<false, false>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
            }
            continue;
        }
        for (std::size_t jb = 0; jb < s.presentB.size(); ++jb) {
            const float q = s.qB[jb];
            if (q == 1) {
                fixed = true;
                if (ohta != nullptr && !fixedTermsB) {
                    addFixedLocusTerms(*ohta, nInt, tally.kA, tally.allelesA, freqA);
                    fixedTermsB = true;
                }
                continue;
            }
            alleleStepExtended(tally, freqA, freqB, ohta, a, s.presentB[jb], q, s.factorB[jb], fisherZ, s, sums);
        }
    }

    if (fixed) {
        s.fixed = true;
        return;
    }
    if (sums.sumDen == 0) return;
    s.variance = toFloat(static_cast<ld>(sums.sumD2) / sums.sumDen);
    if (nInt <= 3) return;

    float zMean =
        toFloat(static_cast<ld>(sums.sumZ) / static_cast<ld>(static_cast<long long>(nInt - 3) * s.allelePairsUsed));
    float common = 0;
    if (!(s.extendedOnly ? cellterms::commonCorrelation(zMean, common)
                         : cellterms::commonCorrelationNear(zMean, common)))
        return;
    s.commonCorrelation = common;

    const long long kA = static_cast<long long>(s.presentA.size());
    const long long kB = static_cast<long long>(s.presentB.size());
    s.degreesOfFreedom = static_cast<int32_t>((kA - 1) * (kB - 1));
    s.chiTotalProb = chiSquareProbability(s.degreesOfFreedom, static_cast<double>(s.chiTotal));
    s.tested = true;
}
