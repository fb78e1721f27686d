// LD statistics of one locus pair, the allele-pair screen and the LD report rows and tables, on
// tallies of a few genotypes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/ldreport.h"
#include "stats/pairstats.h"
#include "stats/screen.h"
#include "tests/cases.h"
#include "textio/numberformat.h"

namespace {

const std::string kHeader = ldHeader("LOCA", "LOCB");

// One population (or the pooled data) of one pair: its tally, statistics, screen and Ohta sums,
// and the LD report text and scratch-file text that its row produces.
struct PairRun {
    PairTally tally;
    std::vector<float> freqA, freqB;  // the population's allele frequencies, from the same individuals
    PairStatistics stats;
    AlleleScreen screen;
    OhtaSums ohta;
    std::string ld, temp;
};

PairRun analyse(int kA, int kB, const std::vector<TwoLocus>& genotypes, bool pooled = false, float level = 0.05f,
                const std::string& name = "POP1") {
    PairRun r;
    r.tally = tallyOf(kA, kB, genotypes);
    r.freqA.assign(static_cast<std::size_t>(kA) + 1, 0.0f);
    r.freqB.assign(static_cast<std::size_t>(kB) + 1, 0.0f);
    for (std::size_t i = 1; i <= static_cast<std::size_t>(kA) && r.tally.n > 0; ++i)
        r.freqA[i] = static_cast<float>(static_cast<long double>(r.tally.allelesA[i]) / (2.0L * r.tally.n));
    for (std::size_t j = 1; j <= static_cast<std::size_t>(kB) && r.tally.n > 0; ++j)
        r.freqB[j] = static_cast<float>(static_cast<long double>(r.tally.allelesB[j]) / (2.0L * r.tally.n));
    computePairStatistics(r.tally, r.freqA.data(), r.freqB.data(), pooled ? nullptr : &r.ohta, r.stats);
    TextBuffer ld, temp;
    writeLdHeader(ld, "LOCA", "LOCB");
    writeLdSummaryRow(ld, pooled ? nullptr : &name, r.stats);
    if (!r.stats.fixed && !r.stats.noData) {
        screenAllelePairs(r.stats, level, r.screen);
        if (wantsLdDetail(r.stats, r.screen, level))
            writeLdDetail(temp, "LOCA", "LOCB", pooled ? nullptr : &name, r.tally, r.stats, r.screen);
    }
    r.ld = ld.bytes();
    r.temp = temp.bytes();
    return r;
}

}  // namespace

TEST(PairStatistics, TenIndividualsReport) {
    PairRun r = analyse(2, 2, tenIndividuals());
    EXPECT_EQ(r.ld, kHeader + crlf("POP1" + std::string(13, ' ') + kTenRowFields));
    EXPECT_EQ(r.temp, detailHead("LOCA - LOCB", "population POP1", 10) + crlf(kTenDetailBody));
    EXPECT_EQ(formatReal(r.stats.chiTotal, 5), "49.38272");
    EXPECT_EQ(r.stats.r(1, 1), -0.99999f);
    EXPECT_EQ(r.stats.r(1, 2), 0.99999f);
    EXPECT_EQ(r.stats.degreesOfFreedom, 1);
    EXPECT_TRUE(r.stats.tested);
    // n x^2, n x p q, n p^2 q^2, a^2 b^2 over the four allele pairs.
    EXPECT_EQ(r.ohta.hapSq, 20.0f);
    EXPECT_EQ(r.ohta.hapProd, 5.0f);
    EXPECT_EQ(r.ohta.prodSq, 2.5f);
    EXPECT_EQ(r.ohta.freqProdSq, 0.25f);
}

TEST(PairStatistics, PooledModeLeavesOhtaSumsAndNamesAllSubpop) {
    PairRun r = analyse(2, 2, tenIndividuals(), true);
    EXPECT_EQ(r.ld, kHeader + crlf("ALL SUBPOP       " + kTenRowFields));
    EXPECT_EQ(r.temp, detailHead("LOCA - LOCB", "all subpopulations", 10) + crlf(kTenDetailBody));
    EXPECT_EQ(r.ohta.hapSq, 0.0f);
    EXPECT_EQ(r.ohta.freqProdSq, 0.0f);
}

TEST(PairStatistics, FixedLocusA) {
    PairRun r = analyse(2, 2, {{1, 1, 1, 2}, {1, 1, 2, 2}, {1, 1, 1, 1}});
    EXPECT_EQ(r.ld, kHeader + crlf("POP1             : AN ALLELE AT ONE OR BOTH LOCI IS FIXED\n"));
    EXPECT_EQ(r.temp, "");
    EXPECT_TRUE(r.stats.fixed);
    EXPECT_EQ(r.stats.d(1, 1), 0.0f);
    EXPECT_EQ(r.stats.chiTotal, 0.0f);
    EXPECT_EQ(r.stats.variance, 0.0f);
    EXPECT_EQ(r.stats.degreesOfFreedom, 0);
    // Fixed-locus terms over the two alleles of locus B: y = 1 and f = 0.5 for both.
    EXPECT_EQ(r.ohta.hapSq, 6.0f);
    EXPECT_EQ(r.ohta.prodSq, 1.5f);
    EXPECT_EQ(r.ohta.hapProd, 3.0f);
    EXPECT_EQ(r.ohta.freqProdSq, 0.5f);
}

TEST(PairStatistics, OnlyLocusBFixedAddsItsTermsOnce) {
    PairRun r = analyse(3, 2, {{1, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}});
    EXPECT_EQ(r.ld, kHeader + crlf("POP1             : AN ALLELE AT ONE OR BOTH LOCI IS FIXED\n"));
    EXPECT_TRUE(r.stats.fixed);
    // Alleles 1, 2, 3 of locus A: y = 0.75, 0.5, 0.75; f = 0.375, 0.25, 0.375; n = 4.
    EXPECT_EQ(r.ohta.hapSq, 5.5f);
    EXPECT_EQ(r.ohta.prodSq, 1.375f);
    EXPECT_EQ(r.ohta.hapProd, 2.75f);
    EXPECT_EQ(r.ohta.freqProdSq, 0.34375f);
}

TEST(PairStatistics, NoDataForThePair) {
    PairRun r = analyse(2, 2, {});
    EXPECT_EQ(r.ld, kHeader + crlf("POP1             NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS\n"));
    EXPECT_EQ(r.temp, "");
    EXPECT_TRUE(r.stats.noData);
    EXPECT_FALSE(r.stats.fixed);
    EXPECT_EQ(r.ohta.hapSq, 0.0f);
}

TEST(PairStatistics, ThreeIndividualsStopBeforeTheCommonCorrelation) {
    PairRun r = analyse(2, 2, {{1, 1, 1, 1}, {1, 2, 1, 2}, {2, 2, 2, 2}});
    // No overall probability was computed: 0 is not above the level, so the table is written.
    EXPECT_EQ(r.ld, kHeader + crlf("POP1                   3          0.00000       12.00     0    0.0000\n"));
    EXPECT_EQ(r.temp, detailHead("LOCA - LOCB", "population POP1", 3) +
                          crlf("    1  -  1          2.5     0.50000     0.99999       3.00    0.0833\n"
                               "    1  -  2          0.5    -0.50000    -0.99999       3.00    0.0833\n"
                               "    2  -  1          0.5    -0.50000    -0.99999       3.00    0.0833\n"
                               "    2  -  2          2.5     0.50000     0.99999       3.00    0.0833\n"
                               "\n"
                               "variance= 2.25000\n"
                               "common correlation= 0.00000\n"
                               "chi-square(0)=12.00\n"
                               "prob.= 0.0000\n"));
    EXPECT_FALSE(r.stats.tested);
}

TEST(PairStatistics, AllHeterozygousAtLocusAGivesZeroDenominators) {
    PairRun r = analyse(2, 2, {{1, 2, 1, 1}, {1, 2, 2, 2}, {1, 2, 1, 2}, {1, 2, 1, 1}});
    EXPECT_EQ(r.ld, kHeader + crlf("POP1                   4          0.00000       0.00     0    0.0000\n"));
    // Every D(IJ) is zero, so the table has its headings and closing lines only.
    EXPECT_EQ(r.temp, detailHead("LOCA - LOCB", "population POP1", 4) + crlf("\n"
                                                                             "variance= 0.00000\n"
                                                                             "common correlation= 0.00000\n"
                                                                             "chi-square(0)=0.00\n"
                                                                             "prob.= 0.0000\n"));
    EXPECT_EQ(r.stats.r(1, 1), 0.0f);
    EXPECT_EQ(r.stats.chiTotal, 0.0f);
    EXPECT_EQ(r.stats.variance, 0.0f);
}

// Genotypes in exact linkage equilibrium: D(IJ) = 0 for every allele pair, so the mean of |z| is
// 0 and the computation stops before the common correlation: no degrees of freedom and no
// probability (which would otherwise be 1 on one degree of freedom).
TEST(PairStatistics, NoDisequilibriumAtAllGivesNoOverallTest) {
    PairRun r = analyse(2, 2, {{1, 1, 1, 1}, {1, 1, 2, 2}, {2, 2, 1, 1}, {2, 2, 2, 2}, {1, 2, 1, 2}});
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(r.stats.d(i, j), 0.0f) << i << j;
    EXPECT_EQ(r.ld, kHeader + crlf("POP1                   5          0.00000       0.00     0    0.0000\n"));
    EXPECT_FALSE(r.stats.tested);
    EXPECT_EQ(r.stats.chiTotalProb, 0.0f);
}

TEST(PairStatistics, SingleIndividualAddsOhtaTermsButNoStatistics) {
    PairRun r = analyse(2, 2, {{1, 2, 1, 2}});
    EXPECT_EQ(r.ld, kHeader + crlf("POP1                   1          0.00000       0.00     0    0.0000\n"));
    EXPECT_EQ(r.temp, detailHead("LOCA - LOCB", "population POP1", 1) + crlf("\n"
                                                                             "variance= 0.00000\n"
                                                                             "common correlation= 0.00000\n"
                                                                             "chi-square(0)=0.00\n"
                                                                             "prob.= 0.0000\n"));
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(r.stats.d(i, j), 0.0f);
    // x = 0.5 and p = q = 0.5 for each of the four allele pairs, n = 1.
    EXPECT_EQ(r.ohta.hapSq, 1.0f);
    EXPECT_EQ(r.ohta.hapProd, 0.5f);
    EXPECT_EQ(r.ohta.prodSq, 0.25f);
    EXPECT_EQ(r.ohta.freqProdSq, 0.25f);
}

TEST(PairStatistics, CommonCorrelationIsNeverNegative) {
    // Negative association only: every R(IJ) of the (1,1) and (2,2) kind is below zero.
    std::vector<TwoLocus> g(6, TwoLocus{1, 1, 2, 2});
    g.insert(g.end(), 6, TwoLocus{2, 2, 1, 1});
    g.push_back({1, 2, 1, 2});
    PairRun r = analyse(2, 2, g);
    EXPECT_LT(r.stats.r(1, 1), 0.0f);
    EXPECT_GT(r.stats.commonCorrelation, 0.0f);
}

// The values of one computation never leak into the next one on the same statistics value.
TEST(PairStatistics, ReusedStatisticsStartFromZero) {
    PairTally ten = tallyOf(2, 2, tenIndividuals());
    PairTally fixed = tallyOf(2, 2, {{1, 1, 1, 2}, {1, 1, 2, 2}});
    const float freq[3] = {0, 0.5f, 0.5f};
    PairStatistics reused, fresh;
    computePairStatistics(ten, freq, freq, nullptr, reused);
    computePairStatistics(fixed, freq, freq, nullptr, reused);
    computePairStatistics(fixed, freq, freq, nullptr, fresh);
    EXPECT_EQ(reused.dij, fresh.dij);
    EXPECT_EQ(reused.rij, fresh.rij);
    EXPECT_EQ(reused.chiTotal, fresh.chiTotal);
    EXPECT_TRUE(reused.fixed);
}

namespace {

// Statistics with one allele pair (2, 1) of D(IJ) 0.1 and the given R, for the screen.
PairStatistics withOneAllelePair(float r, int n, int alleles = 2) {
    PairTally t = tallyOf(alleles, alleles, {});
    PairStatistics s;
    computePairStatistics(t, nullptr, nullptr, nullptr, s);
    s.noData = false;
    s.n = n;
    s.presentA = {1, 2};
    s.presentB = {1, 2};
    const std::size_t cell = 2 * (static_cast<std::size_t>(alleles) + 1) + 1;
    s.dij[cell] = 0.1f;
    s.rij[cell] = r;
    return s;
}

}  // namespace

TEST(Screen, AllelePairChiSquareAndProbability) {
    struct Case {
        float r;
        int n;
        const char* chi;
        const char* prob;
    };
    const Case cases[] = {{0.5f, 40, "10.00", "0.0016"}, {-0.3f, 30, "2.70", "0.1003"}, {0.2f, 50, "2.00", "0.1573"}};
    for (const Case& c : cases) {
        PairStatistics s = withOneAllelePair(c.r, c.n);
        AlleleScreen screen;
        screenAllelePairs(s, 0.001, screen);
        EXPECT_FALSE(screen.anySignificant) << c.r;
        EXPECT_EQ(formatReal(screen.chi(2, 1), 2), c.chi) << c.r;
        EXPECT_EQ(formatReal(screen.prob(2, 1), 4), c.prob) << c.r;
        // Allele pairs without a D(IJ) get nothing.
        EXPECT_EQ(screen.chi(1, 1), 0.0f);
        EXPECT_EQ(screen.prob(1, 1), 0.0f);
    }
}

TEST(Screen, LevelIsCompared64BitAndEqualityIsSignificant) {
    PairStatistics s = withOneAllelePair(0.5f, 40);
    AlleleScreen screen;
    screenAllelePairs(s, 0.001, screen);
    EXPECT_FALSE(screen.anySignificant);
    float p = screen.prob(2, 1);
    screenAllelePairs(s, p, screen);  // exactly the probability
    EXPECT_TRUE(screen.anySignificant);
    screenAllelePairs(s, static_cast<double>(p) * (1 - 1e-12), screen);  // just below it
    EXPECT_FALSE(screen.anySignificant);
    s.noData = true;
    screenAllelePairs(s, 1, screen);
    EXPECT_FALSE(screen.anySignificant);
    EXPECT_EQ(screen.chi(2, 1), 0.0f);  // nothing is left from the screen before
}

TEST(Screen, NoDijMeansNothingSignificant) {
    PairStatistics s = withOneAllelePair(0.5f, 40, 3);
    s.dij.assign(s.dij.size(), 0.0f);
    AlleleScreen screen;
    screenAllelePairs(s, 1, screen);
    EXPECT_FALSE(screen.anySignificant);
    EXPECT_EQ(screen.chi(2, 1), 0.0f);
}

namespace {

// The summary row alone, with the statistics set directly; `temp` receives the detailed table
// when the row calls for one.
std::string row(float chiTotal, float prob, float level, std::string* temp) {
    PairStatistics s = withOneAllelePair(0.0f, 250);
    s.dij.assign(s.dij.size(), 0.0f);
    s.commonCorrelation = 0.12345f;
    s.chiTotal = chiTotal;
    s.degreesOfFreedom = 12;
    s.chiTotalProb = prob;
    const std::string name = "ABCDEFGHIJ";
    TextBuffer ld, scratch;
    writeLdSummaryRow(ld, &name, s);
    AlleleScreen screen;
    screenAllelePairs(s, level, screen);
    PairTally t = tallyOf(2, 2, {});
    if (wantsLdDetail(s, screen, level)) writeLdDetail(scratch, "LOCA", "LOCB", &name, t, s, screen);
    *temp = scratch.bytes();
    return ld.bytes();
}

}  // namespace

TEST(LdRow, ChiTotalWidensItsField) {
    std::string temp;
    EXPECT_EQ(row(9.5f, 0.5f, 0.05f, &temp),
              crlf("ABCDEFGHIJ                 250          0.12345       9.50     12    0.5000\n"));
    EXPECT_EQ(row(10.0f, 0.5f, 0.05f, &temp),
              crlf("ABCDEFGHIJ                 250          0.12345       10.00     12    0.5000\n"));
    EXPECT_EQ(row(100.0f, 0.5f, 0.05f, &temp),
              crlf("ABCDEFGHIJ                 250          0.12345       100.00     12    0.5000\n"));
    EXPECT_EQ(temp, "");
}

TEST(LdRow, OverallTestUsesTheFloatLevel) {
    // The float level 0.05f lies above 0.05: a probability equal to it is significant.
    std::string temp;
    row(9.5f, 0.05f, 0.05f, &temp);
    const std::string head = detailHead("LOCA - LOCB", "population ABCDEFGHIJ", 250);
    EXPECT_EQ(temp.substr(0, head.size()), head);
    row(9.5f, 0.0500001f, 0.05f, &temp);
    EXPECT_EQ(temp, "");
}
