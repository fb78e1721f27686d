// Whole runs of the program: the LD report of a run, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/cases.h"

namespace {

// One answer per line: the first switches the per-population results on or off, the second the
// pooled results. The names in.txt and ld.txt have to match the files that ldReportOf writes and
// reads.
const std::string kBothAnswers = "y\ny\n0.05\nn\nn\nin.txt\nld.txt\n";
const std::string kPairwiseOnly = "y\nn\n0.05\nn\nn\nin.txt\nld.txt\n";
const std::string kPooledOnly = "n\ny\n0.05\nn\nn\nin.txt\nld.txt\n";

std::string ldReportOf(const std::string& input, const std::string& answers = kBothAnswers) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", input);
    RunResult r = runLdsub(dir, answers);
    // ASSERT_EQ needs a void function, so a failed run is recorded here and the helper carries on.
    EXPECT_EQ(r.status, 0) << r.err;
    // A run that left no report yields an empty string, so the caller's comparison fails instead
    // of a read of an absent file.
    return fileExists(dir + "/ld.txt") ? readFileBytes(dir + "/ld.txt") : std::string();
}

// Only the body goes through crlf here; callers write it with plain \n and must not convert it
// first.
std::string detail(const std::string& pair, const std::string& who, int n, const std::string& body) {
    return detailHead(pair, who, n) + crlf(body);
}

// One population and two loci, then the population's name and size, then each locus with its
// allele count. The size of 10 has to agree with the number of records appended.
const std::string kTenInput = "1 2\nPOP1\n10\nL1   2\nADH  2\n" + tenRecords();

}  // namespace

TEST(LdReportRun, TenIndividualsPerPopulationAndPooled) {
    // With a single population the pooled data are the same ten individuals, so both rows and both
    // tables carry identical figures. A population name is followed by 13 spaces whatever its
    // length, not padded to a column.
    EXPECT_EQ(ldReportOf(kTenInput),
              ldHeader("L1   ", "ADH  ") +
                  crlf("POP1" + std::string(13, ' ') + kTenRowFields + "ALL SUBPOP       " + kTenRowFields) +
                  detail("L1    - ADH  ", "population POP1", 10, kTenDetailBody) +
                  detail("L1    - ADH  ", "all subpopulations", 10, kTenDetailBody));
}

TEST(LdReportRun, OnlyPerPopulation) {
    EXPECT_EQ(ldReportOf(kTenInput, kPairwiseOnly), ldHeader("L1   ", "ADH  ") +
                                                        crlf("POP1" + std::string(13, ' ') + kTenRowFields) +
                                                        detail("L1    - ADH  ", "population POP1", 10, kTenDetailBody));
}

TEST(LdReportRun, OnlyPooled) {
    EXPECT_EQ(ldReportOf(kTenInput, kPooledOnly),
              ldHeader("L1   ", "ADH  ") + crlf("ALL SUBPOP       " + kTenRowFields) +
                  detail("L1    - ADH  ", "all subpopulations", 10, kTenDetailBody));
}

// Three populations: the ten individuals, one fixed at L1, one without data for the pair; the
// detailed tables follow the whole summary table in the order of the rows.
TEST(LdReportRun, PairBlockWithSeveralPopulations) {
    // The four records of FIXED are all 1 1 at L1. Each record of EMPTY lacks one locus (0 0), so
    // neither counts for the pair, and the pooled n is 10 + 4 + 0 = 14.
    std::string input = "3 2\nPOP1\n10\nFIXED\n4\nEMPTY\n2\nL1   2\nADH  2\n" + tenRecords() +
                        "1 1 1 2\n1 1 2 2\n1 1 1 1\n1 1 1 2\n"
                        "0 0 1 1\n1 2 0 0\n";
    std::string rows = crlf("POP1" + std::string(13, ' ') + kTenRowFields +
                            "FIXED             : AN ALLELE AT ONE OR BOTH LOCI IS FIXED\n"
                            "EMPTY             NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS\n"
                            "ALL SUBPOP            14          0.86701       36.08     1    0.0001\n");
    // FIXED and EMPTY get a summary row but no table. In the pooled table a double homozygote adds
    // 2 to its allele pair and a homozygote with a heterozygote adds 1: pair 1 - 1 gets nothing
    // from the ten and 1 + 0 + 2 + 1 = 4.0 from FIXED. Its chi-square is n times R squared, 14 x
    // 0.86701 x 0.86701 = 10.52.
    EXPECT_EQ(ldReportOf(input), ldHeader("L1   ", "ADH  ") + rows +
                                     detail("L1    - ADH  ", "population POP1", 10, kTenDetailBody) +
                                     detail("L1    - ADH  ", "all subpopulations", 14,
                                            "    1  -  1          4.0    -0.38462    -0.86701      10.52    0.0012\n"
                                            "    1  -  2         14.0     0.38462     0.86701      10.52    0.0012\n"
                                            "    2  -  1         10.0     0.38462     0.86701      10.52    0.0012\n"
                                            "    2  -  2          0.0    -0.38462    -0.86701      10.52    0.0012\n"
                                            "\n"
                                            "variance= 0.75170\n"
                                            "common correlation= 0.86701\n"
                                            "chi-square(1)=36.08\n"
                                            "prob.= 0.0001\n"));
}

// One double heterozygote: the pair statistics must not divide by n - 1 = 0 (arithmetic faults
// end the run); a population with no overall chi-square still gets its table.
TEST(LdReportRun, SingleIndividual) {
    // The probability stays 0, which is not above 0.05, so the table is written; every D(IJ) is 0,
    // so it has no allele rows.
    EXPECT_EQ(ldReportOf("1 2\nONE\n1\nL1   2\nADH  2\n1 2 1 2\n", kPairwiseOnly),
              ldHeader("L1   ", "ADH  ") +
                  crlf("ONE                   1          0.00000       0.00     0    0.0000\n") +
                  detail("L1    - ADH  ", "population ONE", 1,
                         "\n"
                         "variance= 0.00000\n"
                         "common correlation= 0.00000\n"
                         "chi-square(0)=0.00\n"
                         "prob.= 0.0000\n"));
}

// Three loci: one block per pair in pair order, each with its own tables.
TEST(LdReportRun, BlocksFollowThePairOrder) {
    std::string input = "1 3\nP\n10\nL1   2\nL2   2\nL3   2\n";
    // Five rounds of two records make the 10 declared above. L1 and L2 carry opposite homozygotes,
    // which gives the same figures as the ten individuals, while L3 is always 1 1 and so fixes
    // both pairs it belongs to.
    for (int i = 0; i < 5; ++i) input += "1 1 2 2 1 1\n2 2 1 1 1 1\n";
    std::string fixedRow = crlf(
        "P             : AN ALLELE AT ONE OR BOTH LOCI IS FIXED\n"
        "ALL SUBPOP       : AN ALLELE AT ONE OR BOTH LOCI IS FIXED\n");
    // The tables of L1 - L2 come before the next block's header; the two fixed blocks have rows
    // only.
    EXPECT_EQ(ldReportOf(input),
              ldHeader("L1   ", "L2   ") +
                  crlf("P" + std::string(13, ' ') + kTenRowFields + "ALL SUBPOP       " + kTenRowFields) +
                  detail("L1    - L2   ", "population P", 10, kTenDetailBody) +
                  detail("L1    - L2   ", "all subpopulations", 10, kTenDetailBody) + ldHeader("L1   ", "L3   ") +
                  fixedRow + ldHeader("L2   ", "L3   ") + fixedRow);
}
