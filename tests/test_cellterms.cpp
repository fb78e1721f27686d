// The double evaluation of the allele-pair terms against the extended formulas: bit for bit over
// every input of small tallies, the margin test at float rounding boundaries, and the cases in
// which the double value alone rounds to another float, where the extended formula must decide.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include <random>

#include "stats/cellterms.h"
#include "stats/pairstats.h"
#include "stats/permutation.h"
#include "tests/support.h"

namespace {

using namespace cellterms;

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The tally's terms as computePairStatistics forms them: p = a / 2n, q = b / 2n, x = T / n with T
// in half units, and each allele's factor of the denominator from its homozygotes.
struct Inputs {
    int32_t n;
    float p, q, x;
    Inputs(int32_t n_, int a, int b, int halves)
        : n(n_),
          p(static_cast<float>(static_cast<ld>(a) / (2LL * n_))),
          q(static_cast<float>(static_cast<ld>(b) / (2LL * n_))),
          x(static_cast<float>(halves) * 0.5f / static_cast<float>(n_)) {}
    double ratio() const { return static_cast<double>(n) / (n - 1); }
};

ld factorOf(int32_t homs, float f, int32_t n) { return denominatorFactor(f, homozygoteExcess(homs, f, n)); }

// Every value of every allele pair of tallies of n individuals: allele copies a and b from 1 to
// 2n - 1, every T(i, j) from 0 to 2n in half units, and for the denominator and R(IJ) every count
// of homozygotes the copies allow (at every `homsStride`-th T); the Ohta sums run through the
// whole sweep as one chain each, so they meet many sums.  Adds up the fallbacks.
void sweep(int32_t n, int homsStride, uint64_t& fallbacks) {
    uint32_t fb = 0;
    float hapSq = 0, hapProd = 0, prodSq = 0, freqProdSq = 0;
    float hapSqX = 0, hapProdX = 0, prodSqX = 0, freqProdSqX = 0;
    for (int a = 1; a < 2 * n; ++a)
        for (int b = 1; b < 2 * n; ++b)
            for (int halves = 0; halves <= 4 * n; ++halves) {
                const Inputs in(n, a, b, halves);
                const float p = in.p, q = in.q, x = in.x;
                const float d = disequilibrium(x, p, q, n);
                ASSERT_EQ(bitsOf(disequilibriumNear(x, p, q, n, in.ratio(), fb)), bitsOf(d))
                    << "D n=" << n << " a=" << a << " b=" << b << " halves=" << halves;
                const float d2 = d * d;
                ASSERT_EQ(
                    bitsOf(chiSquareTermNear(d2, p, q, n, n / static_cast<double>(p), 1 / static_cast<double>(q), fb)),
                    bitsOf(chiSquareTerm(d2, p, q, n)))
                    << "chi n=" << n << " a=" << a << " b=" << b << " halves=" << halves;

                const double pd = p, qd = q;
                hapSq = addHapSqNear(hapSq, n, x, fb);
                hapSqX = addHapSq(hapSqX, n, x);
                hapProd = addHapProdNear(hapProd, n, x, p, q, pd * qd, fb);
                hapProdX = addHapProd(hapProdX, n, x, p, q);
                prodSq = addProdSqNear(prodSq, n, p, q, n * pd * pd, qd * qd, fb);
                prodSqX = addProdSq(prodSqX, n, p, q);
                freqProdSq = addFreqProdSqNear(freqProdSq, p, q, pd * pd, qd * qd, fb);
                freqProdSqX = addFreqProdSq(freqProdSqX, p, q);
                ASSERT_EQ(bitsOf(hapSq), bitsOf(hapSqX));
                ASSERT_EQ(bitsOf(hapProd), bitsOf(hapProdX));
                ASSERT_EQ(bitsOf(prodSq), bitsOf(prodSqX));
                ASSERT_EQ(bitsOf(freqProdSq), bitsOf(freqProdSqX));

                if (halves % homsStride != 0) continue;
                for (int ha = 0; 2 * ha <= a && ha <= n; ++ha) {
                    const ld fA = factorOf(ha, p, n);
                    for (int hb = 0; 2 * hb <= b && hb <= n; ++hb) {
                        const ld fB = factorOf(hb, q, n);
                        const float den = denominatorOfFactors(fA, fB);
                        ASSERT_EQ(bitsOf(denominatorNear(fA, fB, static_cast<double>(fA), static_cast<double>(fB), fb)),
                                  bitsOf(den))
                            << "den n=" << n << " a=" << a << " ha=" << ha << " b=" << b << " hb=" << hb;
                        if (!(den > 0)) continue;
                        ASSERT_EQ(bitsOf(correlationNear(d, den, fb)), bitsOf(correlation(d, den)))
                            << "r n=" << n << " a=" << a << " ha=" << ha << " b=" << b << " hb=" << hb
                            << " halves=" << halves;
                    }
                }
                fallbacks += fb;
                fb = 0;
            }
}

}  // namespace

TEST(CellTermsNear, EveryInputOfSmallTalliesGivesTheExtendedBits) {
    uint64_t fallbacks = 0;
    for (int32_t n = 2; n <= 12; ++n) {
        sweep(n, 1, fallbacks);
        if (testing::Test::HasFatalFailure()) return;
    }
    // Populations of the sizes real data have, with the homozygote counts at every 5th T.
    for (int32_t n : {17, 21}) {
        sweep(n, 5, fallbacks);
        if (testing::Test::HasFatalFailure()) return;
    }
    // Small counts give exact ties between floats, which the margin test leaves to the formulas.
    EXPECT_GT(fallbacks, 0u);
}

TEST(CellTermsNear, MarginRefusesEveryNumberNearARoundingBoundary) {
    const float one = 1.0f, next = std::nextafter(1.0f, 2.0f);
    const double mid = (static_cast<double>(one) + next) / 2;  // 1 + 2^-24
    const double tiny = std::numeric_limits<float>::denorm_min();
    const double maxMid = FLT_MAX + std::ldexp(1.0, 103);  // halfway from FLT_MAX to 2^128
    struct Case {
        double v;
        bool accepted;
        float value;  // when accepted
    } cases[] = {
        {mid, false, 0},
        {std::nextafter(mid, 0.0), false, 0},
        {std::nextafter(mid, 2.0), false, 0},
        {mid * (1 - 0x1p-50), false, 0},
        {mid * (1 + 0x1p-50), false, 0},
        {-mid, false, 0},
        {mid * (1 - 0x1p-47), true, one},
        {mid * (1 + 0x1p-47), true, next},
        {1.0, true, 1.0f},
        {-0.75, true, -0.75f},
        {0.0, true, 0.0f},
        {-0.0, true, -0.0f},
        {1.5 * tiny, false, 0},       // between the two smallest subnormals
        {1.25 * tiny, true, 1e-45f},  // well inside: the smallest subnormal
        {maxMid, false, 0},           // the boundary between FLT_MAX and infinity
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases) {
        float out = 42;
        EXPECT_EQ(nearestFloat(c.v, out), c.accepted) << std::hexfloat << c.v;
        if (c.accepted) {
            EXPECT_EQ(bitsOf(out), bitsOf(c.value)) << std::hexfloat << c.v;
        }
    }
}

// Allele pairs of small tallies whose double value rounds to the neighbour of the extended
// value's float (both are within a few roundings of an exact tie): the margin must refuse them
// and the extended formula give the value.
TEST(CellTermsNear, WhereTheDoubleValueRoundsWronglyTheFormulaDecides) {
    enum Term { kD, kChi, kDen };
    struct Case {
        Term term;
        int32_t n;
        int a, b, halves, ha, hb;
    } cases[] = {
        {kD, 11, 11, 13, 32, 0, 0},  {kD, 11, 21, 11, 40, 0, 0},   {kChi, 10, 5, 15, 25, 0, 0},
        {kChi, 14, 7, 21, 22, 0, 0}, {kDen, 27, 24, 27, 0, 10, 6},
    };
    for (const Case& c : cases) {
        const Inputs in(c.n, c.a, c.b, c.halves);
        const float d = disequilibrium(in.x, in.p, in.q, c.n);
        double alone = 0;
        float extended = 0, near = 0;
        uint32_t fallbacks = 0;
        switch (c.term) {
        case kD:
            alone = (static_cast<double>(in.x) - 2.0 * in.p * in.q) * in.ratio();
            extended = d;
            near = disequilibriumNear(in.x, in.p, in.q, c.n, in.ratio(), fallbacks);
            break;
        case kChi: {
            const double nOverP = c.n / static_cast<double>(in.p), invQ = 1 / static_cast<double>(in.q);
            alone = nOverP * invQ * (d * d);
            extended = chiSquareTerm(d * d, in.p, in.q, c.n);
            near = chiSquareTermNear(d * d, in.p, in.q, c.n, nOverP, invQ, fallbacks);
            break;
        }
        case kDen: {
            const ld fA = factorOf(c.ha, in.p, c.n), fB = factorOf(c.hb, in.q, c.n);
            alone = static_cast<double>(fA) * static_cast<double>(fB);
            extended = denominatorOfFactors(fA, fB);
            near = denominatorNear(fA, fB, static_cast<double>(fA), static_cast<double>(fB), fallbacks);
            break;
        }
        }
        EXPECT_NE(static_cast<float>(alone), extended) << "term " << c.term << " n=" << c.n;
        EXPECT_EQ(bitsOf(near), bitsOf(extended)) << "term " << c.term << " n=" << c.n;
        EXPECT_EQ(fallbacks, 1u) << "term " << c.term << " n=" << c.n;
    }
}

namespace {
// Every 997th non-negative float from `first` (by its bits) up to `top`, and the four floats
// around each of `edges`.
std::vector<float> sampledFloats(uint32_t first, float top, std::initializer_list<float> edges) {
    uint32_t last;
    std::memcpy(&last, &top, sizeof last);
    std::vector<float> xs;
    for (uint32_t b = first; b <= last; b += 997) {
        float x;
        std::memcpy(&x, &b, sizeof x);
        xs.push_back(x);
    }
    for (float edge : edges)
        for (float x = std::nextafter(edge, 0.0f), k = 0; k < 4; ++k, x = std::nextafter(x, 1.0f)) xs.push_back(x);
    return xs;
}
}  // namespace

// Fisher's z by log and log1p in double against the extended logarithm, bit for bit: every
// 997th float from 0 to the clamp 0.99999 with both signs, the floats around the smallest |r|
// that the double evaluation takes and around 1/8, where log takes over, and the largest below
// 1.  (Every float from 2^-13 to 1 agrees; a sweep over all of them takes a few seconds.)
TEST(CellTermsNear, FisherZGivesTheExtendedBits) {
    const float top = 0.99999f;
    std::vector<float> rs = sampledFloats(0, top, {0x1p-13f, 0.125f});
    rs.push_back(top);
    rs.push_back(std::nextafter(1.0f, 0.0f));
    for (float r : rs)
        for (float v : {r, -r}) ASSERT_EQ(bitsOf(fisherZNear(v)), bitsOf(fisherZ(v))) << std::hexfloat << v;
    // The premise of the margin test: the double value lies within 2^-50 of the extended one,
    // relative to it, wherever it is used.  A sampled float seldom shows a route that breaks it
    // (log below 1/8 gives 13 wrong floats of 109 million); the premise fails on most of them.
    for (float r : rs) {
        if (!(r >= 0x1p-13f)) continue;
        const ld extended = 0.5L * logl((1 + static_cast<ld>(r)) / (1 - static_cast<ld>(r)));
        const ld error = fabsl(static_cast<ld>(fisherZDouble(r)) - extended);
        ASSERT_LE(error, 0x1p-50L * extended) << std::hexfloat << r;
    }
}

// Without homozygotes the excess is formed as -p^2 in double: for every 997th float p in (0, 1],
// at several n, it is the extended homs / n - p^2 with homs = 0.
TEST(CellTermsNear, HomozygoteExcessWithoutHomozygotesGivesTheExtendedBits) {
    const std::vector<float> ps = sampledFloats(1, 1.0f, {});
    for (int32_t n : {1, 3, 17, 1350, 1 << 24})
        for (float p : ps) {
            const float extended = static_cast<float>(0 / static_cast<ld>(n) - static_cast<ld>(p) * p);
            ASSERT_EQ(bitsOf(homozygoteExcess(0, p, n)), bitsOf(extended)) << std::hexfloat << p << " n=" << n;
        }
}

// The common correlation from tanh in double against the extended (e - 1) / (e + 1): every 997th
// float from 0 to 64 (a sweep of every float from 2^-7 to 64 found none that differs), both sides
// of 2^-6 where the double route begins, and a mean too small to form one.
TEST(CellTermsNear, CommonCorrelationGivesTheExtendedBits) {
    for (float z : sampledFloats(0, 64.0f, {0x1p-6f})) {
        float near = -1, extended = -1;
        const bool formedNear = cellterms::commonCorrelationNear(z, near);
        ASSERT_EQ(formedNear, cellterms::commonCorrelation(z, extended)) << std::hexfloat << z;
        ASSERT_EQ(bitsOf(near), bitsOf(extended)) << std::hexfloat << z;
    }
    float none = 0;
    EXPECT_FALSE(cellterms::commonCorrelationNear(0.0f, none));
    EXPECT_FALSE(cellterms::commonCorrelationNear(0x1p-70f, none));
}

// Whole tallies through computePairStatistics, once by the double evaluation and once by the
// extended formulas alone: every statistic, D(IJ), R(IJ) and the Ohta sums of a run of
// populations agree bit for bit, over tallies of 1 to 409 individuals and 2 to 30 alleles with
// rare alleles, missing alleles, fixed loci and linked loci.
TEST(CellTermsNear, PairStatisticsAgreeWithTheExtendedRoute) {
    std::mt19937 rng(20261225);
    uint64_t fallbacks = 0, pairs = 0;
    PairStatistics reused;  // computed again for every tally: nothing of the last may remain
    PairStatistics lean;    // the same, without the matrices
    lean.keepMatrices = false;
    // Without the matrices too, four and two allele pairs at a time, with the Ohta sums as a
    // population's statistics form them.
    PairStatistics leanWide, leanNarrow;
    leanWide.keepMatrices = leanNarrow.keepMatrices = false;
    leanNarrow.twoAtATime = true;
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 12, 16, 17, 21, 40, 100, 409};
    const int alleles[] = {1, 2, 3, 5, 12, 30};
    for (int kA : alleles)
        for (int kB : alleles) {
            OhtaSums ohtaNear, ohtaNarrow, ohtaExtended, ohtaLeanWide, ohtaLeanNarrow;
            for (int rep = 0; rep < 3; ++rep)
                for (int n : sizes) {
                    // Allele weights 1/c^e: a few common alleles and a tail of rare ones; a share of
                    // the second locus's alleles copies the first's (linkage).
                    std::discrete_distribution<int> a(static_cast<std::size_t>(kA), 1, kA + 1,
                                                      [](double c) { return 1 / (c * c); });
                    std::discrete_distribution<int> b(static_cast<std::size_t>(kB), 1, kB + 1,
                                                      [](double c) { return 1 / c; });
                    std::bernoulli_distribution linked(0.4);
                    std::vector<TwoLocus> g;
                    for (int t = 0; t < n; ++t) {
                        const int a1 = a(rng) + 1, a2 = a(rng) + 1;
                        const int b1 = linked(rng) && a1 <= kB ? a1 : b(rng) + 1;
                        g.push_back({a1, a2, b1, b(rng) + 1});
                    }
                    const PairTally tally = tallyOf(kA, kB, g);
                    std::vector<float> fa(static_cast<std::size_t>(kA) + 1), fb(static_cast<std::size_t>(kB) + 1);
                    for (std::size_t i = 1; i < fa.size(); ++i)
                        fa[i] = static_cast<float>(static_cast<ld>(tally.allelesA[i]) / (2.0L * n));
                    for (std::size_t j = 1; j < fb.size(); ++j)
                        fb[j] = static_cast<float>(static_cast<ld>(tally.allelesB[j]) / (2.0L * n));
                    for (bool pooled : {false, true}) {
                        PairStatistics nearStats, narrow, extended;
                        narrow.twoAtATime = true;
                        extended.extendedOnly = true;
                        computePairStatistics(tally, fa.data(), fb.data(), pooled ? nullptr : &ohtaNear, nearStats);
                        computePairStatistics(tally, fa.data(), fb.data(), pooled ? nullptr : &ohtaNarrow, narrow);
                        computePairStatistics(tally, fa.data(), fb.data(), pooled ? nullptr : &ohtaExtended, extended);
                        const std::string where = "kA=" + std::to_string(kA) + " kB=" + std::to_string(kB) +
                                                  " n=" + std::to_string(n) + (pooled ? " pooled" : "");
                        EXPECT_EQ(extended.fallbacks, 0u) << where;
                        // Two allele pairs at a time give what four at a time give.
                        EXPECT_EQ(narrow.fallbacks, nearStats.fallbacks) << where;
                        EXPECT_EQ(bitsOf(narrow.variance), bitsOf(nearStats.variance)) << where;
                        EXPECT_EQ(bitsOf(narrow.chiTotal), bitsOf(nearStats.chiTotal)) << where;
                        EXPECT_EQ(bitsOf(narrow.commonCorrelation), bitsOf(nearStats.commonCorrelation)) << where;
                        EXPECT_EQ(narrow.sumSquaredR, nearStats.sumSquaredR) << where;
                        EXPECT_EQ(narrow.dij, nearStats.dij) << where;
                        EXPECT_EQ(narrow.rij, nearStats.rij) << where;
                        EXPECT_EQ(bitsOf(ohtaNarrow.hapSq), bitsOf(ohtaNear.hapSq)) << where;
                        EXPECT_EQ(bitsOf(ohtaNarrow.freqProdSq), bitsOf(ohtaNear.freqProdSq)) << where;
                        EXPECT_EQ(nearStats.fixed, extended.fixed) << where;
                        EXPECT_EQ(nearStats.tested, extended.tested) << where;
                        EXPECT_EQ(nearStats.degreesOfFreedom, extended.degreesOfFreedom) << where;
                        EXPECT_EQ(nearStats.allelePairsUsed, extended.allelePairsUsed) << where;
                        EXPECT_EQ(bitsOf(nearStats.variance), bitsOf(extended.variance)) << where;
                        EXPECT_EQ(bitsOf(nearStats.chiTotal), bitsOf(extended.chiTotal)) << where;
                        EXPECT_EQ(bitsOf(nearStats.commonCorrelation), bitsOf(extended.commonCorrelation)) << where;
                        EXPECT_EQ(bitsOf(nearStats.chiTotalProb), bitsOf(extended.chiTotalProb)) << where;
                        for (std::size_t c = 0; c < nearStats.dij.size(); ++c) {
                            EXPECT_EQ(bitsOf(nearStats.dij[c]), bitsOf(extended.dij[c])) << where << " cell " << c;
                            EXPECT_EQ(bitsOf(nearStats.rij[c]), bitsOf(extended.rij[c])) << where << " cell " << c;
                        }
                        // T2's sum of squares, formed along the way, is the sum over the matrix.
                        computePairStatistics(tally, fa.data(), fb.data(), nullptr, reused);
                        for (const PairStatistics* st : {&nearStats, &extended, &reused})
                            EXPECT_EQ(st->sumSquaredR, sumOfSquaredCorrelations(*st)) << where;
                        // Without the matrices every other value is the same, and the matrices
                        // are zero unless the extended route wrote them.
                        computePairStatistics(tally, fa.data(), fb.data(), nullptr, lean);
                        EXPECT_EQ(lean.tested, reused.tested) << where;
                        EXPECT_EQ(lean.allelePairsUsed, reused.allelePairsUsed) << where;
                        EXPECT_EQ(bitsOf(lean.variance), bitsOf(reused.variance)) << where;
                        EXPECT_EQ(bitsOf(lean.chiTotal), bitsOf(reused.chiTotal)) << where;
                        EXPECT_EQ(bitsOf(lean.commonCorrelation), bitsOf(reused.commonCorrelation)) << where;
                        EXPECT_EQ(lean.sumSquaredR, reused.sumSquaredR) << where;
                        for (std::size_t c = 0; c < lean.dij.size(); ++c) {
                            EXPECT_EQ(lean.dij[c], lean.matricesWritten ? reused.dij[c] : 0.0f) << where;
                            EXPECT_EQ(lean.rij[c], lean.matricesWritten ? reused.rij[c] : 0.0f) << where;
                        }
                        EXPECT_EQ(bitsOf(ohtaNear.hapSq), bitsOf(ohtaExtended.hapSq)) << where;
                        EXPECT_EQ(bitsOf(ohtaNear.hapProd), bitsOf(ohtaExtended.hapProd)) << where;
                        EXPECT_EQ(bitsOf(ohtaNear.prodSq), bitsOf(ohtaExtended.prodSq)) << where;
                        EXPECT_EQ(bitsOf(ohtaNear.freqProdSq), bitsOf(ohtaExtended.freqProdSq)) << where;
                        // Leaving the matrices unwritten changes no other value, whichever width
                        // the rows take.
                        computePairStatistics(tally, fa.data(), fb.data(), pooled ? nullptr : &ohtaLeanWide, leanWide);
                        computePairStatistics(tally, fa.data(), fb.data(), pooled ? nullptr : &ohtaLeanNarrow,
                                              leanNarrow);
                        for (const PairStatistics* st : {&leanWide, &leanNarrow}) {
                            const std::string which = where + (st == &leanNarrow ? " two at a time" : "");
                            EXPECT_EQ(st->fallbacks, nearStats.fallbacks) << which;
                            EXPECT_EQ(st->tested, nearStats.tested) << which;
                            EXPECT_EQ(st->allelePairsUsed, nearStats.allelePairsUsed) << which;
                            EXPECT_EQ(bitsOf(st->variance), bitsOf(nearStats.variance)) << which;
                            EXPECT_EQ(bitsOf(st->chiTotal), bitsOf(nearStats.chiTotal)) << which;
                            EXPECT_EQ(bitsOf(st->commonCorrelation), bitsOf(nearStats.commonCorrelation)) << which;
                            EXPECT_EQ(bitsOf(st->chiTotalProb), bitsOf(nearStats.chiTotalProb)) << which;
                            EXPECT_EQ(st->sumSquaredR, nearStats.sumSquaredR) << which;
                        }
                        for (const OhtaSums* o : {&ohtaNarrow, &ohtaLeanWide, &ohtaLeanNarrow}) {
                            EXPECT_EQ(bitsOf(o->hapSq), bitsOf(ohtaNear.hapSq)) << where;
                            EXPECT_EQ(bitsOf(o->hapProd), bitsOf(ohtaNear.hapProd)) << where;
                            EXPECT_EQ(bitsOf(o->prodSq), bitsOf(ohtaNear.prodSq)) << where;
                            EXPECT_EQ(bitsOf(o->freqProdSq), bitsOf(ohtaNear.freqProdSq)) << where;
                        }
                        if (testing::Test::HasFailure()) return;
                        fallbacks += nearStats.fallbacks;
                        pairs += nearStats.presentA.size() * nearStats.presentB.size();
                    }
                }
        }
    EXPECT_GT(pairs, 50000u);
    EXPECT_GT(fallbacks, 0u);
}
