#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "genotype/frequencies.h"
#include "genotype/input.h"
#include "genotype/tally.h"
#include "tests/support.h"

namespace {

// Two populations, three loci (ADH 2 alleles, PGM 3, EST1 2), five individuals.
const std::string kExampleHeader =
    "2 3\nNorth\n3\nSouth bay area\n2\nADH  2\nPGM  3\nEST1 2\n";
const std::string kExampleRecords =
    "1 2 1 1 2 2\n"
    "1 1 2 3 0 0\n"
    "2 2 3 4 1 2\n"
    "1 2 1 3 2 2\n"
    "2 2 1 1 1 1\n";

// A workspace whose input file holds `bytes`, open at its beginning.
struct InputFixture {
    WorkspacePtr ws = newWorkspace();
    explicit InputFixture(const std::string& bytes) { openTextFor(ws->inputFile, bytes); }
    ~InputFixture() {
        if (ws->inputFile.mode != TextFile::Mode::closed) closeFile(ws->inputFile);
        clearPendingFailure();
    }
    // The whole first pass: header, counts of every population, frequencies.
    void firstPass() {
        readInputHeader(*ws);
        for (ws->curPop = 1; ws->curPop <= ws->popCount; ++ws->curPop) countAlleles(*ws);
        computeAlleleFrequencies(*ws);
    }
};

}  // namespace

TEST(InputHeader, WorkedExample) {
    InputFixture in(kExampleHeader + kExampleRecords);
    readInputHeader(*in.ws);
    const Workspace& ws = *in.ws;
    EXPECT_EQ(ws.popCount, 2);
    EXPECT_EQ(ws.locusCount, 3);
    EXPECT_EQ(ws.popName[1], "North");
    EXPECT_EQ(ws.popName[2], "South bay ");
    EXPECT_EQ(ws.sampleSize[1], 3);
    EXPECT_EQ(ws.sampleSize[2], 2);
    EXPECT_EQ(ws.locusName[1], "ADH  ");
    EXPECT_EQ(ws.locusName[2], "PGM  ");
    EXPECT_EQ(ws.locusName[3], "EST1 ");
    EXPECT_EQ(ws.nAlleles[1], 2);
    EXPECT_EQ(ws.nAlleles[2], 3);
    EXPECT_EQ(ws.nAlleles[3], 2);
    // Left at the first genotype record.
    EXPECT_EQ(in.ws->inputFile.line, 9);
    EXPECT_EQ(readGenotypeValue(in.ws->inputFile), 1);
}

TEST(InputHeader, NamesAndLineEnds) {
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
        {"byte 26 ends the file", "1 1\nP\n\x1a" "4\nADH  2\n", "P", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputFixture in(c.bytes);
        readInputHeader(*in.ws);
        EXPECT_EQ(in.ws->popCount, 1);
        EXPECT_EQ(in.ws->locusCount, 1);
        EXPECT_EQ(in.ws->popName[1], c.popName);
        EXPECT_EQ(in.ws->locusName[1], c.locusName);
        EXPECT_EQ(in.ws->sampleSize[1], c.sampleSize);
        EXPECT_EQ(in.ws->nAlleles[1], c.nAlleles);
    }
}

TEST(InputHeader, NoPopulationsAndNegativeSampleSize) {
    InputFixture none("0 2\nAAA  2\nBBB  3\n1 1 1 1\n");
    none.firstPass();
    EXPECT_EQ(none.ws->popCount, 0);
    EXPECT_EQ(none.ws->nAlleles[2], 3);
    EXPECT_EQ(none.ws->locusTypedTotal[1], 0);

    // A sample size below 1 means no records: the next population's records follow at once.
    InputFixture negative("2 1\nP\n-3\nQ\n1\nAAA  2\n1 2\n");
    negative.firstPass();
    EXPECT_EQ(negative.ws->sampleSize[1], -3);
    EXPECT_EQ(negative.ws->typedCount[1][1], 0);
    EXPECT_EQ(negative.ws->typedCount[2][1], 1);
}

TEST(InputHeader, SkipLeavesFileAtFirstRecord) {
    InputFixture in(kExampleHeader + kExampleRecords);
    readInputHeader(*in.ws);
    closeFile(in.ws->inputFile);
    openRead(in.ws->inputFile);
    skipInputHeader(*in.ws);
    EXPECT_EQ(in.ws->inputFile.line, 9);
    EXPECT_EQ(in.ws->lineCounter, 9);   // one past the 8 lines skipped
}

TEST(AlleleFrequencies, WorkedExample) {
    InputFixture in(kExampleHeader + kExampleRecords);
    in.firstPass();
    const Workspace& ws = *in.ws;
    struct Row {
        int pop, locus, typed;
        std::vector<float> freq;
    } rows[] = {
        {1, 1, 3, {0.5f, 0.5f}},   {1, 2, 2, {0.5f, 0.25f, 0.25f}}, {1, 3, 2, {0.25f, 0.75f}},
        {2, 1, 2, {0.25f, 0.75f}}, {2, 2, 2, {0.75f, 0.0f, 0.25f}}, {2, 3, 2, {0.5f, 0.5f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("population " + std::to_string(r.pop) + " locus " + std::to_string(r.locus));
        EXPECT_EQ(ws.typedCount[r.pop][r.locus], r.typed);
        for (std::size_t i = 0; i < r.freq.size(); ++i) EXPECT_EQ(ws.alleleFreq[r.pop][r.locus][i + 1], r.freq[i]);
    }
    EXPECT_EQ(ws.locusTypedTotal[1], 5);
    EXPECT_EQ(ws.locusTypedTotal[2], 4);
    EXPECT_EQ(ws.locusTypedTotal[3], 4);
    // With the float weights 0.6f and 0.4f, and rounding after each term, ADH comes out as the
    // floats nearest 0.4 and 0.6; the other loci are exact.
    const PooledFreqTable& pooled = *ws.pooledFreq;
    EXPECT_EQ(pooled[1][1], 0.4f);
    EXPECT_EQ(pooled[1][2], 0.6f);
    EXPECT_EQ(pooled[2][1], 0.625f);
    EXPECT_EQ(pooled[2][2], 0.125f);
    EXPECT_EQ(pooled[2][3], 0.25f);
    EXPECT_EQ(pooled[3][1], 0.375f);
    EXPECT_EQ(pooled[3][2], 0.625f);
}

TEST(AlleleFrequencies, PooledRoundingOrder) {
    // Typed 1, 2 and 2 with 0, 3 and 4 copies of allele 1: exactly 7/10, but the float weights
    // 0.2f, 0.4f, 0.4f with a rounding to float after each population's term give the float
    // just above 0.7f.  Unrounded weights, or one rounding at the end, would give 0.7f.
    InputFixture in("3 1\nP\n1\nQ\n2\nR\n2\nAAA  2\n2 2\n1 1\n1 2\n1 1\n1 1\n");
    in.firstPass();
    EXPECT_EQ((*in.ws->pooledFreq)[1][1], std::nextafter(0.7f, 1.0f));
}

TEST(AlleleFrequencies, GenotypeValueRules) {
    // One population, two loci of 2 alleles; each case is the record of one individual.  Only
    // locus 1 varies; locus 2 always holds 1 2 and must be counted whatever happens at locus 1.
    struct Case {
        const char* record;
        int typed;        // typedCount at locus 1
        float c1, c2;     // counts of alleles 1 and 2 at locus 1, as frequencies
    } cases[] = {
        {"1 2 1 2\n", 1, 0.5f, 0.5f},       {"2 1 1 2\n", 1, 0.5f, 0.5f},
        {"2 2 1 2\n", 1, 0.0f, 1.0f},       {"0 1 1 2\n", 0, 0, 0},
        {"1 0 1 2\n", 0, 0, 0},             {"-1 1 1 2\n", 0, 0, 0},
        {"1 3 1 2\n", 0, 0, 0},             {"3 1 1 2\n", 0, 0, 0},
        {"65537 1 1 2\n", 0, 0, 0},         {"1 -65535 1 2\n", 0, 0, 0},
        {"1\n2\n\n1 2\n", 1, 0.5f, 0.5f},   {"\n\n1 2 1 2\n\n", 1, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        InputFixture in(std::string("1 2\nP\n1\nAAA  2\nBBB  2\n") + c.record);
        in.firstPass();
        EXPECT_EQ(in.ws->typedCount[1][1], c.typed);
        EXPECT_EQ(in.ws->alleleFreq[1][1][1], c.c1);
        EXPECT_EQ(in.ws->alleleFreq[1][1][2], c.c2);
        EXPECT_EQ(in.ws->typedCount[1][2], 1);
        EXPECT_EQ(in.ws->alleleFreq[1][2][1], 0.5f);
    }
}

TEST(AlleleFrequencies, UntypedPopulationAddsNothingAndFileEndingEarly) {
    // Population 2 has two individuals declared but the file ends after the first, which is
    // missing at locus 1; the missing record reads as zeros.
    InputFixture in("2 1\nP\n1\nQ\n2\nAAA  2\n1 1\n0 0\n");
    in.firstPass();
    EXPECT_EQ(in.ws->typedCount[2][1], 0);
    EXPECT_EQ(in.ws->alleleFreq[2][1][1], 0.0f);
    EXPECT_EQ(in.ws->locusTypedTotal[1], 1);
    EXPECT_EQ((*in.ws->pooledFreq)[1][1], 1.0f);
    EXPECT_EQ((*in.ws->pooledFreq)[1][2], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Two-locus tally.  Three loci, the pair (1, 3), so that the crosswise columns are 3 (alleles of
// locus 1) and 1 (alleles of locus 3) and column 2 must stay untouched.  Locus 1 has 3 alleles,
// locus 3 has 2.

namespace {

const std::string kTallyHeader = "1 3\nP\n1\nAAA  3\nMMM  3\nBBB  2\n";

struct Tallies {
    float hap[4][3] = {};   // [allele of A 1..3][allele of B 1..2]
    int allelesA[4] = {}, allelesB[3] = {}, homsA[4] = {}, homsB[3] = {};
    int n = 0;
};

Tallies perPopulation(const Workspace& ws) {
    Tallies t;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 2; ++j) t.hap[i][j] = (*ws.pairHapCount)[i][j];
        t.allelesA[i] = (*ws.pairAlleleCount)[i][3];
        t.homsA[i] = (*ws.pairHomCount)[i][3];
    }
    for (int j = 1; j <= 2; ++j) {
        t.allelesB[j] = (*ws.pairAlleleCount)[j][1];
        t.homsB[j] = (*ws.pairHomCount)[j][1];
    }
    t.n = ws.pairN;
    return t;
}

Tallies pooled(const Workspace& ws) {
    Tallies t;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 2; ++j) t.hap[i][j] = (*ws.totalHapCount)[i][j];
        t.allelesA[i] = (*ws.totalAlleleCount)[i][3];
        t.homsA[i] = (*ws.totalHomCount)[i][3];
    }
    for (int j = 1; j <= 2; ++j) {
        t.allelesB[j] = (*ws.totalAlleleCount)[j][1];
        t.homsB[j] = (*ws.totalHomCount)[j][1];
    }
    t.n = ws.totalN;
    return t;
}

void expectSame(const Tallies& a, const Tallies& b) {
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(a.hap[i][j], b.hap[i][j]) << "T(" << i << "," << j << ")";
        EXPECT_EQ(a.allelesA[i], b.allelesA[i]) << "allele " << i << " at A";
        EXPECT_EQ(a.homsA[i], b.homsA[i]) << "homozygotes " << i << " at A";
    }
    for (int j = 1; j <= 2; ++j) {
        EXPECT_EQ(a.allelesB[j], b.allelesB[j]) << "allele " << j << " at B";
        EXPECT_EQ(a.homsB[j], b.homsB[j]) << "homozygotes " << j << " at B";
    }
    EXPECT_EQ(a.n, b.n);
}

void expectInvariants(const Tallies& t) {
    float all = 0;
    int sumA = 0, sumB = 0;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(t.hap[i][1] + t.hap[i][2], static_cast<float>(t.allelesA[i])) << "row " << i;
        all += t.hap[i][1] + t.hap[i][2];
        sumA += t.allelesA[i];
    }
    for (int j = 1; j <= 2; ++j) {
        EXPECT_EQ(t.hap[1][j] + t.hap[2][j] + t.hap[3][j], static_cast<float>(t.allelesB[j])) << "column " << j;
        sumB += t.allelesB[j];
    }
    EXPECT_EQ(all, 2.0f * t.n);
    EXPECT_EQ(sumA, 2 * t.n);
    EXPECT_EQ(sumB, 2 * t.n);
}

// Re-opens the input, skips the header and tallies the pair (1, 3) for every population.
void tallyAll(InputFixture& in) {
    Workspace& ws = *in.ws;
    readInputHeader(ws);
    clearPairState(ws, 1, 3);
    closeFile(ws.inputFile);
    openRead(ws.inputFile);
    skipInputHeader(ws);
}

}  // namespace

TEST(TallyPair, FourRowTable) {
    struct Cell {
        int i, j;
        float v;
    };
    struct Case {
        const char* record;   // a1 a2 | locus 2 | b1 b2
        std::vector<Cell> hap;
        std::vector<int> allelesA, allelesB, homsA, homsB;   // indexed from allele 1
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
        InputFixture in(kTallyHeader + c.record + "\n");
        tallyAll(in);
        in.ws->curPop = 1;
        tallyPair(*in.ws, 1, 3);

        Tallies want;
        for (const Cell& cell : c.hap) want.hap[cell.i][cell.j] = cell.v;
        for (int i = 1; i <= 3; ++i) {
            want.allelesA[i] = c.allelesA[i - 1];
            want.homsA[i] = c.homsA[i - 1];
        }
        for (int j = 1; j <= 2; ++j) {
            want.allelesB[j] = c.allelesB[j - 1];
            want.homsB[j] = c.homsB[j - 1];
        }
        want.n = c.hap.empty() ? 0 : 1;

        Tallies got = perPopulation(*in.ws);
        expectSame(got, want);
        expectSame(pooled(*in.ws), want);
        expectInvariants(got);
        for (int a = 1; a <= 3; ++a) {
            EXPECT_EQ((*in.ws->pairAlleleCount)[a][2], 0) << "column 2 is not the pair's";
            EXPECT_EQ((*in.ws->pairHomCount)[a][2], 0);
        }
    }
}

TEST(TallyPair, RecordsLinesAndPopulations) {
    // Population 1: a record with values after it on its line (skipped), a record over two lines,
    // and one missing at locus 3.  Population 2: one double heterozygote.
    InputFixture in("2 3\nP\n3\nQ\n1\nAAA  3\nMMM  3\nBBB  2\n"
                    "1 1 0 0 1 1 9 9\n"
                    "2 2 0 0\n2 2\n\n"
                    "1 2 1 1 0 0\n"
                    "1 2 1 1 1 2\n");
    tallyAll(in);
    Workspace& ws = *in.ws;
    ws.curPop = 1;
    tallyPair(ws, 1, 3);
    Tallies first = perPopulation(ws);
    EXPECT_EQ(first.n, 2);
    EXPECT_EQ(first.hap[1][1], 2.0f);
    EXPECT_EQ(first.hap[2][2], 2.0f);
    expectInvariants(first);

    clearPopPairState(ws, 1, 3);
    ws.curPop = 2;
    tallyPair(ws, 1, 3);
    Tallies second = perPopulation(ws);
    EXPECT_EQ(second.n, 1);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(second.hap[i][j], 0.5f);
    expectInvariants(second);

    Tallies sum = first;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 2; ++j) sum.hap[i][j] += second.hap[i][j];
        sum.allelesA[i] += second.allelesA[i];
        sum.homsA[i] += second.homsA[i];
    }
    for (int j = 1; j <= 2; ++j) {
        sum.allelesB[j] += second.allelesB[j];
        sum.homsB[j] += second.homsB[j];
    }
    sum.n += second.n;
    expectSame(pooled(ws), sum);
    expectInvariants(pooled(ws));
    EXPECT_TRUE(atEnd(ws.inputFile));
}
