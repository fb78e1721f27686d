// LD statistics of one locus pair, the allele-pair screen and the LD report rows and tables,
// on workspaces filled directly with the tallies of a few genotypes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/ldreport.h"
#include "stats/pairstats.h"
#include "stats/screen.h"
#include "tests/support.h"
#include "textio/textio.h"

namespace {

struct Genotype {
    int a1, a2, b1, b2;
};

constexpr int16_t kA = 1;
constexpr int16_t kB = 2;

const std::string kHeader = crlf(
    "\n\n"
    "********************************************************************************\n"
    "ANALYSIS OF LINKAGE DESEQUILIBRIUM BETWEEN LOCA - LOCB\n"
    "\n"
    "********************************************************************************\n"
    "\n"
    "                 NUMBER OF      COMMON         CHI-\n"
    "  POPULATION      COMPARISONS    CORRELATION    SQUARE    D.F.    PROB.\n"
    "--------------------------------------------------------------------------------\n");

std::string detailHead(const std::string& who, int n) {
    return crlf(
        "\n\n"
        "********************************************************************************\n"
        "detailed output LOCA - LOCB\n"
        "\n" + who + "\n"
        "********************************************************************************\n"
        "\n"
        "Sample size= " + std::to_string(n) + " individuals\n"
        "\n"
        "   ALLELES         T(IJ)      D(IJ)        R(IJ)   CHI-SQUARE   PROB.\n");
}

class PairFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ws = newWorkspace();
        ws->popCount = 1;
        ws->locusCount = 2;
        ws->popName[1] = "POP1";
        ws->locusName[kA] = "LOCA";
        ws->locusName[kB] = "LOCB";
        ws->nAlleles[kA] = 2;
        ws->nAlleles[kB] = 2;
        ws->options.significanceLevel = 0.05;
        clearPairState(*ws, kA, kB);
        ws->curPop = 1;
        dir = makeTempDir();
    }

    // Composite two-locus counts of the genotypes, into the population's tallies, and the
    // population's allele frequencies from the same individuals.
    void tally(const std::vector<Genotype>& genotypes) {
        Workspace& w = *ws;
        for (const Genotype& g : genotypes) {
            auto hap = [&](int i, int j, float v) { (*w.pairHapCount)[i][j] += v; };
            if (g.a1 == g.a2 && g.b1 == g.b2) {
                hap(g.a1, g.b1, 2.0f);
            } else if (g.a1 == g.a2) {
                hap(g.a1, g.b1, 1.0f);
                hap(g.a1, g.b2, 1.0f);
            } else if (g.b1 == g.b2) {
                hap(g.a1, g.b1, 1.0f);
                hap(g.a2, g.b1, 1.0f);
            } else {
                for (int i : {g.a1, g.a2})
                    for (int j : {g.b1, g.b2}) hap(i, j, 0.5f);
            }
            (*w.pairAlleleCount)[g.a1][kB] += 1;
            (*w.pairAlleleCount)[g.a2][kB] += 1;
            (*w.pairAlleleCount)[g.b1][kA] += 1;
            (*w.pairAlleleCount)[g.b2][kA] += 1;
            if (g.a1 == g.a2) (*w.pairHomCount)[g.a1][kB] += 1;
            if (g.b1 == g.b2) (*w.pairHomCount)[g.b1][kA] += 1;
            ++w.pairN;
        }
        for (int k = 1; k <= kMaxAlleles; ++k) {
            w.alleleFreq[1][kA][k] = static_cast<float>((*w.pairAlleleCount)[k][kB]) / (2.0f * w.pairN);
            w.alleleFreq[1][kB][k] = static_cast<float>((*w.pairAlleleCount)[k][kA]) / (2.0f * w.pairN);
        }
    }

    // Runs the header, the statistics and the summary row of one population (or of the pooled
    // data) and returns the LD report followed by the scratch file.
    std::string report(int16_t mode = 0, float level = 0.05f) {
        bindFile(ws->ldFile, dir + "/ld.txt");
        openWrite(ws->ldFile);
        bindFile(ws->tempFile, dir + "/tempo");
        openWrite(ws->tempFile);
        writeLdHeader(*ws, kA, kB);
        computePairStatistics(*ws, mode, kA, kB);
        writeLdSummaryRow(*ws, mode, kA, kB, level);
        closeFile(ws->ldFile);
        closeFile(ws->tempFile);
        ioCheck();
        ld = readFileBytes(dir + "/ld.txt");
        temp = readFileBytes(dir + "/tempo");
        return ld + temp;
    }

    WorkspacePtr ws;
    std::string dir, ld, temp;
};

std::vector<Genotype> repeat(int times, Genotype g) { return std::vector<Genotype>(times, g); }

std::vector<Genotype> tenIndividuals() {
    std::vector<Genotype> g = repeat(5, {1, 1, 2, 2});
    for (const Genotype& h : repeat(5, {2, 2, 1, 1})) g.push_back(h);
    return g;
}

TEST_F(PairFixture, TenIndividualsReport) {
    tally(tenIndividuals());
    std::string bytes = report();
    EXPECT_EQ(ld, kHeader + crlf("POP1                  10          0.99999       49.38     1    0.0001\n"));
    EXPECT_EQ(temp, detailHead("population POP1", 10) + crlf(
                        "    1  -  1          0.0    -0.55556    -0.99999      10.00    0.0016\n"
                        "    1  -  2         10.0     0.55556     0.99999      10.00    0.0016\n"
                        "    2  -  1         10.0     0.55556     0.99999      10.00    0.0016\n"
                        "    2  -  2          0.0    -0.55556    -0.99999      10.00    0.0016\n"
                        "\n"
                        "variance= 1.23457\n"
                        "common correlation= 0.99999\n"
                        "chi-square(1)=49.38\n"
                        "prob.= 0.0001\n"));
    EXPECT_EQ(formatReal(ws->chiTotal, 5), "49.38272");
    EXPECT_EQ((*ws->rij)[1][1], -0.99999f);
    EXPECT_EQ((*ws->rij)[1][2], 0.99999f);
    EXPECT_EQ(ws->dfArg, 1);
    EXPECT_EQ(ws->popsWithData, 1);
    // n·x², n·x·p·q, n·p²·q², a²·b² over the four allele pairs.
    EXPECT_EQ(ws->ohtaHapSq, 20.0f);
    EXPECT_EQ(ws->ohtaHapProd, 5.0f);
    EXPECT_EQ(ws->ohtaProdSq, 2.5f);
    EXPECT_EQ(ws->ohtaFreqProdSq, 0.25f);
}

TEST_F(PairFixture, PooledModeLeavesOhtaAccumulatorsAndNamesAllSubpop) {
    tally(tenIndividuals());
    std::string bytes = report(1);
    EXPECT_EQ(ld, kHeader + crlf("ALL SUBPOP            10          0.99999       49.38     1    0.0001\n"));
    EXPECT_EQ(temp.substr(0, detailHead("all subpopulations", 10).size()), detailHead("all subpopulations", 10));
    EXPECT_EQ(ws->ohtaHapSq, 0.0f);
    EXPECT_EQ(ws->ohtaHapProd, 0.0f);
    EXPECT_EQ(ws->ohtaProdSq, 0.0f);
    EXPECT_EQ(ws->ohtaFreqProdSq, 0.0f);
}

TEST_F(PairFixture, FixedLocusA) {
    tally({{1, 1, 1, 2}, {1, 1, 2, 2}, {1, 1, 1, 1}});
    report();
    EXPECT_EQ(ld, kHeader + crlf("POP1             : AN ALLELE AT ONE OR BOTH LOCI IS FIXED\n"));
    EXPECT_EQ(temp, "");
    EXPECT_EQ(ws->fixedFlag, 1);
    EXPECT_EQ((*ws->dij)[1][1], 0.0f);
    EXPECT_EQ(ws->chiTotal, 0.0f);
    EXPECT_EQ(ws->variance, 0.0f);
    EXPECT_EQ(ws->degreesOfFreedom, 0);
    // Fixed-locus terms over the two alleles of locus B: y = 1 and f = 0.5 for both.
    EXPECT_EQ(ws->ohtaHapSq, 6.0f);
    EXPECT_EQ(ws->ohtaProdSq, 1.5f);
    EXPECT_EQ(ws->ohtaHapProd, 3.0f);
    EXPECT_EQ(ws->ohtaFreqProdSq, 0.5f);
}

TEST_F(PairFixture, OnlyLocusBFixedAddsItsTermsOnce) {
    ws->nAlleles[kA] = 3;
    tally({{1, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}});
    report();
    EXPECT_EQ(ld, kHeader + crlf("POP1             : AN ALLELE AT ONE OR BOTH LOCI IS FIXED\n"));
    EXPECT_EQ(ws->fixedFlag, 1);
    // Alleles 1, 2, 3 of locus A: y = 0.75, 0.5, 0.75; f = 0.375, 0.25, 0.375; n = 4.
    EXPECT_EQ(ws->ohtaHapSq, 5.5f);
    EXPECT_EQ(ws->ohtaProdSq, 1.375f);
    EXPECT_EQ(ws->ohtaHapProd, 2.75f);
    EXPECT_EQ(ws->ohtaFreqProdSq, 0.34375f);
}

TEST_F(PairFixture, NoDataForThePair) {
    ws->popsWithData = 3;
    report();
    EXPECT_EQ(ld, kHeader + crlf("POP1             NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS\n"));
    EXPECT_EQ(temp, "");
    EXPECT_EQ(ws->noInfoFlag, 1);
    EXPECT_EQ(ws->fixedFlag, 0);
    EXPECT_EQ(ws->popsWithData, 2);
    EXPECT_EQ(ws->ohtaHapSq, 0.0f);
}

TEST_F(PairFixture, ThreeIndividualsStopBeforeTheCommonCorrelation) {
    tally({{1, 1, 1, 1}, {1, 2, 1, 2}, {2, 2, 2, 2}});
    report();
    // No overall probability was computed: 0 is not above the level, so the table is written.
    EXPECT_EQ(ld, kHeader + crlf("POP1                   3          0.00000       12.00     0    0.0000\n"));
    EXPECT_EQ(temp, detailHead("population POP1", 3) + crlf(
                        "    1  -  1          2.5     0.50000     0.99999       3.00    0.0833\n"
                        "    1  -  2          0.5    -0.50000    -0.99999       3.00    0.0833\n"
                        "    2  -  1          0.5    -0.50000    -0.99999       3.00    0.0833\n"
                        "    2  -  2          2.5     0.50000     0.99999       3.00    0.0833\n"
                        "\n"
                        "variance= 2.25000\n"
                        "common correlation= 0.00000\n"
                        "chi-square(0)=12.00\n"
                        "prob.= 0.0000\n"));
}

TEST_F(PairFixture, AllHeterozygousAtLocusAGivesZeroDenominators) {
    tally({{1, 2, 1, 1}, {1, 2, 2, 2}, {1, 2, 1, 2}, {1, 2, 1, 1}});
    report();
    EXPECT_EQ(ld, kHeader + crlf("POP1                   4          0.00000       0.00     0    0.0000\n"));
    // Every D(IJ) is zero, so the table has its headings and closing lines only.
    EXPECT_EQ(temp, detailHead("population POP1", 4) + crlf(
                        "\n"
                        "variance= 0.00000\n"
                        "common correlation= 0.00000\n"
                        "chi-square(0)=0.00\n"
                        "prob.= 0.0000\n"));
    EXPECT_EQ((*ws->rij)[1][1], 0.0f);
    EXPECT_EQ(ws->chiTotal, 0.0f);
    EXPECT_EQ(ws->variance, 0.0f);
}

TEST_F(PairFixture, SingleIndividualAddsOhtaTermsButNoStatistics) {
    tally({{1, 2, 1, 2}});
    report();
    EXPECT_EQ(ld, kHeader + crlf("POP1                   1          0.00000       0.00     0    0.0000\n"));
    EXPECT_EQ(temp, detailHead("population POP1", 1) + crlf(
                        "\n"
                        "variance= 0.00000\n"
                        "common correlation= 0.00000\n"
                        "chi-square(0)=0.00\n"
                        "prob.= 0.0000\n"));
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ((*ws->dij)[i][j], 0.0f);
    // x = 0.5 and p = q = 0.5 for each of the four allele pairs, n = 1.
    EXPECT_EQ(ws->ohtaHapSq, 1.0f);
    EXPECT_EQ(ws->ohtaHapProd, 0.5f);
    EXPECT_EQ(ws->ohtaProdSq, 0.25f);
    EXPECT_EQ(ws->ohtaFreqProdSq, 0.25f);
}

TEST_F(PairFixture, CommonCorrelationIsNeverNegative) {
    // Negative association only: every R(IJ) of the (1,1) and (2,2) kind is below zero.
    std::vector<Genotype> g = repeat(6, {1, 1, 2, 2});
    for (const Genotype& h : repeat(6, {2, 2, 1, 1})) g.push_back(h);
    g.push_back({1, 2, 1, 2});
    tally(g);
    report();
    EXPECT_LT((*ws->rij)[1][1], 0.0f);
    EXPECT_GT(ws->commonCorrelation, 0.0f);
}

TEST(Screen, AllelePairChiSquareAndProbability) {
    struct Case {
        float r;
        int n;
        const char* chi;
        const char* prob;
    };
    const Case cases[] = {{0.5f, 40, "10.00", "0.0016"}, {-0.3f, 30, "2.70", "0.1003"}, {0.2f, 50, "2.00", "0.1573"}};
    for (const Case& c : cases) {
        WorkspacePtr ws = newWorkspace();
        ws->nAlleles[kA] = 2;
        ws->nAlleles[kB] = 2;
        ws->pairN = c.n;
        ws->options.significanceLevel = 0.001;
        (*ws->dij)[2][1] = 0.1f;
        (*ws->rij)[2][1] = c.r;
        EXPECT_FALSE(screenAllelePairs(*ws, kA, kB)) << c.r;
        EXPECT_EQ(formatReal(ws->chiSquare[2][1], 2), c.chi) << c.r;
        EXPECT_EQ(formatReal(ws->chiProb[2][1], 4), c.prob) << c.r;
        EXPECT_EQ(ws->dfArg, 1);
        // Allele pairs without a D(IJ) get nothing.
        EXPECT_EQ(ws->chiSquare[1][1], 0.0f);
        EXPECT_EQ(ws->chiProb[1][1], 0.0f);
    }
}

TEST(Screen, LevelIsCompared64BitAndEqualityIsSignificant) {
    WorkspacePtr ws = newWorkspace();
    ws->nAlleles[kA] = 1;
    ws->nAlleles[kB] = 1;
    ws->pairN = 40;
    (*ws->dij)[1][1] = 0.1f;
    (*ws->rij)[1][1] = 0.5f;
    ws->options.significanceLevel = 0.001;
    EXPECT_FALSE(screenAllelePairs(*ws, kA, kB));
    float p = ws->chiProb[1][1];
    ws->options.significanceLevel = p;   // exactly the probability
    EXPECT_TRUE(screenAllelePairs(*ws, kA, kB));
    ws->options.significanceLevel = static_cast<double>(p) * (1 - 1e-12);   // just below it
    EXPECT_FALSE(screenAllelePairs(*ws, kA, kB));
    ws->noInfoFlag = 1;
    ws->options.significanceLevel = 1;
    EXPECT_FALSE(screenAllelePairs(*ws, kA, kB));
}

TEST(Screen, NoDijMeansNothingSignificant) {
    WorkspacePtr ws = newWorkspace();
    ws->nAlleles[kA] = 3;
    ws->nAlleles[kB] = 3;
    ws->pairN = 40;
    ws->options.significanceLevel = 1;
    EXPECT_FALSE(screenAllelePairs(*ws, kA, kB));
    EXPECT_EQ(ws->chiSquare[1][1], 0.0f);
}

// The summary row alone, with the statistics set directly.
class RowFixture : public PairFixture {
protected:
    std::string row(float chiTotal, float prob, float level) {
        bindFile(ws->ldFile, dir + "/row.txt");
        openWrite(ws->ldFile);
        bindFile(ws->tempFile, dir + "/tempo");
        openWrite(ws->tempFile);
        ws->popName[1] = "ABCDEFGHIJ";
        ws->pairN = 250;
        ws->commonCorrelation = 0.12345f;
        ws->chiTotal = chiTotal;
        ws->degreesOfFreedom = 12;
        ws->chiTotalProb = prob;
        writeLdSummaryRow(*ws, 0, kA, kB, level);
        closeFile(ws->ldFile);
        closeFile(ws->tempFile);
        ioCheck();
        temp = readFileBytes(dir + "/tempo");
        return readFileBytes(dir + "/row.txt");
    }
};

TEST_F(RowFixture, ChiTotalWidensItsField) {
    EXPECT_EQ(row(9.5f, 0.5f, 0.05f), crlf("ABCDEFGHIJ                 250          0.12345       9.50     12    0.5000\n"));
    EXPECT_EQ(row(10.0f, 0.5f, 0.05f), crlf("ABCDEFGHIJ                 250          0.12345       10.00     12    0.5000\n"));
    EXPECT_EQ(row(100.0f, 0.5f, 0.05f), crlf("ABCDEFGHIJ                 250          0.12345       100.00     12    0.5000\n"));
    EXPECT_EQ(temp, "");
}

TEST_F(RowFixture, OverallTestUsesTheFloatLevel) {
    // The float level 0.05f lies above 0.05: a probability equal to it is significant.
    row(9.5f, 0.05f, 0.05f);
    EXPECT_EQ(temp.substr(0, detailHead("population ABCDEFGHIJ", 250).size()), detailHead("population ABCDEFGHIJ", 250));
    row(9.5f, 0.0500001f, 0.05f);
    EXPECT_EQ(temp, "");
}

}  // namespace
