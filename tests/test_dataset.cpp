// The data set of the program's input format: header, records, allele frequencies, and the
// two-locus tally of a pair.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dataset/frequencies.h"
#include "dataset/tally.h"
#include "tests/support.h"

namespace {

// Two populations, three loci (ADH 2 alleles, PGM 3, EST1 2), five individuals.
const std::string kExample =
    "2 3\nNorth\n3\nSouth bay area\n2\nADH  2\nPGM  3\nEST1 2\n"
    "1 2 1 1 2 2\n"
    "1 1 2 3 0 0\n"
    "2 2 3 4 1 2\n"
    "1 2 1 3 2 2\n"
    "2 2 1 1 1 1\n";

void expectGenotype(const DataSet& data, int locus, int individual, int a, int b) {
    const Genotype& x = data.column(locus)[individual];
    EXPECT_EQ(x.first, a) << "locus " << locus << " individual " << individual;
    EXPECT_EQ(x.second, b) << "locus " << locus << " individual " << individual;
}

}  // namespace

TEST(InputFile, WorkedExample) {
    DataSet data = dataSetFrom(kExample);
    ASSERT_EQ(data.popCount(), 2);
    ASSERT_EQ(data.locusCount(), 3);
    EXPECT_EQ(data.populations[0].name, "North");
    EXPECT_EQ(data.populations[1].name, "South bay ");
    EXPECT_EQ(data.populations[0].individualCount, 3);
    EXPECT_EQ(data.populations[1].firstIndividual, 3);
    EXPECT_EQ(data.loci[0].name, "ADH  ");
    EXPECT_EQ(data.loci[1].name, "PGM  ");
    EXPECT_EQ(data.loci[2].name, "EST1 ");
    EXPECT_EQ(data.loci[1].alleleCount, 3);
    // Individual 2 of North is missing at EST1; individual 3 at PGM (4 is above 3).
    expectGenotype(data, 1, 1, 2, 3);
    expectGenotype(data, 2, 1, 0, 0);
    expectGenotype(data, 1, 2, 0, 0);
    expectGenotype(data, 2, 2, 1, 2);
}

TEST(InputFile, NamesAndLineEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string popName, locusName;
        int sampleSize, nAlleles;
    } cases[] = {
        {"long population name is cut at 10", "1 1\nABCDEFGHIJKLMN\n4\nADH  2\n", "ABCDEFGHIJ", "ADH  ", 4, 2},
        {"empty name line still counts", "1 1\n\n4\nADH  2\n", "", "ADH  ", 4, 2},
        {"leading and inner blanks kept", "1 1\n  a b\n4\n A B 2\n", "  a b", " A B ", 4, 2},
        {"five-letter name runs into its count", "1 1\nP\n4\nLOCUS12\n", "P", "LOCUS", 4, 12},
        {"tab inside the name field", "1 1\nP\t1\n4\nAB\t  3\n", "P\t1", "AB\t  ", 4, 3},
        {"CR line ends", "1 1\rP\r4\rADH  2\r", "P", "ADH  ", 4, 2},
        {"CR LF line ends, rest of lines ignored", "1 1 x\r\nP\r\n4 y\r\nADH  2 z\r\n", "P", "ADH  ", 4, 2},
        {"ends inside the header", "1 1\nP\n", "P", "", 0, 0},
        {"byte 26 ends the file",
         "1 1\nP\n\x1a"
         "4\nADH  2\n",
         "P", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataSet data = dataSetFrom(c.bytes);
        ASSERT_EQ(data.popCount(), 1);
        ASSERT_EQ(data.locusCount(), 1);
        EXPECT_EQ(data.populations[0].name, c.popName);
        EXPECT_EQ(data.loci[0].name, c.locusName);
        EXPECT_EQ(data.populations[0].declaredSize, c.sampleSize);
        EXPECT_EQ(data.loci[0].alleleCount, c.nAlleles);
        // The file holds no records: nobody is stored, whatever the declared size.
        EXPECT_EQ(data.individualCount, 0);
    }
}

TEST(InputFile, GenotypeValueRules) {
    // One population, two loci of 2 alleles; each case is the record of one individual.  Only
    // locus 1 varies; locus 2 always holds 1 2 and must be read whatever happens at locus 1.
    struct Case {
        const char* record;
        int a, b;  // the genotype stored at locus 1 (0 0: missing)
    } cases[] = {
        {"1 2 1 2\n", 1, 2},          {"2 1 1 2\n", 2, 1},
        {"2 2 1 2\n", 2, 2},          {"0 1 1 2\n", 0, 0},
        {"1 0 1 2\n", 0, 0},          {"-1 1 1 2\n", 0, 0},
        {"1 3 1 2\n", 0, 0},          {"3 1 1 2\n", 0, 0},
        {"65537 1 1 2\n", 0, 0},      {"1 -65535 1 2\n", 0, 0},
        {"1\n2\n\n1 2\n", 1, 2},      {"\n\n1 2 1 2\n\n", 1, 2},
        {"000000001 +2 1 2\n", 1, 2}, {"0000000002 1 1 2\n", 2, 1},
        {"1\t\v\f2 1 2\x1a", 1, 2},   {"2 1 1 2", 2, 1},
        {"999999999 1 1 2\n", 0, 0},  {"1 2147483647 1 2\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        DataSet data = dataSetFrom(std::string("1 2\nP\n1\nAAA  2\nBBB  2\n") + c.record);
        ASSERT_EQ(data.individualCount, 1);
        expectGenotype(data, 0, 0, c.a, c.b);
        expectGenotype(data, 1, 0, 1, 2);
    }
}

// Lines are counted alike whatever the form of the values and their line ends, so that a
// refusal names the line of the value at fault.
TEST(InputFile, LinesCountedThroughTheRecords) {
    struct Case {
        const char* records;
        const char* refusal;  // what the message holds
    } cases[] = {
        {"1\r2\r\n1 2\n2 2\n\r1 q\n", "line 11: \"q\" is not a whole number"},
        {"1\r\n\r\n2 1 2\n1 2 +1 7x\n", "line 9: \"7x\" is not a whole number"},
        {"1 2 1 2\n1 2 1 2 1\n", "line 7: a further value follows the 4 values of individual 2"},
        {"1 2 1 2\r\r1 2 12345678901 2\r", "line 8: \"12345678901\" is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        TextFile f;
        openTextFor(f, std::string("1 2\nP\n2\nAAA  2\nBBB  2\n") + c.records);
        const ThrownFailure refused = failureOf([&] { readOwnFormat(f, kUnlimited); });
        EXPECT_NE(refused.text.find(c.refusal), std::string::npos) << refused.text;
    }
}

TEST(InputFile, NoPopulationsAndAFileEndingEarly) {
    DataSet none = dataSetFrom("0 2\nAAA  2\nBBB  3\n1 1 1 1\n");
    EXPECT_EQ(none.popCount(), 0);
    EXPECT_EQ(none.loci[1].alleleCount, 3);
    EXPECT_EQ(none.individualCount, 0);

    // Population 2 declares two individuals but the file ends after the first (with its line
    // end): the second reads as zeros, missing.  Once nothing but the end is left, the rest are
    // not stored: they would be missing everywhere.
    DataSet early = dataSetFrom("3 1\nP\n1\nQ\n2\nR\n5\nAAA  2\n1 1\n1 2\n");
    EXPECT_EQ(early.populations[1].individualCount, 2);
    EXPECT_EQ(early.populations[1].declaredSize, 2);
    expectGenotype(early, 0, 1, 1, 2);
    expectGenotype(early, 0, 2, 0, 0);
    EXPECT_EQ(early.populations[2].individualCount, 0);
    EXPECT_EQ(early.populations[2].declaredSize, 5);
}

// A sample size of 0 reads no record; a negative one is refused by both readers, so that no
// population takes another's records.
TEST(InputFile, SampleSizeOfZeroOrBelow) {
    DataSet data = dataSetFrom("2 1\nP\n0\nQ\n2\nAAA  2\n1 1\n1 2\n");
    EXPECT_EQ(data.populations[0].individualCount, 0);
    EXPECT_EQ(data.populations[1].individualCount, 2);
    expectGenotype(data, 0, 1, 1, 2);

    for (const OwnFormatLimits& limits : {kInteractiveLimits, kUnlimited}) {
        TextFile f;
        openTextFor(f, "2 1\nP\n1\nQ\n-3\nAAA  2\n1 1\n1 2\n");
        const ThrownFailure refused = failureOf([&] { readOwnFormat(f, limits); });
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.text, f.name + ": line 5: sample size -3 of population 2 is negative");
    }
}

TEST(AlleleFrequencies, WorkedExample) {
    DataSet data = dataSetFrom(kExample);
    AlleleFrequencies f(data);
    struct Row {
        int pop, locus, typed;
        std::vector<float> freq;
    } rows[] = {
        {0, 0, 3, {0.5f, 0.5f}},   {0, 1, 2, {0.5f, 0.25f, 0.25f}}, {0, 2, 2, {0.25f, 0.75f}},
        {1, 0, 2, {0.25f, 0.75f}}, {1, 1, 2, {0.75f, 0.0f, 0.25f}}, {1, 2, 2, {0.5f, 0.5f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("population " + std::to_string(r.pop) + " locus " + std::to_string(r.locus));
        EXPECT_EQ(f.typed(r.pop, r.locus), r.typed);
        for (std::size_t i = 0; i < r.freq.size(); ++i) EXPECT_EQ(f.population(r.pop, r.locus)[i + 1], r.freq[i]);
    }
    EXPECT_EQ(f.typedTotal(0), 5);
    EXPECT_EQ(f.typedTotal(1), 4);
    EXPECT_EQ(f.typedTotal(2), 4);
    // With the float weights 0.6f and 0.4f, and rounding after each term, ADH comes out as the
    // floats nearest 0.4 and 0.6; the other loci are exact.
    EXPECT_EQ(f.pooled(0)[1], 0.4f);
    EXPECT_EQ(f.pooled(0)[2], 0.6f);
    EXPECT_EQ(f.pooled(1)[1], 0.625f);
    EXPECT_EQ(f.pooled(1)[2], 0.125f);
    EXPECT_EQ(f.pooled(1)[3], 0.25f);
    EXPECT_EQ(f.pooled(2)[1], 0.375f);
    EXPECT_EQ(f.pooled(2)[2], 0.625f);
}

TEST(AlleleFrequencies, PooledRoundingOrder) {
    // Typed 1, 2 and 2 with 0, 3 and 4 copies of allele 1: exactly 7/10, but the float weights
    // 0.2f, 0.4f, 0.4f with a rounding to float after each population's term give the float
    // just above 0.7f.  Unrounded weights, or one rounding at the end, would give 0.7f.
    AlleleFrequencies f(dataSetFrom("3 1\nP\n1\nQ\n2\nR\n2\nAAA  2\n2 2\n1 1\n1 2\n1 1\n1 1\n"));
    EXPECT_EQ(f.pooled(0)[1], std::nextafter(0.7f, 1.0f));
}

TEST(AlleleFrequencies, UntypedPopulationAddsNothing) {
    AlleleFrequencies f(dataSetFrom("2 2\nP\n1\nQ\n2\nAAA  2\nBBB  2\n1 1 1 2\n0 0 2 2\n0 1 2 1\n"));
    EXPECT_EQ(f.typed(1, 0), 0);
    EXPECT_EQ(f.population(1, 0)[1], 0.0f);
    EXPECT_EQ(f.typedTotal(0), 1);
    EXPECT_EQ(f.pooled(0)[1], 1.0f);
    EXPECT_EQ(f.pooled(0)[2], 0.0f);
    // The order of the two alleles does not matter.
    EXPECT_EQ(f.population(1, 1)[1], 0.25f);
    EXPECT_EQ(f.typed(1, 1), 2);
}

// ---------------------------------------------------------------------------------------------
// Two-locus tally: three loci, the pair (1, 3); locus 1 has 3 alleles, locus 3 has 2.

namespace {

const std::string kTallyHeader = "1 3\nP\n1\nAAA  3\nMMM  3\nBBB  2\n";

void expectInvariants(const PairTally& t) {
    float all = 0;
    int sumA = 0, sumB = 0;
    for (int i = 1; i <= t.kA; ++i) {
        float row = 0;
        for (int j = 1; j <= t.kB; ++j) row += t.t(i, j);
        const std::size_t ui = static_cast<std::size_t>(i);
        EXPECT_EQ(row, static_cast<float>(t.allelesA[ui])) << "row " << i;
        all += row;
        sumA += t.allelesA[ui];
    }
    for (int j = 1; j <= t.kB; ++j) {
        float column = 0;
        for (int i = 1; i <= t.kA; ++i) column += t.t(i, j);
        const std::size_t uj = static_cast<std::size_t>(j);
        EXPECT_EQ(column, static_cast<float>(t.allelesB[uj])) << "column " << j;
        sumB += t.allelesB[uj];
    }
    EXPECT_EQ(all, 2.0f * static_cast<float>(t.n));
    EXPECT_EQ(sumA, 2 * t.n);
    EXPECT_EQ(sumB, 2 * t.n);
}

void expectSame(const PairTally& a, const PairTally& b) {
    EXPECT_EQ(a.halves, b.halves);
    EXPECT_EQ(a.allelesA, b.allelesA);
    EXPECT_EQ(a.allelesB, b.allelesB);
    EXPECT_EQ(a.homsA, b.homsA);
    EXPECT_EQ(a.homsB, b.homsB);
    EXPECT_EQ(a.n, b.n);
}

}  // namespace

TEST(TallyPair, FourRowTable) {
    struct Cell {
        int i, j;
        float v;
    };
    struct Case {
        const char* record;  // a1 a2 | locus 2 | b1 b2
        std::vector<Cell> hap;
        std::vector<int> allelesA, allelesB, homsA, homsB;  // indexed from allele 1
    } cases[] = {
        {"2 2 1 1 1 1", {{2, 1, 2.0f}}, {0, 2, 0}, {2, 0}, {0, 1, 0}, {1, 0}},
        {"3 3 1 1 2 1", {{3, 1, 1.0f}, {3, 2, 1.0f}}, {0, 0, 2}, {1, 1}, {0, 0, 1}, {0, 0}},
        {"1 2 1 1 2 2", {{1, 2, 1.0f}, {2, 2, 1.0f}}, {1, 1, 0}, {0, 2}, {0, 0, 0}, {0, 1}},
        {"2 1 1 1 2 2", {{1, 2, 1.0f}, {2, 2, 1.0f}}, {1, 1, 0}, {0, 2}, {0, 0, 0}, {0, 1}},
        {"1 3 1 1 1 2", {{1, 1, 0.5f}, {3, 1, 0.5f}, {1, 2, 0.5f}, {3, 2, 0.5f}}, {1, 0, 1}, {1, 1}, {0, 0, 0}, {0, 0}},
        {"3 1 1 1 2 1", {{1, 1, 0.5f}, {3, 1, 0.5f}, {1, 2, 0.5f}, {3, 2, 0.5f}}, {1, 0, 1}, {1, 1}, {0, 0, 0}, {0, 0}},
        // Missing at either position of either locus, nAlleles + 1 included; the middle locus
        // does not matter.
        {"0 1 1 1 1 1", {}, {0, 0, 0}, {0, 0}, {0, 0, 0}, {0, 0}},
        {"1 -1 1 1 1 1", {}, {0, 0, 0}, {0, 0}, {0, 0, 0}, {0, 0}},
        {"4 1 1 1 1 1", {}, {0, 0, 0}, {0, 0}, {0, 0, 0}, {0, 0}},
        {"1 1 1 1 0 1", {}, {0, 0, 0}, {0, 0}, {0, 0, 0}, {0, 0}},
        {"1 1 1 1 1 3", {}, {0, 0, 0}, {0, 0}, {0, 0, 0}, {0, 0}},
        {"65537 1 1 1 1 1", {}, {0, 0, 0}, {0, 0}, {0, 0, 0}, {0, 0}},
        {"1 1 0 0 1 1", {{1, 1, 2.0f}}, {2, 0, 0}, {2, 0}, {1, 0, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        DataSet data = dataSetFrom(kTallyHeader + c.record + "\n");
        PairTally pop, pooled, want;
        pop.reset(3, 2);
        pooled.reset(3, 2);
        want.reset(3, 2);
        tallyPopulation(data, 0, 0, 2, pop, pooled);
        for (const Cell& cell : c.hap) want.halves[want.cell(cell.i, cell.j)] = static_cast<int32_t>(2 * cell.v);
        for (std::size_t i = 1; i <= 3; ++i) {
            want.allelesA[i] = c.allelesA[i - 1];
            want.homsA[i] = c.homsA[i - 1];
        }
        for (std::size_t j = 1; j <= 2; ++j) {
            want.allelesB[j] = c.allelesB[j - 1];
            want.homsB[j] = c.homsB[j - 1];
        }
        want.n = c.hap.empty() ? 0 : 1;
        expectSame(pop, want);
        expectSame(pooled, want);
        expectInvariants(pop);
    }
}

TEST(TallyPair, PopulationsAddUpAndClearingLeavesNothing) {
    // Population 1: a record over two lines and one missing at locus 3; population 2: one
    // double heterozygote and one double homozygote.
    DataSet data = dataSetFrom(
        "2 3\nP\n3\nQ\n2\nAAA  3\nMMM  3\nBBB  2\n"
        "1 1 0 0 1 1\n"
        "2 2 0 0\n2 2\n\n"
        "1 2 1 1 0 0\n"
        "1 2 1 1 1 2\n"
        "3 3 2 2 2 2\n");
    PairTally pop, pooled;
    pop.reset(3, 2);
    pooled.reset(3, 2);
    tallyPopulation(data, 0, 0, 2, pop, pooled);
    PairTally first = pop;
    EXPECT_EQ(first.n, 2);
    EXPECT_EQ(first.t(1, 1), 2.0f);
    EXPECT_EQ(first.t(2, 2), 2.0f);
    expectInvariants(first);

    pop.clear();
    PairTally empty;
    empty.reset(3, 2);
    expectSame(pop, empty);

    tallyPopulation(data, 1, 0, 2, pop, pooled);
    EXPECT_EQ(pop.n, 2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(pop.t(i, j), 0.5f);
    EXPECT_EQ(pop.t(3, 2), 2.0f);
    expectInvariants(pop);

    PairTally sum = first;
    sum.addAll(pop);
    expectSame(pooled, sum);
    expectInvariants(pooled);
    pop.clear();
    expectSame(pop, empty);
}
