#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reports/ohtareport.h"
#include "stats/ohta.h"
#include "tests/support.h"

namespace {

const std::string kHeading = crlf(
    "********************************************************************************\n"
    "VARIANCE COMPONENTS OF LINKAGE DESEQUILIBRIUM\n"
    "--------------------------------------------------------------------------------\n"
    "                   WITHIN SUBPOPULATION    BETWEEN SUBPOPULATION    TOTAL POPULATION\n"
    "LOCI COMPARATED         COMPONENTS              COMPONENT\n"
    "                   --------------------    --------------------    ----------------\n"
    "                     D(IS)      D\"(IS)       D(ST)      D\"(ST)          D(IT)\n"
    "--------------------------------------------------------------------------------\n");

// A cleared workspace whose Ohta report is open on a fresh temporary file.
class OhtaFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = makeTempDir() + "/ohta.txt";
        bindFile(ws->ohtaFile, path);
        openWrite(ws->ohtaFile);
        ASSERT_EQ(pendingFailure(), 0);
    }
    std::string report() {
        closeFile(ws->ohtaFile);
        EXPECT_EQ(pendingFailure(), 0);
        return readFileBytes(path);
    }
    WorkspacePtr ws = newWorkspace();
    std::string path;
};

// One population's tallies for the pair (1, 2) with two alleles at each locus.
struct PopTally {
    int n;
    int cA[3], cB[3];    // allele copies among the individuals typed at both loci
    float t[3][3];       // composite two-locus counts
    float a[3], b[3];    // the population's allele frequencies
};

float ratio(long double num, long double den) { return static_cast<float>(num / den); }

// Loads the pooled tallies, the frequencies, popsWithData and the four accumulators of the pair
// (1, 2) as the per-population statistics leave them when no locus is fixed.
void loadPair(Workspace& ws, const std::vector<PopTally>& pops, const float pooledA[3], const float pooledB[3]) {
    using X = long double;
    ws.popCount = static_cast<int16_t>(pops.size());
    ws.locusCount = 2;
    clearPairState(ws, 1, 2);
    ws.locusName[1] = "L1";
    ws.locusName[2] = "ADH";
    ws.nAlleles[1] = ws.nAlleles[2] = 2;
    ws.popsWithData = ws.popCount;
    for (int i = 1; i <= 2; ++i) {
        (*ws.pooledFreq)[1][i] = pooledA[i];
        (*ws.pooledFreq)[2][i] = pooledB[i];
    }
    for (std::size_t k = 1; k <= pops.size(); ++k) {
        const PopTally& pop = pops[k - 1];
        for (int i = 1; i <= 2; ++i) {
            ws.alleleFreq[k][1][i] = pop.a[i];
            ws.alleleFreq[k][2][i] = pop.b[i];
        }
        if (pop.n == 0) {
            --ws.popsWithData;
            continue;
        }
        ws.totalN += pop.n;
        X n = pop.n;
        for (int i = 1; i <= 2; ++i) {
            (*ws.totalAlleleCount)[i][2] += pop.cA[i];
            (*ws.totalAlleleCount)[i][1] += pop.cB[i];
            for (int j = 1; j <= 2; ++j) (*ws.totalHapCount)[i][j] += pop.t[i][j];
        }
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) {
                X p = ratio(pop.cA[i], 2 * n), q = ratio(pop.cB[j], 2 * n), x = ratio(pop.t[i][j], n);
                X ai = pop.a[i], bj = pop.b[j];
                ws.ohtaHapSq = static_cast<float>(ws.ohtaHapSq + n * x * x);
                ws.ohtaHapProd = static_cast<float>(ws.ohtaHapProd + n * x * p * q);
                ws.ohtaProdSq = static_cast<float>(ws.ohtaProdSq + n * p * p * q * q);
                ws.ohtaFreqProdSq = static_cast<float>(ws.ohtaFreqProdSq + ai * ai * bj * bj);
            }
    }
}

// Population 1 of the worked cases: (1,1|1,1) (1,2|1,2) (2,2|2,2) (1,2|1,1) (1,1|1,2) (2,2|1,2).
const PopTally kSixGenotypes = {6, {0, 6, 6}, {0, 7, 5}, {{}, {0, 4.5f, 1.5f}, {0, 2.5f, 3.5f}},
                                {0, 0.5f, 0.5f}, {0, ratio(7, 12), ratio(5, 12)}};
// Five times (1,1|2,2) and five times (2,2|1,1).
const PopTally kRepulsion = {10, {0, 10, 10}, {0, 10, 10}, {{}, {0, 0, 10}, {0, 10, 0}},
                             {0, 0.5f, 0.5f}, {0, 0.5f, 0.5f}};
const PopTally kNoData = {0, {}, {}, {}, {0, 0.5f, 0.5f}, {0, 0.5f, 0.5f}};

}  // namespace

TEST_F(OhtaFile, HeadingIsEightLinesColumnForColumn) {
    writeOhtaHeading(*ws);
    EXPECT_EQ(report(), kHeading);
}

TEST_F(OhtaFile, RowLayout) {
    struct Case {
        const char* nameA;
        const char* nameB;
        float v[5];
        const char* line;
    } cases[] = {
        {"L1", "ADH", {0, 0, 0, 0, 0},
         "  L1 - ADH      0.00000  0.00000        0.00000  0.00000         0.00000"},
        {"LOCUS", "EST1 ", {0.66667f, 0.42318f, 0.00184f, 0.25f, 0.67318f},
         "  LOCUS - EST1       0.66667  0.42318        0.00184  0.25000         0.67318"},
        // A value wider than its field widens it and shifts the rest of the row.
        {"L1", "ADH", {12.5f, 0, -0.25f, 0, 0},
         "  L1 - ADH      12.50000  0.00000        -0.25000  0.00000         0.00000"},
        {"", "", {0, 0, 0, 0, 123.0f},
         "   -       0.00000  0.00000        0.00000  0.00000         123.00000"},
    };
    std::string expected;
    for (const Case& c : cases) {
        ws->locusName[1] = c.nameA;
        ws->locusName[2] = c.nameB;
        writeOhtaRow(*ws, 1, 2, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4]);
        expected += std::string(c.line) + "\r\n";
    }
    EXPECT_EQ(report(), expected);
    EXPECT_EQ(std::string(cases[1].line).size(), 77u);
}

TEST_F(OhtaFile, WorkedCaseTwoPopulations) {
    const float pooledA[3] = {0, 0.5f, 0.5f}, pooledB[3] = {0, ratio(17, 32), ratio(15, 32)};
    loadPair(*ws, {kSixGenotypes, kRepulsion}, pooledA, pooledB);
    computeOhtaComponents(*ws, 1, 2);
    EXPECT_EQ(report(), "  L1 - ADH      0.66667  0.42318        0.00184  0.25000         0.67318\r\n");
}

TEST_F(OhtaFile, WorkedCaseIdenticalPopulations) {
    const float pooledA[3] = {0, 0.5f, 0.5f}, pooledB[3] = {0, ratio(7, 12), ratio(5, 12)};
    loadPair(*ws, {kSixGenotypes, kSixGenotypes}, pooledA, pooledB);
    computeOhtaComponents(*ws, 1, 2);
    EXPECT_EQ(report(), "  L1 - ADH      0.11111  0.00000        0.00000  0.11111         0.11111\r\n");
}

TEST_F(OhtaFile, FewerThanTwoPopulationsWithDataGiveNoRow) {
    const float pooledA[3] = {0, 0.5f, 0.5f}, pooledB[3] = {0, ratio(7, 12), ratio(5, 12)};
    loadPair(*ws, {kSixGenotypes, kNoData}, pooledA, pooledB);
    ASSERT_EQ(ws->popsWithData, 1);
    computeOhtaComponents(*ws, 1, 2);
    ws->popsWithData = 0;
    computeOhtaComponents(*ws, 1, 2);
    EXPECT_EQ(report(), "");
}

// With every count and frequency zero, ohtaHapSq = v and ohtaFreqProdSq = 2v over N = 1 and s = 2
// make dIS, dPrimeIS, dST and dIT equal to v; dPrimeST is 0.
TEST_F(OhtaFile, RoundingNoiseBelowZeroIsWrittenAsZero) {
    struct Case {
        float v;
        const char* line;
    } cases[] = {
        {-0.0000005f, "  L1 - ADH      0.00000  0.00000        0.00000  0.00000         0.00000"},
        {-0.0f, "  L1 - ADH      0.00000  0.00000        0.00000  0.00000         0.00000"},
        {-0.000004f, "  L1 - ADH      -0.00000  -0.00000        -0.00000  0.00000         -0.00000"},
        {-0.25f, "  L1 - ADH      -0.25000  -0.25000        -0.25000  0.00000         -0.25000"},
    };
    ws->popCount = 2;
    clearPairState(*ws, 1, 2);
    ws->locusName[1] = "L1";
    ws->locusName[2] = "ADH";
    ws->nAlleles[1] = ws->nAlleles[2] = 1;
    ws->popsWithData = 2;
    ws->totalN = 1;
    std::string expected;
    for (const Case& c : cases) {
        ws->ohtaHapSq = c.v;
        ws->ohtaFreqProdSq = 2 * c.v;
        computeOhtaComponents(*ws, 1, 2);
        expected += std::string(c.line) + "\r\n";
    }
    EXPECT_EQ(report(), expected);
}

// --- Whole runs -------------------------------------------------------------------------------

namespace {

// Runs the program on `input` asking for the Ohta report alone and returns the report's bytes.
std::string ohtaReportOf(const std::string& input) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", input);
    RunResult r = runLdsub(dir, "n\nn\ny\nn\nin.txt\nohta.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    return fileExists(dir + "/ohta.txt") ? readFileBytes(dir + "/ohta.txt") : std::string();
}

const char* const kSixRecords =
    "1 1 1 1\n"
    "1 2 1 2\n"
    "2 2 2 2\n"
    "1 2 1 1\n"
    "1 1 1 2\n"
    "2 2 1 2\n";

}  // namespace

TEST(OhtaRun, WorkedCaseTwoPopulations) {
    std::string input = std::string("2 2\nPOP1\n6\nPOP2\n10\nL1   2\nADH  2\n") + kSixRecords;
    for (int i = 0; i < 5; ++i) input += "1 1 2 2\n2 2 1 1\n";
    EXPECT_EQ(ohtaReportOf(input),
              kHeading + "  L1    - ADH        0.66667  0.42318        0.00184  0.25000         0.67318\r\n");
}

TEST(OhtaRun, WorkedCaseIdenticalPopulations) {
    std::string input = std::string("2 2\nPOP1\n6\nPOP2\n6\nL1   2\nADH  2\n") + kSixRecords + kSixRecords;
    EXPECT_EQ(ohtaReportOf(input),
              kHeading + "  L1    - ADH        0.11111  0.00000        0.00000  0.11111         0.11111\r\n");
}

// The second population is typed at L1 only, so the pair has data in one population: the file
// holds the heading alone.
TEST(OhtaRun, PairWithDataInOnePopulationHasNoRow) {
    std::string input = std::string("2 2\nPOP1\n6\nPOP2\n2\nL1   2\nADH  2\n") + kSixRecords +
                        "1 2 0 0\n2 2 0 1\n";
    EXPECT_EQ(ohtaReportOf(input), kHeading);
}

// Three loci: only the pairs typed in both populations get rows, in pair order.
TEST(OhtaRun, RowsFollowThePairOrder) {
    std::string input = "2 3\nPOP1\n2\nPOP2\n2\nL1   2\nL2   2\nL3   2\n"
                        "1 2 1 1 0 0\n2 2 1 2 0 0\n"
                        "1 1 2 2 1 2\n1 2 1 2 2 2\n";
    std::string out = ohtaReportOf(input);
    ASSERT_EQ(out.substr(0, kHeading.size()), kHeading);
    std::string rows = out.substr(kHeading.size());
    EXPECT_EQ(rows.find("  L1    - L2   "), 0u) << rows;
    EXPECT_EQ(rows.find("L3"), std::string::npos) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows;
}
