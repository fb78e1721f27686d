// Accurate chi-square tails against R's pchisq, Fisher's combination, and the multiple-testing
// adjustments against R's p.adjust; all of them with the arithmetic faults trapping.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "stats/multitest.h"
#include "stats/pvalue.h"
#include "textio/faults.h"

namespace {

// pchisq(x, df, lower.tail = FALSE) in R 4, printed with %.17g.  A 0 is a tail below the
// smallest positive double (R's log.p gives its exponent in the comment).
struct TailCase {
    double x;
    int64_t df;
    double p;
};
const TailCase kTails[] = {
    {9.9999999999999995e-07, 1, 0.99920211557217786},
    {0.5, 1, 0.47950012218695348},
    {3.841459, 1, 0.049999994653195726},
    {10, 1, 0.0015654022580025519},
    {50, 1, 1.5374597944280343e-12},
    {100, 1, 1.5239706048321054e-23},
    {700, 1, 2.9902269751246203e-154},
    {1370, 1, 6.9429373646436158e-300},
    {1400, 1, 2.1010145162641344e-306},
    {1500, 1, 0},  // 10^-327.4
    {1600, 1, 0},  // 10^-349.1
    {9.9999999999999995e-07, 2, 0.99999950000012505},
    {1, 2, 0.60653065971263342},
    {5.991465, 2, 0.049999988677700835},
    {100, 2, 1.9287498479639178e-22},
    {1380, 2, 2.1717382813898272e-300},
    {1400, 2, 9.8596765437597708e-305},
    {1500, 2, 0},  // 10^-325.7
    {7.814728, 3, 0.049999997831966167},
    {0.1, 3, 0.99183742373187644},
    {5, 7, 0.65996322969428278},
    {1, 10, 0.99982788437004411},
    {200, 10, 1.6139305336977309e-37},
    {43.772972, 30, 0.049999998192666234},
    {44.985343, 31, 0.05000000287084963},
    {50, 100, 0.99999304669475242},
    {124.342113, 100, 0.050000002549930041},
    {1700, 100, 4.2940411779449449e-289},
    {900, 1000, 0.98928276190871023},
    {3000, 1000, 1.6436845843569546e-198},
    {3650, 1000, 3.4190061909553641e-297},
    {3700, 1000, 4.1962400350561965e-305},
    {3900, 1000, 0},  // 10^-336.4
    {4400, 1000, 0},  // 10^-418.9
    {10500, 10000, 0.00024794736798936065},
    {100000, 100000, 0.49940529189520672},
    {101000, 100000, 0.012868840377233664},
    {115000, 100000, 5.731834097745956e-225},
    {117000, 100000, 6.4657003492973828e-285},
    {150000, 100000, 0},  // 10^-2055.2
    {1000000, 1000000, 0.49981193680339453},
    {1005000, 1000000, 0.00020767800946702998},
    {100000, 1000000, 1},
};

// Unmasks the faults as a run does; a trap inside fn() fails the test instead of ending it.
template <class Fn>
void withTraps(Fn&& fn) {
    enableArithmeticFaults();
    const int fault = catchArithmeticFaults(fn);
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(fault, 0) << "arithmetic fault";
}

TEST(ChiSquareUpperTail, AgreesWithRToTenDigitsUnderTraps) {
    std::vector<double> got(std::size(kTails));
    withTraps([&] {
        for (std::size_t c = 0; c < std::size(kTails); ++c) got[c] = chiSquareUpperTail(kTails[c].x, kTails[c].df);
    });
    for (std::size_t c = 0; c < std::size(kTails); ++c) {
        const TailCase& t = kTails[c];
        if (t.p == 0)
            EXPECT_EQ(got[c], 0.0) << t.x << " on " << t.df;
        else
            EXPECT_NEAR(got[c] / t.p, 1.0, 1e-10) << t.x << " on " << t.df << ": " << got[c];
    }
}

TEST(ChiSquareUpperTail, EdgesNeverTrap) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double maxD = std::numeric_limits<double>::max();
    const double denorm = std::numeric_limits<double>::denorm_min();
    double r[12] = {};
    withTraps([&] {
        r[0] = chiSquareUpperTail(0, 1);
        r[1] = chiSquareUpperTail(-3, 4);
        r[2] = chiSquareUpperTail(inf, 3);
        r[3] = chiSquareUpperTail(maxD, 1);
        r[4] = chiSquareUpperTail(maxD, 1000000000);
        r[5] = chiSquareUpperTail(denorm, 1);
        r[6] = chiSquareUpperTail(denorm, 2);
        r[7] = chiSquareUpperTail(1e-300, 1);
        r[8] = chiSquareUpperTail(1, INT64_MAX / 4);
        r[9] = chiSquareUpperTail(nan, 1);
        r[10] = chiSquareUpperTail(5, 0);
        r[11] = chiSquareUpperTail(1490, 2);  // R: 4.9406564584124654e-324, the smallest denormal
    });
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], 1.0);
    EXPECT_EQ(r[2], 0.0);
    EXPECT_EQ(r[3], 0.0);
    EXPECT_EQ(r[4], 0.0);
    EXPECT_EQ(r[5], 1.0);
    EXPECT_EQ(r[6], 1.0);
    EXPECT_EQ(r[7], 1.0);
    EXPECT_EQ(r[8], 1.0);
    EXPECT_TRUE(std::isnan(r[9]));
    EXPECT_TRUE(std::isnan(r[10]));
    EXPECT_GE(r[11], 0.0);
    EXPECT_LE(r[11], 1e-320);
}

// An evaluation runs with the traps as the thread has them (masked again only when one traps):
// every value, from the tiniest arguments to the largest, must be the one an evaluation without
// traps gives, bit for bit.
TEST(ChiSquareUpperTail, SameBitsWithTrapsAndWithout) {
    const double maxD = std::numeric_limits<double>::max();
    std::vector<std::pair<double, int64_t>> args;
    for (const TailCase& t : kTails) args.emplace_back(t.x, t.df);
    for (double x : {1e-300, 0.05, 0.4, 0.41, 2.2, 700.0, 1490.0, 1e6, maxD})
        for (int64_t df : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{61}, int64_t{1000000000}, INT64_MAX / 4})
            args.emplace_back(x, df);
    std::vector<double> trapping(args.size()), quiet(args.size());
    withTraps([&] {
        for (std::size_t k = 0; k < args.size(); ++k) trapping[k] = chiSquareUpperTail(args[k].first, args[k].second);
    });
    for (std::size_t k = 0; k < args.size(); ++k) quiet[k] = chiSquareUpperTail(args[k].first, args[k].second);
    for (std::size_t k = 0; k < args.size(); ++k)
        EXPECT_EQ(std::memcmp(&trapping[k], &quiet[k], sizeof(double)), 0)
            << args[k].first << " on " << args[k].second << ": " << trapping[k] << " against " << quiet[k];
}

// One degree of freedom takes a shorter route than the library's incomplete gamma function; it
// must give the library's values bit for bit, under traps too: on both sides of the switch of
// method at chisq = 0.4 (every double near it), from the smallest denormal up, and at random.
TEST(ChiSquareUpperTail, OneDegreeOfFreedomGivesTheLibrarysBits) {
    std::vector<double> chisq = {std::numeric_limits<double>::denorm_min(),
                                 1e-320,
                                 2.2250738585072014e-308,
                                 1e-20,
                                 0.2,
                                 0.39999999999999997,
                                 0.4,
                                 0.40000000000000002,
                                 1,
                                 100,
                                 1400,
                                 1500,
                                 1e300,
                                 std::numeric_limits<double>::max()};
    for (double up = 0.4, down = 0.4; chisq.size() < 20000;
         up = std::nextafter(up, 1.0), down = std::nextafter(down, 0.0))
        chisq.insert(chisq.end(), {up, down});
    uint64_t state = 2024;
    for (int k = 0; k < 100000; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
        chisq.insert(chisq.end(), {u * 0.8, u * 60, std::exp(-u * 740)});
    }
    std::vector<double> got(chisq.size());
    withTraps([&] {
        for (std::size_t k = 0; k < chisq.size(); ++k) got[k] = chiSquareUpperTail(chisq[k], 1);
    });
    std::size_t differ = 0;
    for (std::size_t k = 0; k < chisq.size(); ++k) {
        const double library = pvalue_detail::libraryUpperTail(chisq[k], 1);
        if (std::memcmp(&got[k], &library, sizeof(double)) != 0 && ++differ <= 5)
            ADD_FAILURE() << "chisq " << chisq[k] << ": " << got[k] << " against the library's " << library;
    }
    EXPECT_EQ(differ, 0u);
}

// At the edges of double the tail is the exact one (50 digits) rounded once to a double: below
// the smallest normal double, where the tables print it to the multiple of 2^-1074 and never 0
// for a tail of at least half of it, and within a few units of the last place of 1, where
// Fisher's -2 ln p of a population prints those units.  (The library's evaluation in double
// alone, five times faster, gets these wrong in the printed digits.)
TEST(ChiSquareUpperTail, TailsAtTheEdgesOfDoubleAreRoundedOnce) {
    struct Subnormal {
        double x;
        int64_t df;
        double units;  // of 2^-1074; the exact tail in them in the comment
    };
    const Subnormal subnormal[] = {
        {1548.2254638671875, 13, 4},   // 3.51256037749
        {1566.447509765625, 16, 1},    // 0.518949157895
        {1482.4979248046875, 1, 1},    // 0.503537494126
        {1476.6285400390625, 1, 9},    // 9.49320326004
        {10420.904296875, 5386, 1},    // 0.667298510151
        {1465.33349609375, 1, 2702},   // 2702.49898733
        {1471.8536376953125, 1, 104},  // 103.507546609
        {1460, 4, 1365088886},         // 1365088885.62
    };
    const TailCase nearOne[] = {
        {146.27684020996094, 304, 0.99999999999999944},  // 1 - q = 5.6088262906e-16
        {1.5442098379135132, 30, 0.9999999999999923},    // 1 - q = 7.669012616e-15
        {1.9748587608337402, 30, 0.9999999999997489},    // 1 - q = 2.51079918e-13
        {2.2777528762817383, 30, 0.9999999999981466},    // 1 - q = 1.853372284e-12
        {2.708266496658325, 30, 0.999999999979652},      // 1 - q = 2.034791505e-11
    };
    std::vector<double> got(std::size(subnormal)), gotNearOne(std::size(nearOne));
    withTraps([&] {
        for (std::size_t c = 0; c < std::size(subnormal); ++c)
            got[c] = chiSquareUpperTail(subnormal[c].x, subnormal[c].df);
        for (std::size_t c = 0; c < std::size(nearOne); ++c)
            gotNearOne[c] = chiSquareUpperTail(nearOne[c].x, nearOne[c].df);
    });
    const double unit = std::numeric_limits<double>::denorm_min();
    for (std::size_t c = 0; c < std::size(subnormal); ++c)
        EXPECT_EQ(got[c], subnormal[c].units * unit)
            << subnormal[c].x << " on " << subnormal[c].df << ": " << got[c] / unit << " units";
    for (std::size_t c = 0; c < std::size(nearOne); ++c)
        EXPECT_EQ(gotNearOne[c], nearOne[c].p) << nearOne[c].x << " on " << nearOne[c].df << ": 1 - "
                                               << (1 - gotNearOne[c]) << " against 1 - " << (1 - nearOne[c].p);
}

TEST(FisherCombination, AgreesWithR) {
    // -2 sum(log(pmax(p, 1e-300))) and its pchisq on 2k df, from R.
    struct Case {
        std::vector<double> p;
        double chisq, combined;
    };
    const Case cases[] = {
        {{0.01, 0.2, 0.5}, 13.815510557964274, 0.031766296776134927},
        {{0.01, 0.2, 0.5, 0}, 1395.3665663543916, 5.684502714970537e-296},  // the 0 counts as 1e-300
        {{1, 1}, 0, 1},
    };
    for (const Case& c : cases) {
        FisherCombination f;
        withTraps([&] { f = fisherCombination(c.p.data(), c.p.size()); });
        EXPECT_NEAR(f.chisq, c.chisq, 1e-12 * c.chisq);
        EXPECT_EQ(f.df, static_cast<int64_t>(2 * c.p.size()));
        EXPECT_NEAR(f.p / c.combined, 1.0, 1e-10);
        EXPECT_FALSE(std::signbit(f.chisq));
    }
    EXPECT_TRUE(std::isnan(fisherCombination(nullptr, 0).p));
}

TEST(MultipleTesting, BonferroniAndBenjaminiHochbergAgreeWithR) {
    // p.adjust(p, "BH") and p.adjust(p, "bonferroni") in R, %.17g; ties at 0.04 and 0.3.
    struct Family {
        std::vector<double> p, bh, bonferroni;
    };
    const Family families[] = {
        {{0.01, 0.04, 0.03, 0.04, 0.5, 0.001, 0.04, 1, 0.2, 0.0001},
         {0.033333333333333333, 0.057142857142857148, 0.057142857142857148, 0.057142857142857148, 0.55555555555555558,
          0.0050000000000000001, 0.057142857142857148, 1, 0.25, 0.001},
         {0.10000000000000001, 0.40000000000000002, 0.29999999999999999, 0.40000000000000002, 1, 0.01,
          0.40000000000000002, 1, 1, 0.001}},
        {{0.3, 0.3, 0.3},
         {0.29999999999999999, 0.29999999999999999, 0.29999999999999999},
         {0.89999999999999991, 0.89999999999999991, 0.89999999999999991}},
        {{0.9, 0.02}, {0.90000000000000002, 0.040000000000000001}, {1, 0.040000000000000001}},
        {{0.7}, {0.7}, {0.7}},
    };
    for (const Family& f : families) {
        std::vector<double> bh(f.p.size()), bonf(f.p.size());
        benjaminiHochberg(f.p.data(), f.p.size(), bh.data());
        bonferroni(f.p.data(), f.p.size(), bonf.data());
        EXPECT_EQ(bh, f.bh);
        EXPECT_EQ(bonf, f.bonferroni);
    }
    // In place, as the callers may use it.
    std::vector<double> p = families[0].p;
    benjaminiHochberg(p.data(), p.size(), p.data());
    EXPECT_EQ(p, families[0].bh);
}

// Large families are ordered by another route than small ones: their q-values must be those that
// ordering by comparison gives, ties, zeros and ones included, and a family holding -0 (which the
// other route cannot order) too.
TEST(MultipleTesting, LargeFamiliesGiveTheQValuesOfAComparisonSort) {
    std::vector<double> p;
    uint64_t state = 12345;
    for (int k = 0; k < 20000; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
        p.push_back(k % 7 == 0 ? 0.0 : k % 11 == 0 ? 1.0 : k % 13 == 0 ? 0.25 : k % 17 == 0 ? u * 1e-300 : u);
    }
    auto byComparison = [](const std::vector<double>& v) {
        std::vector<std::size_t> order(v.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] > v[b]; });
        std::vector<double> q(v.size());
        double running = 1;
        const double m = static_cast<double>(v.size());
        for (std::size_t r = 0; r < order.size(); ++r) {
            running = std::min(running, (m / static_cast<double>(v.size() - r)) * v[order[r]]);
            q[order[r]] = running;
        }
        return q;
    };
    std::vector<double> q(p.size());
    benjaminiHochberg(p.data(), p.size(), q.data());
    EXPECT_EQ(q, byComparison(p));
    p[5] = -0.0;
    benjaminiHochberg(p.data(), p.size(), q.data());
    EXPECT_EQ(q, byComparison(p));

    // A family ordered on several threads, in ranges of values: the same q-values for any number
    // of threads, also when most p's are equal (one range then holds nearly all of them) or the
    // p's are far from uniform.
    std::vector<double> large;
    for (int k = 0; k < 300000; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
        large.push_back(k % 7 == 0 ? 0.0 : k % 11 == 0 ? 1.0 : k % 13 == 0 ? 0.25 : k % 17 == 0 ? u * 1e-300 : u);
    }
    std::vector<double> mostlyOne(large.size(), 1.0), skewed(large.size()), gap(large.size());
    for (std::size_t k = 0; k < large.size(); k += 50) mostlyOne[k] = large[k];
    for (std::size_t k = 0; k < large.size(); ++k) skewed[k] = large[k] * large[k] * large[k] * large[k];
    // The largest p's set a minimum that the smaller ones never reach on their own: it must be
    // carried across ranges.
    for (std::size_t k = 0; k < large.size(); ++k) gap[k] = k % 2 == 0 ? 0.4 + large[k] * 0.01 : 0.3 + large[k] * 1e-5;
    for (const std::vector<double>* family : {&large, &mostlyOne, &skewed, &gap}) {
        const std::vector<double> expected = byComparison(*family);
        for (int threads : {1, 2, 3, 7, 16, 100}) {
            std::vector<double> out(family->size());
            benjaminiHochberg(family->data(), family->size(), out.data(), threads);
            EXPECT_EQ(out, expected) << threads << " threads";
        }
        std::vector<double> inPlace = *family;
        benjaminiHochberg(inPlace.data(), inPlace.size(), inPlace.data(), 7);
        EXPECT_EQ(inPlace, expected);
    }
}

}  // namespace
