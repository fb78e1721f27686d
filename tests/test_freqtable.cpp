/*
 * Checks the allele frequency table and the refusal of malformed input, along two paths.
 * End-to-end tests write in.txt into a new temporary directory, run the program there with
 * scripted answers, and compare the resulting file, or the error text, byte for byte. In-process
 * tests parse a string into a DataSet, compute AlleleFrequencies from it and write the table to a
 * TextBuffer. Expected text is written with plain line feeds and mostly passed through crlf,
 * because the table ends its lines with CR LF.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/frequencies.h"
#include "reports/freqtable.h"
#include "tests/support.h"

namespace {

// Individual 3 of the first population has 3 4 at PGM, which declares only 3 alleles, so that
// genotype counts as untyped, just like the 0 0 at EST1. This is why the table shows N = 2 for
// both loci there although 3 individuals were sampled.
const std::string kExampleInput =
    "2 3\nNorth\n3\nSouth bay area\n2\nADH  2\nPGM  3\nEST1 2\n"
    "1 2 1 1 2 2\n"
    "1 1 2 3 0 0\n"
    "2 2 3 4 1 2\n"
    "1 2 1 3 2 2\n"
    "2 2 1 1 1 1\n";

// TOT pools allele copies, so larger samples weigh more: ADH allele 1 has 3 of 6 copies in
// population 1 and 1 of 4 in population 2, giving 4/10 = 0.400, not the plain mean 0.375. A
// declared allele that a population lacks keeps its row, with 0.000.
const std::string kExampleTable = crlf(
    "\n"
    "        ALLELIC FREQUENCIES IN SUBPOPULATIONS        \n"
    "\n"
    "\n"
    "LOCUS  TOT    1      2  \n"
    "ADH  \n"
    " (N)     5      3      2\n"
    "  1  0.400  0.500  0.250\n"
    "  2  0.600  0.500  0.750\n"
    "\n"
    "PGM  \n"
    " (N)     4      2      2\n"
    "  1  0.625  0.500  0.750\n"
    "  2  0.125  0.250  0.000\n"
    "  3  0.250  0.250  0.250\n"
    "\n"
    "EST1 \n"
    " (N)     4      2      2\n"
    "  1  0.375  0.250  0.500\n"
    "  2  0.625  0.750  0.500\n"
    "\n"
    "\n");

// Answers are consumed in order, one per line. Only the fourth question gets a yes here, so a
// single output name follows the input name.
const std::string kFreqOnly = "n\nn\nn\ny\nin.txt\nfreq.txt\n";
const std::string kEverything = "y\ny\n0.05\ny\ny\nin.txt\nld.txt\nfreq.txt\nohta.txt\n";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string tableOf(const std::string& input) {
    DataSet data = dataSetFrom(input);
    TextBuffer b;
    writeFreqTable(b, data, AlleleFrequencies(data));
    return b.bytes();
}

}  // namespace

TEST(FreqTable, WorkedExampleEndToEnd) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", kExampleInput);
    RunResult r = runLdsub(dir, kFreqOnly);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/freq.txt"), kExampleTable);
}

TEST(FreqTable, RecordsOverSeveralLinesReadAsOnOneLine) {
    // The same individuals, with records split over lines, blank lines between them and CR LF
    // line ends, give the same table.
    std::string dir = makeTempDir();
    // Only the records are split. The header keeps one item per line, since a split or blank line
    // there is rejected, and each record still starts on a new line.
    writeFileBytes(dir + "/in.txt", crlf("2 3\nNorth\n3\nSouth bay area\n2\nADH  2\nPGM  3\nEST1 2\n"
                                         "1 2\n1 1\n2 2\n\n"
                                         "1 1 2 3\n0 0\n"
                                         "2 2 3 4 1 2\n\n\n"
                                         "1\n2\n1\n3\n2\n2\n"
                                         "2 2 1 1 1 1\n\n"));
    RunResult r = runLdsub(dir, kFreqOnly);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/freq.txt"), kExampleTable);
}

// Twelve populations (two blocks), a locus without alleles, and allele 10.  Population p has p
// individuals, all 10/10 at BIG except population 11, all 1/1.
TEST(FreqTable, TwoBlocksEmptyLocusAndTwoDigitAlleles) {
    std::string input = "12 2\n";
    for (int p = 1; p <= 12; ++p) input += "P" + std::to_string(p) + "\n" + std::to_string(p) + "\n";
    // The allele count must start after column 5, because columns 1 to 5 belong to the name; hence
    // the padding after BIG.
    input += "ZERO 0\nBIG  10\n";
    for (int p = 1; p <= 12; ++p)
        for (int i = 0; i < p; ++i) input += p == 11 ? "0 0 1 1\n" : "0 0 10 10\n";

    // TOT covers all 12 populations in each block, not just the ten shown: N is 1 + 2 + ... + 12 =
    // 78, and allele 1 has 11/78 = 0.141 although its ten columns here are all zero.
    std::string block1 =
        "LOCUS  TOT    1      2      3      4      5      6      7      8      9      10  \n"
        "ZERO \n"
        " (N)     0" +
        repeat("      0", 10) +
        "\n"
        "\n"
        "BIG  \n"
        " (N)    78      1      2      3      4      5      6      7      8      9     10\n"
        "  1  0.141" +
        repeat("  0.000", 10) + "\n";
    for (int a = 2; a <= 9; ++a) block1 += "  " + std::to_string(a) + "  0.000" + repeat("  0.000", 10) + "\n";
    // The allele label is not fitted to a fixed width, so the two-digit 10 pushes the rest of its
    // row one column to the right. Its total is 67/78 = 0.859.
    block1 += "  10  0.859" + repeat("  1.000", 10) + "\n\n\n";

    // Later blocks omit LOCUS and TOT from the heading, but their rows still begin with the total,
    // so three values stand under two population numbers.
    std::string block2 =
        "    11      12  \n"
        "ZERO \n"
        " (N)     0      0      0\n"
        "\n"
        "BIG  \n"
        " (N)    78     11     12\n"
        "  1  0.141  1.000  0.000\n";
    for (int a = 2; a <= 9; ++a) block2 += "  " + std::to_string(a) + "  0.000  0.000  0.000\n";
    block2 += "  10  0.859  0.000  1.000\n\n\n";

    EXPECT_EQ(tableOf(input), crlf("\n        ALLELIC FREQUENCIES IN SUBPOPULATIONS        \n\n\n" + block1 + block2));
}

// Beyond the interactive limit of 40 populations (the data set itself has none): every block is
// written, the seventh included.
TEST(FreqTable, EveryBlockIsWrittenBeyondSixty) {
    std::string input = "65 1\n";
    for (int p = 1; p <= 65; ++p) input += "P\n1\n";
    input += "A    1\n" + repeat("1 1\n", 65);
    // kUnlimited lifts the population limit that would otherwise reject 65.
    DataSet data = dataSetFrom(input, kUnlimited);
    TextBuffer b;
    writeFreqTable(b, data, AlleleFrequencies(data));
    EXPECT_NE(
        b.bytes().find(
            "\r\n\r\n    61      62      63      64      65  \r\nA    \r\n (N)    65      1      1      1      1      1\r\n"),
        std::string::npos);
}

// With no populations there is no block to write, so neither locus gets a row and the heading line
// gets no line end.
TEST(FreqTable, NoPopulationsLeavesHeadingLineOpen) {
    EXPECT_EQ(tableOf("0 2\nAAA  2\nBBB  2\n"),
              crlf("\n        ALLELIC FREQUENCIES IN SUBPOPULATIONS        \n\n\n") + "LOCUS  TOT");
}

// Input that the data model cannot hold, or whose layout would make the first pass and the pair
// passes read different values, ends the run before any output file exists.
TEST(InputRejection, MessageStatusAndNoOutput) {
    const std::string body = "North\n3\nSouth bay area\n2\nADH  2\nPGM  3\nEST1 2\n";
    const std::string records = "1 2 1 1 2 2\n1 1 2 3 0 0\n2 2 3 4 1 2\n1 2 1 3 2 2\n2 2 1 1 1 1\n";
    const std::string layout = "; the header holds one item per line, with no blank or extra lines";
    struct Case {
        std::string input, message;
    } cases[] = {
        {"45 3\n" + body + records, "in.txt: line 1: 45 populations; at most 40 are supported"},
        {"2 21\n" + body + records, "in.txt: line 1: 21 loci; at most 20 are supported"},
        {"70000 3\n" + body + records, "in.txt: line 1: the number of populations is 70000, outside -32768..32767"},
        {"-1 3\n" + body + records, "in.txt: line 1: -1 populations; the number cannot be negative"},
        {"2 -3\n" + body + records, "in.txt: line 1: -3 loci; the number cannot be negative"},
        {"2 3\nNorth\n40000\nSouth\n2\nADH  2\nPGM  3\nEST1 2\n" + records,
         "in.txt: line 3: the sample size of population 1 is 40000, outside -32768..32767"},
        {"2 3\nNorth\n3\nSouth\n2\nADH  2\nPGM  100\nEST1 2\n" + records,
         "in.txt: line 7: locus 2 declares 100 alleles; at most 99 are supported"},
        {"2 3\nNorth\n3\nSouth\n2\nADH  2\nPGM  -65536\nEST1 2\n" + records,
         "in.txt: line 7: the number of alleles of locus 2 is -65536, outside -32768..32767"},
        {"2\n3\n" + body + records,
         "in.txt: line 1: the number of loci is missing from this line (the next value stands on line 2)" + layout},
        {"2 3\nNorth\n\n3\nSouth\n2\nADH  2\nPGM  3\nEST1 2\n" + records,
         "in.txt: line 3: the sample size of population 1 is missing from this line (the next value stands on line 4)" +
             layout},
        {"2 3\nNorth\n3\nSouth\n2\nADH\n2\nPGM  3\nEST1 2\n" + records,
         "in.txt: line 6: the number of alleles of locus 1 is missing from this line (the next value stands on line 7); "
         "a locus line holds the name in columns 1 to 5, then the number of alleles"},
        {"2 3\nNorth\n3\nSouth\n2\nADH 2\nPGM  3\nEST1 2\n" + records,
         "in.txt: line 6: the number of alleles of locus 1 is missing from this line (the next value stands on line 7); "
         "a locus line holds the name in columns 1 to 5, then the number of alleles"},
        {"2 3\n" + body + "1 2 1 1 2 2 1 1 2 3 0 0\n2 2 3 4 1 2\n1 2 1 3 2 2\n2 2 1 1 1 1\n",
         "in.txt: line 9: a further value follows the 6 values of individual 1 of population 1; each record must end "
         "its line"},
        {"2 3\n" + body + "1 2 1 1 2 2\n1 1 2 3 0 0\n2 2 3 4 1 2\n1 2\n1 3 2 2 ind4\n2 2 1 1 1 1\n",
         "in.txt: line 13: a further value follows the 6 values of individual 1 of population 2; each record must end "
         "its line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new directory for each case keeps files of an earlier run out of the listing below.
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", c.input);
        // All outputs are requested, so an output opened before the input was fully checked would
        // show up in the listing.
        RunResult r = runLdsub(dir, kEverything);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.txt"});
    }
}
