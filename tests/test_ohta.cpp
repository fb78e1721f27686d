#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dataset/frequencies.h"
#include "dataset/tally.h"
#include "driver/ldpairs.h"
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

// The Ohta row of the pair (L1, ADH) of `input` (two loci, two alleles each), computed as the
// interactive run computes it, without files.
std::string ohtaRowOf(const std::string& input) {
    DataSet data = dataSetFrom(input);
    AlleleFrequencies freqs(data);
    RunOptions options;
    options.wantOhta = true;
    PairContext context{data, freqs, options, 0.0f};
    PairWork work;
    PairText text;
    analysePair(context, 0, 1, work, text);
    EXPECT_EQ(text.fault, 0);
    std::string row;
    for (std::size_t s = 0; s < text.segments.size(); ++s)
        if (text.segments[s].target == ReportTarget::ohta)
            row += text.text.bytes().substr(text.segments[s].begin, text.segmentEnd(s) - text.segments[s].begin);
    return row;
}

// Population 1 of the worked cases: (1,1|1,1) (1,2|1,2) (2,2|2,2) (1,2|1,1) (1,1|1,2) (2,2|1,2).
const char* const kSixRecords =
    "1 1 1 1\n"
    "1 2 1 2\n"
    "2 2 2 2\n"
    "1 2 1 1\n"
    "1 1 1 2\n"
    "2 2 1 2\n";

std::string twoPopulations(int n1, const std::string& records1, int n2, const std::string& records2) {
    return "2 2\nPOP1\n" + std::to_string(n1) + "\nPOP2\n" + std::to_string(n2) + "\nL1   2\nADH  2\n" + records1 +
           records2;
}

std::string repulsion() {
    std::string s;
    for (int i = 0; i < 5; ++i) s += "1 1 2 2\n2 2 1 1\n";
    return s;
}

std::string text(TextBuffer& b) { return b.bytes(); }

}  // namespace

TEST(OhtaReport, HeadingIsEightLinesColumnForColumn) {
    TextBuffer b;
    writeOhtaHeading(b);
    EXPECT_EQ(text(b), kHeading);
}

TEST(OhtaReport, RowLayout) {
    struct Case {
        const char* nameA;
        const char* nameB;
        OhtaComponents v;
        const char* line;
    } cases[] = {
        {"L1", "ADH", {0, 0, 0, 0, 0}, "  L1 - ADH      0.00000  0.00000        0.00000  0.00000         0.00000"},
        {"LOCUS",
         "EST1 ",
         {0.66667f, 0.42318f, 0.00184f, 0.25f, 0.67318f},
         "  LOCUS - EST1       0.66667  0.42318        0.00184  0.25000         0.67318"},
        // A value wider than its field widens it and shifts the rest of the row.
        {"L1",
         "ADH",
         {12.5f, 0, -0.25f, 0, 0},
         "  L1 - ADH      12.50000  0.00000        -0.25000  0.00000         0.00000"},
        {"", "", {0, 0, 0, 0, 123.0f}, "   -       0.00000  0.00000        0.00000  0.00000         123.00000"},
    };
    TextBuffer b;
    std::string expected;
    for (const Case& c : cases) {
        writeOhtaRow(b, c.nameA, c.nameB, c.v);
        expected += std::string(c.line) + "\r\n";
    }
    EXPECT_EQ(text(b), expected);
    EXPECT_EQ(std::string(cases[1].line).size(), 77u);
}

namespace {

struct WorkedCase {
    const char* what;
    std::string input;
    const char* row;  // the pair's row, or empty: no row
};

std::vector<WorkedCase> workedCases() {
    return {
        {"two populations", twoPopulations(6, kSixRecords, 10, repulsion()),
         "  L1    - ADH        0.66667  0.42318        0.00184  0.25000         0.67318\r\n"},
        {"identical populations", twoPopulations(6, kSixRecords, 6, kSixRecords),
         "  L1    - ADH        0.11111  0.00000        0.00000  0.11111         0.11111\r\n"},
        // The second population is typed at L1 only: one population with data, no row.
        {"data in one population", twoPopulations(6, kSixRecords, 2, "1 2 0 0\n2 2 0 1\n"), ""},
    };
}

}  // namespace

TEST(OhtaComponents, WorkedCases) {
    for (const WorkedCase& c : workedCases()) EXPECT_EQ(ohtaRowOf(c.input), c.row) << c.what;
}

// With every count and frequency zero, hapSq = v and freqProdSq = 2v over N = 1 and s = 2 make
// dIS, dPrimeIS, dST and dIT equal to v; dPrimeST is 0.
TEST(OhtaComponents, RoundingNoiseBelowZeroIsWrittenAsZero) {
    struct Case {
        float v;
        const char* line;
    } cases[] = {
        {-0.0000005f, "  L1 - ADH      0.00000  0.00000        0.00000  0.00000         0.00000"},
        {-0.0f, "  L1 - ADH      0.00000  0.00000        0.00000  0.00000         0.00000"},
        {-0.000004f, "  L1 - ADH      -0.00000  -0.00000        -0.00000  0.00000         -0.00000"},
        {-0.25f, "  L1 - ADH      -0.25000  -0.25000        -0.25000  0.00000         -0.25000"},
    };
    DataSet data = dataSetFrom("2 2\nP\n0\nQ\n0\nL1   1\nADH  1\n");
    AlleleFrequencies freqs(data);
    PairTally pooled = tallyOf(1, 1, {});
    pooled.n = 1;
    OhtaScratch scratch;
    TextBuffer b;
    std::string expected;
    for (const Case& c : cases) {
        OhtaSums sums;
        sums.hapSq = c.v;
        sums.freqProdSq = 2 * c.v;
        auto components = computeOhtaComponents(pooled, sums, 2, freqs, 2, 0, 1, scratch);
        ASSERT_TRUE(components.has_value());
        writeOhtaRow(b, "L1", "ADH", *components);
        expected += std::string(c.line) + "\r\n";
    }
    EXPECT_EQ(text(b), expected);
    EXPECT_FALSE(computeOhtaComponents(pooled, OhtaSums{}, 1, freqs, 2, 0, 1, scratch).has_value());
}

// D(ST) over many populations (three words of occurrence bits), with rare alleles that most
// populations lack, against the between-population sums formed over every population: the
// products of populations without one of the two alleles are +0 and must leave the sums alone.
TEST(OhtaComponents, BetweenPopulationSumOverEveryPopulation) {
    using X = long double;
    const int pops = 150, kA = 7, kB = 11;
    std::mt19937 rng(11);
    std::string text = std::to_string(pops) + " 2\n";
    std::vector<std::string> records;
    for (int p = 0; p < pops; ++p) {
        const int n = 3 + static_cast<int>(rng() % 6);
        text += "P" + std::to_string(p) + "\n" + std::to_string(n) + "\n";
        // Each population draws from a few alleles of its own, so most alleles are absent.
        const int baseA = static_cast<int>(rng() % kA), baseB = static_cast<int>(rng() % kB);
        for (int t = 0; t < n; ++t) {
            auto allele = [&](int base, int k) { return 1 + (base + static_cast<int>(rng() % 3)) % k; };
            records.push_back(rng() % 10 == 0
                                  ? "0 0 0 0\n"
                                  : std::to_string(allele(baseA, kA)) + " " + std::to_string(allele(baseA, kA)) + " " +
                                        std::to_string(allele(baseB, kB)) + " " + std::to_string(allele(baseB, kB)) +
                                        "\n");
        }
    }
    text += "L1   " + std::to_string(kA) + "\nL2   " + std::to_string(kB) + "\n";
    for (const std::string& r : records) text += r;
    const DataSet data = dataSetFrom(text, kUnlimited);
    const AlleleFrequencies freqs(data);
    PairTally pooled;
    tallyAll(data, 0, 1, pooled);
    OhtaScratch scratch;
    const auto c = computeOhtaComponents(pooled, OhtaSums{}, pops, freqs, pops, 0, 1, scratch);
    ASSERT_TRUE(c.has_value());

    // With the populations' sums zero, D(ST) is (s4 - 2 (4 s0 / s)) / 4.
    const float* fA = freqs.pooled(0);
    const float* fB = freqs.pooled(1);
    float s0 = 0, s4 = 0;
    int absent = 0;
    for (int i = 1; i <= kA; ++i)
        for (int j = 1; j <= kB; ++j) {
            if (fA[i] == 0 || fB[j] == 0) continue;
            const X fi = fA[i], gj = fB[j];
            s4 = static_cast<float>(static_cast<X>(s4) + 4.0L * fi * fi * gj * gj);
            for (int k = 0; k < pops; ++k) {
                const float a = freqs.acrossPopulations(0, i)[k], b = freqs.acrossPopulations(1, j)[k];
                absent += a == 0 || b == 0;
                s0 = s0 + static_cast<float>(static_cast<X>(a) * static_cast<X>(b) * fi * gj);
            }
        }
    EXPECT_GT(absent, pops * kA * kB / 2);
    const float between = static_cast<float>(
        static_cast<X>(s4) - 2.0L * static_cast<X>(static_cast<float>(4.0L * static_cast<X>(s0) / pops)));
    EXPECT_LT(c->dST, -0.000001f);  // beyond the clamping of rounding noise
    EXPECT_EQ(std::bit_cast<uint32_t>(c->dST),
              std::bit_cast<uint32_t>(static_cast<float>(static_cast<X>(between) / 4.0L)));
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

}  // namespace

// The worked cases as whole runs: the report file holds the heading and the row.
TEST(OhtaRun, WorkedCases) {
    for (const WorkedCase& c : workedCases()) EXPECT_EQ(ohtaReportOf(c.input), kHeading + c.row) << c.what;
}

// Three loci: only the pairs typed in both populations get rows, in pair order.
TEST(OhtaRun, RowsFollowThePairOrder) {
    std::string input =
        "2 3\nPOP1\n2\nPOP2\n2\nL1   2\nL2   2\nL3   2\n"
        "1 2 1 1 0 0\n2 2 1 2 0 0\n"
        "1 1 2 2 1 2\n1 2 1 2 2 2\n";
    std::string out = ohtaReportOf(input);
    ASSERT_EQ(out.substr(0, kHeading.size()), kHeading);
    std::string rows = out.substr(kHeading.size());
    EXPECT_EQ(rows.find("  L1    - L2   "), 0u) << rows;
    EXPECT_EQ(rows.find("L3"), std::string::npos) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows;
}
