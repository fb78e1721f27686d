// The readers of every input format (Genepop, FSTAT, VCF, STRUCTURE, Arlequin), the population and
// locus maps, and the detection of the input format: small inline files, each with the data set it
// must give or the refusal (line and reason) it must give.
#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "formats/input.h"
#include "tests/support.h"
#include "textio/failurereport.h"

namespace {

// Carries what one read gave. On success `read` is true and `data` holds the result; on a refusal
// `data` stays default-constructed, and `status` and `message` tell what went wrong. `message` is
// filled in both cases, so text printed during a successful read can be looked at too.
struct Outcome {
    bool read = false;
    DataSet data;
    InputSummary summary;
    // Stays 0 unless a RunFailure was caught. The refusals in the tables below give 1; an invalid
    // number in the ldsub format gives 106.
    int status = 0;
    std::string message;  // standard error
};

// Reads `bytes` in process; a refusal or run-time error comes back as its status and message.
Outcome readBytes(const std::string& bytes, InputFormat format, const ReadOptions& options = {}) {
    // The directory is made on the first call and shared by the later ones. They all write the
    // same "stderr" file, so two calls must not run at the same time.
    static const std::string dir = makeTempDir();
    const std::string errPath = dir + "/stderr";
    Outcome o;
    // Empties the stream's buffer before the descriptor is swapped. Text printed earlier would
    // otherwise land in the file and be taken for part of this read's message.
    std::fflush(stderr);
    // The swap is done on descriptor 2, not on the `stderr` stream, so output written straight to
    // the descriptor by a library is captured too. `saved` keeps the way back to the real standard
    // error.
    const int saved = ::dup(2);
    // O_TRUNC drops the text of the previous call, so `message` holds the output of this read
    // alone.
    const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
    // Only RunFailure becomes an outcome. An exception of another type leaves the function and
    // reaches GoogleTest as a failure of the test.
    try {
        // "in" is the file name the messages will show, which is why the expected refusals begin
        // with "in: " or "in, ". The summary goes straight into the outcome, so parts filled
        // before a refusal stay visible.
        o.data =
            readInputBytes(std::vector<unsigned char>(bytes.begin(), bytes.end()), "in", format, &o.summary, options);
        // Set after the assignment, so a throw from the reader leaves it false.
        o.read = true;
    } catch (const RunFailure& e) {
        // Runs while descriptor 2 still points at the file, so what it prints for the failure
        // becomes part of `message`.
        o.status = reportFailure(e, "");
    }
    // Flushes before the descriptor is restored; text still in the buffer would otherwise go to
    // the real standard error and be lacking in `message`.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Read after the real standard error is back, so a problem met here is shown to the person who
    // runs the tests.
    o.message = readFileBytes(errPath);
    return o;
}

// "A:01,02 B:103 | pop: name 1/2 -, name 2/2 1/1 | ...": loci with their labels, then each
// population with its individuals (name, if any, and codes; "-" for a missing genotype).
std::string describe(const DataSet& d) {
    // One string for the whole data set lets a test compare names, labels, codes, order and
    // grouping at once, and a failure prints both sides in readable form.
    std::string s;
    for (const Locus& l : d.loci) {
        // A mapped locus shows its place between name and labels: S1 on chromosome 1 at 100 with
        // labels 4 and 6 gives "S1@1:100:4,6". An unmapped one gives "S1:4,6".
        s += (s.empty() ? "" : " ") + l.name + (l.mapped() ? "@" + l.chromosome + ":" + l.position : "") + ":";
        // Allele codes run from 1 to alleleCount, with no label for 0. A locus without alleles
        // prints its name and a bare colon, as in "B:".
        for (int c = 1; c <= l.alleleCount; ++c) s += (c > 1 ? "," : "") + l.label(c);
    }
    // A population without individuals still prints its name and colon, as in "pop2:", so expected
    // strings can tell a kept empty population from one left out.
    for (const Population& p : d.populations) {
        s += " | " + p.name + ":";
        // Printed just when the two sizes differ. An expected string without "(declared N)"
        // therefore also checks that the declared size equals the number of individuals held.
        if (p.declaredSize != p.individualCount) s += "(declared " + std::to_string(p.declaredSize) + ")";
        // The individuals of a population stand next to each other in the data set: `t` counts
        // within the population, `i` is the index over the whole data set that names and columns
        // use.
        for (int32_t t = 0; t < p.individualCount; ++t) {
            const int32_t i = p.firstIndividual + t;
            s += t > 0 ? "," : "";
            // The blank goes before the name even if the name is empty, so a nameless individual
            // shows two blanks before its first genotype, as in "pop2:  1/1,  2/2". Data without a
            // list of names prints the genotypes alone.
            if (!d.individualNames.empty()) s += " " + d.individualNames[static_cast<std::size_t>(i)];
            for (int l = 0; l < d.locusCount(); ++l) {
                // Genotypes are stored by locus: a column holds one entry per individual of the
                // whole data set, so the locus is chosen first and then the individual.
                Genotype g = d.column(l)[i];
                // Prints codes, not labels, in the order the two alleles have in the genotype.
                // With the labels 099,100,101,150 the input 150099 prints as 4/1, not as 1/4.
                s += g.typed() ? " " + std::to_string(g.first) + "/" + std::to_string(g.second) : std::string(" -");
            }
        }
    }
    // The result begins with the name of the first locus. The check functions rely on this to tell
    // a data set from a refusal by the first characters of the expected text.
    return s;
}

// One row of a table of inputs. `what` is added to the failure messages, since the rows of a table
// share one test and could not be told apart otherwise.
struct Case {
    const char* what;
    InputFormat format;
    std::string input;
    std::string expected;  // the data set (describe), or for a refusal "line N: words of the message"
    // Compared for inputs that are read, not for refusals. With the default of 0, a row that
    // leaves these two out states that no genotype had just one of its alleles missing.
    int64_t halfMissing = 0;
    long halfMissingLine = 0;
};

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this function but not the
// caller's loop, so the remaining rows of the table still run.
void expectCase(const Case& c) {
    Outcome o = readBytes(c.input, c.format);
    const std::string refusalPrefix = "line ";
    // An expected text that begins with "line " means a refusal. A row that should be read must
    // therefore not have a first locus whose name begins that way.
    if (c.expected.compare(0, refusalPrefix.size(), refusalPrefix) == 0) {
        EXPECT_FALSE(o.read) << c.what << ": read as " << describe(o.data);
        EXPECT_EQ(o.status, 1) << c.what << "\n" << o.message;
        const std::size_t colon = c.expected.find(':');
        const std::string where = "in: " + c.expected.substr(0, colon + 1);
        // The place must stand at the very start of the message, so a wrong line number fails even
        // if the words are right.
        EXPECT_EQ(o.message.compare(0, where.size(), where), 0) << c.what << "\n" << o.message;
        // The words may stand anywhere in the message, so a row can quote just its telling part.
        // Adding 2 skips the colon and the blank after it; an expected refusal needs both.
        EXPECT_NE(o.message.find(c.expected.substr(colon + 2)), std::string::npos) << c.what << "\n" << o.message;
    } else {
        ASSERT_TRUE(o.read) << c.what << "\n" << o.message;
        // From here on the input was read. The summary's counts are checked along with the data,
        // because a half-missing genotype looks like a fully missing one in describe.
        EXPECT_EQ(describe(o.data), c.expected) << c.what;
        EXPECT_EQ(o.summary.halfMissing, c.halfMissing) << c.what;
        EXPECT_EQ(o.summary.firstHalfMissingLine, c.halfMissingLine) << c.what;
    }
}

// The shared sample: two loci, two populations, one missing genotype (y at B) and one with the
// larger allele first (z at B, 0403). That last one shows as 2/1, so a reader that sorted the two
// alleles would be noticed.
const std::string kGenepop = "Title\nA\nB\nPop\nx , 0102 0303\ny , 0202 0000\nPop\nz , 0101 0403\n";
const std::string kGenepopData = "A:01,02 B:03,04 | y: x 1/2 1/1, y 2/2 - | z: z 1/1 2/1";

// The search goes on behind the inserted text. Turning "\n" into "\r\n" would otherwise find the
// same line feed again and never end. All occurrences are replaced, so `from` must be long enough
// to hit just the intended place.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

}  // namespace

// Layouts that are accepted come first, then refusals, then separators and empty populations.
TEST(GenepopReader, DataSetsAndRefusals) {
    const InputFormat g = InputFormat::genepop;
    const Case cases[] = {
        {"two populations named after their last individual", g, kGenepop, kGenepopData},
        {"CR LF line ends", g, replaced(kGenepop, "\n", "\r\n"), kGenepopData},
        {"lone CR line ends", g, replaced(kGenepop, "\n", "\r"), kGenepopData},
        {"trailing blank lines and a byte 26", g, kGenepop + "\n  \n\t\n\x1a" + "anything", kGenepopData},
        {"a blank title", g, "\n" + kGenepop.substr(6), kGenepopData},
        {"comma-separated locus names, Pop variants, loci that only look like Pop", g,
         "t\nHPOP2, Pop1,C\nD,\nPOP\na , 0101 0101 0101 0101\npop 2\nb , 0101 0101 0101 0101\nPop Borgou\n"
         "c , 0101 0101 0101 0101\n",
         "HPOP2:01 Pop1:01 C:01 D:01 | a: a 1/1 1/1 1/1 1/1 | b: b 1/1 1/1 1/1 1/1 | c: c 1/1 1/1 1/1 1/1"},
        {"tabs and genotypes continued on the next lines", g,
         "t\nA\nB\nC\nPop\nx ,\t0101\t0202\n  0303\ny ,\n0102\n0202 0304\n",
         "A:01,02 B:02 C:03,04 | y: x 1/1 1/1 1/1, y 1/2 1/1 1/2"},
        {"2-digit and 3-digit loci side by side, missing fits either", g,
         "t\nA\nB\nPop\nx , 0102 120124\ny , 000000 0000\nz , 0202 124124\n",
         "A:01,02 B:120,124 | z: x 1/2 1/2, y - -, z 2/2 2/2"},
        {"half-missing genotypes are missing and counted", g,
         "t\nA\nB\nPop\nx , 0100 102104\ny , 0101 000104\nz , 0101 104104\n",
         "A:01 B:102,104 | z: x - 1/2, y 1/1 -, z 1/1 2/2", 2, 5},
        {"blank names: a population is pop<N>", g, "t\nA\nPop\nx , 0101\nPop\n , 0101\n,0202\n",
         "A:01,02 | x: x 1/1 | pop2:  1/1,  2/2"},
        {"a locus without typed genotypes has no alleles", g, "t\nA\nB\nPop\nx , 0101 0000\n", "A:01 B: | x: x 1/1 -"},
        {"labels in ascending numeric order", g, "t\nA\nPop\nx , 150099\ny , 100101\n",
         "A:099,100,101,150 | y: x 4/1, y 2/3"},
        {"empty file", g, "", "line 1: the file is empty"},
        {"blanks only", g, " \n\t\n", "line 1: the file is empty"},
        {"only a title", g, "title\n", "line 2: the file ends after its title line"},
        {"no Pop line", g, "t\nA\nB\n", "line 3: without a Pop line"},
        {"Pop before any locus", g, "t\nPop\nx , 0101\n", "line 2: a Pop line before any locus name"},
        {"an individual before the first Pop", g, "t\nA\nx , 0101\n", "line 3: no Pop line stands before it"},
        {"a blank line inside the data", g, "t\nA\nPop\nx , 0101\n\ny , 0101\n",
         "line 5: a blank line inside the data"},
        {"a blank line among the loci", g, "t\nA\n\nB\nPop\nx , 0101 0101\n", "line 3: a blank line inside the data"},
        {"haploid genotype", g, "t\nA\nB\nPop\nx , 0101 02\n",
         "line 5: \"02\" at locus 2 (B) holds one allele; diploid genotypes are expected"},
        {"3-digit haploid genotype", g, "t\nA\nPop\nx , 102\n", "line 4: diploid genotypes are expected"},
        {"a locus changes its coding", g, "t\nA\nPop\nx , 0000\ny , 0102\nz , 101101\n",
         "line 6: has 3-digit alleles, but the locus has 2-digit alleles (line 5); a locus keeps one coding"},
        {"a half-missing genotype fixes the coding too", g, "t\nA\nPop\nx , 0100\ny , 101101\n",
         "line 5: a locus keeps one coding"},
        {"too few genotypes", g, "t\nA\nB\nPop\nx , 0101\ny , 0101 0101\n",
         "line 5: individual \"x\" has 1 genotype for 2 loci"},
        {"too few genotypes before a Pop line", g, "t\nA\nB\nPop\nx , 0101\nPop\ny , 0101 0101\n",
         "line 5: individual \"x\" has 1 genotype for 2 loci"},
        {"too few genotypes at the end", g, "t\nA\nB\nPop\nx , 0101 0101\ny ,\n",
         "line 6: individual \"y\" has 0 genotypes"},
        {"too many genotypes", g, "t\nA\nB\nPop\nx , 0101 0101 0101\n", "line 5: more genotypes than the 2 loci"},
        {"too many genotypes on a continuation line", g, "t\nA\nB\nPop\nx , 0101\n0101 0101\n",
         "line 6: more genotypes than the 2 loci for individual \"x\" (line 5)"},
        {"a line without a comma after a complete individual", g, "t\nA\nPop\nx , 0101\n0101\n",
         "line 5: a line without a comma that is not a Pop line"},
        {"a name that holds a comma, two commas", g, "t\nA\nPop\nSmith, J , 0101\n",
         "line 4: the name ends at the first comma, so a name that holds a comma must be changed"},
        {"a name that holds a comma, one comma", g, "t\nA\nB\nPop\nSmith, J 0101 0101\n",
         "line 5: \"J\" at locus 1 (A) is not a genotype"},
        {"the comma hint", g, "t\nA\nPop\nSmith, J 0101\n", "line 4: the name holds a comma"},
        {"a Pop line with a comma", g, "t\nA\nPop\nx , 0101\nPop, Borgou\ny , 0101\n",
         "line 5: \"Borgou\" at locus 1 (A) is not a genotype: a genotype is 4 digits (two 2-digit alleles, 0000 "
         "missing) or 6 digits (two 3-digit alleles, 000000 missing); a Pop line that starts a population holds no comma"},
        {"letters in a genotype", g, "t\nA\nB\nPop\nx , 0101 01a1\n",
         "line 5: \"01a1\" at locus 2 (B) is not a genotype"},
        {"a genotype of 5 digits", g, "t\nA\nPop\nx , 01011\n", "line 4: \"01011\" at locus 1 (A) is not a genotype"},
        // As Genepop reads them: separators whose first word begins with "pop", populations
        // without individuals kept in the count.
        {"Population, POPULATION 2 and pop_3 separators", g,
         "t\nA\nPopulation\nx , 0101\nPOPULATION 2\ny , 0102\npop_3\nz , 0202\n",
         "A:01,02 | x: x 1/1 | y: y 1/2 | z: z 2/2"},
        {"a locus named Pop1 on a line of its own is a separator", g, "t\nA\nPop1\nx , 0101\n", "A:01 | x: x 1/1"},
        {"a population without individuals in the middle and at the end", g,
         "t\nA\nPop\nx , 0101\nPop\nPop\ny , 0102\nPop\n", "A:01,02 | x: x 1/1 | pop2: | y: y 1/2 | pop4:"},
        {"a first population without individuals", g, "t\nA\nPop\nPop\nx , 0101\n", "A:01 | pop1: | x: x 1/1"},
    };
    // A failed row does not stop the loop, so one run shows all the rows that break.
    for (const Case& c : cases) expectCase(c);
}

TEST(GenepopReader, EmptyPopulationsAreNamedInTheSummary) {
    // The Pop lines are 3, 5, 6 and 8. Those on 5 and 8 have no individual after them, so they are
    // the second and fourth populations: the number in pop<N> counts the empty ones as well.
    Outcome o = readBytes("t\nA\nPop\nx , 0101\nPop\nPop\ny , 0102\nPop\n", InputFormat::genepop);
    ASSERT_TRUE(o.read) << o.message;
    // Declared as 1 digit, written with 2 per allele: 0102 is alleles 1 and 2.
    const Outcome widened = readBytes("1 1 9 1\nA\n1 0102\n1 0201\n", InputFormat::fstat);
    ASSERT_TRUE(widened.read) << widened.message;
    EXPECT_EQ(describe(widened.data), "A:01,02 | 1: 1/2, 2/1");
    // The first argument is put in front of the note and the second names the input. The line
    // given for a population is that of its Pop line, not of the line after it.
    EXPECT_EQ(inputNotes("x: ", "in", o.summary),
              "x: in: 2 populations have no individuals (a Pop line with none after it) and no data: pop2 (line 5), "
              "pop4 (line 8)\n");
}

// Puts a thousand loci on one comma-separated line and a thousand genotypes on each individual's
// line, to show that long lines are read whole and that the format is still recognised.
TEST(GenepopReader, ThousandLociOneLine) {
    std::string names, genotypes;
    for (int l = 0; l < 1000; ++l) {
        // The "L" is made a std::string because two string literals cannot be joined with +.
        names += (l > 0 ? "," : "") + std::string("L") + std::to_string(l);
        char text[8];
        // A blank and two 2-digit alleles, five characters and the ending zero, fit the 8 bytes.
        // Locus 0 gives " 0101" and locus 6 gives " 0702". The cycles of 7 and 5 differ, so
        // neighbouring loci have different alleles.
        std::snprintf(text, sizeof text, " %02d%02d", l % 7 + 1, l % 5 + 1);
        genotypes += text;
    }
    // Both individuals get the same genotypes, so a locus has no other alleles than the two built
    // for it. That makes the expected codes below easy to work out.
    Outcome o = readBytes("many loci\n" + names + "\nPop\na ," + genotypes + "\nb ," + genotypes + "\n",
                          InputFormat::automatic);
    ASSERT_TRUE(o.read) << o.message;
    EXPECT_EQ(o.summary.format, InputFormat::genepop);
    ASSERT_EQ(o.data.locusCount(), 1000);
    ASSERT_EQ(o.data.individualCount, 2);
    // Loci 0 and 1 have two equal alleles (1 and 1, 2 and 2); 6 and 999 have two different ones (7
    // and 2, 6 and 5). The last index also shows that nothing was lost at the end of the line.
    for (int l : {0, 1, 6, 999}) {
        const Locus& locus = o.data.loci[static_cast<std::size_t>(l)];
        EXPECT_EQ(locus.name, "L" + std::to_string(l));
        // Alleles l%7+1 and l%5+1: one code when they are equal, else the smaller is code 1.
        const int a = l % 7 + 1, b = l % 5 + 1;
        EXPECT_EQ(locus.alleleCount, a == b ? 1 : 2) << l;
        // Index 1 is the second individual, b, so its line is checked as well as the labels.
        const Genotype gt = o.data.column(l)[1];
        // At locus 6 the alleles are 7 and 2. Label 02 gets code 1 and 07 gets code 2, so the
        // genotype must be 2/1: codes follow the labels' order, not the order of appearance.
        EXPECT_EQ(gt.first, a == b ? 1 : a < b ? 1 : 2) << l;
        EXPECT_EQ(gt.second, a == b ? 1 : b < a ? 1 : 2) << l;
    }
}

// Covers the header numbers, the fixed count of locus names after them, and the individuals'
// lines, where leading zeros may have been dropped.
TEST(FstatReader, DataSetsAndRefusals) {
    const InputFormat f = InputFormat::fstat;
    const Case cases[] = {
        {"populations in the order of their numbers, leading zeros dropped", f,
         "2 3 12 2\nA\nB\nC\n2 0102 0303 1212\n1 101 0 0202\n1   0202\t303 0\n",
         "A:01,02 B:03 C:02,12 | 1: 1/1 - 1/1, 2/2 1/1 - | 2: 1/2 1/1 2/2"},
        {"3-digit alleles and a half-missing genotype", f, "1 1 200 3\nL\n1 091102\n1 102\n1 0\n",
         "L:091,102 | 1: 1/2, -, -", 1, 4},
        {"1-digit alleles, CR LF", f, "1 2 9 1\r\nA\r\nB\r\n1 12 33\r\n\r\n", "A:1,2 B:3 | 1: 1/2 1/1"},
        {"Genepop's conversion layout: ndig 2 declared, 6-digit genotypes", f,
         "2 2 125 2\nA\nB\n1 100100 080125\n2 000000 125125\n1 080080 0\n",
         "A:080,100 B:080,125 | 1: 2/2 1/2, 1/1 - | 2: - 2/2"},
        {"one genotype wider than the rest keeps line 1's coding", f, "1 2 125 2\nA\nB\n1 100100 0801\n",
         "line 4: the genotype 100100 at locus 1 (A) has more than 4 digits; line 1 declares alleles of 2 digits"},
        {"population numbers without individuals are left out", f, "3 1 9 1\nA\n3 11\n1 22\n",
         "A:1,2 | 1: 2/2 | 3: 1/1"},
        {"empty file", f, "", "line 1: the file is empty"},
        {"three numbers on line 1", f, "2 3 12\nA\n", "line 1: an FSTAT file begins with a line of four numbers"},
        {"a word on line 1", f, "2 3 12 x\nA\n", "line 1: an FSTAT file begins with a line of four numbers"},
        {"4-digit alleles", f, "1 1 9 4\nA\n1 11\n", "line 1: alleles of 4 digits"},
        {"0 loci", f, "1 0 9 1\n1\n", "line 1: 0 loci"},
        {"the file ends among the locus names", f, "1 3 9 1\nA\nB\n",
         "line 4: the file ends after 2 of the 3 locus names"},
        {"locus names on one line", f, "1 2 9 1\nA B\n1 11 22\n",
         "line 3: this looks like an individual's line, but the name of locus 2 of 2 belongs here"},
        {"a blank locus name", f, "1 2 9 1\nA\n\n1 11 22\n", "line 3: a blank line where the name of locus 2 belongs"},
        {"no individuals", f, "1 1 9 1\nA\n", "line 3: no individual follows the locus names"},
        {"an allele above nu", f, "1 1 5 2\nA\n1 0106\n",
         "line 3: the genotype 0106 at locus 1 (A) holds the allele 6, above the largest allele number 5"},
        {"a population number out of range", f, "2 1 9 1\nA\n3 11\n",
         "line 3: \"3\" is not a population number from 1 to 2"},
        {"population number 0", f, "2 1 9 1\nA\n0 11\n", "line 3: \"0\" is not a population number"},
        {"too few values", f, "1 2 9 1\nA\nB\n1 11\n",
         "line 4: 2 values, fewer than the population number and the 2 genotypes "
         "(one per locus) of an individual's line; line 3 was taken as the name of locus 2 (\"B\"): if it is"},
        {"too few values further on", f, "1 2 9 1\nA\nB\n1 11 22\n1 11\n",
         "line 5: 2 values, fewer than the population number and the 2 genotypes (one per locus) of an individual's line\n"},
        {"nl larger than the locus names", f, "1 3 9 1\nA\nB\n1 11 22\n1 12 21\n",
         "line 5: 3 values, fewer than the population number and the 3 genotypes (one per locus) of an individual's "
         "line; line 4 was taken as the name of locus 3 (\"1 11 22\"): if it is an individual's line, line 1 declares "
         "more loci than the file has, so check nl on line 1 (3)"},
        {"too many values", f, "1 2 9 1\nA\nB\n1 11 22 33\n",
         "line 4: more values than the population number and the 2 genotypes"},
        {"too many digits", f, "1 1 9 1\nA\n1 123\n", "line 3: the genotype 123 at locus 1 (A) has more than 2 digits"},
        {"a word for a genotype", f, "1 1 9 1\nA\n1 1x\n", "line 3: \"1x\" at locus 1 (A) is not a genotype"},
        {"a blank line inside the data", f, "1 1 9 1\nA\n1 11\n\n1 22\n", "line 4: a blank line inside the data"},
    };
    for (const Case& c : cases) expectCase(c);
    // Nine populations are declared and just number 4 has an individual, which leaves eight
    // without.
    Outcome o = readBytes("9 1 9 1\nA\n4 11\n", f);
    ASSERT_TRUE(o.read) << o.message;
    EXPECT_EQ(o.summary.emptyPopulations, 8);
    // The count is complete, but the list stops after five numbers; 7, 8 and 9 are missing from
    // it.
    EXPECT_EQ(o.summary.emptyPopulationList, "1, 2, 3, 5, 6");
    EXPECT_EQ(readBytes("1 1 125 2\nA\n1 100100\n", InputFormat::fstat).summary.notes,
              std::vector<std::string>{"line 1 declares alleles of 2 digits, but every genotype has 6 digits (as "
                                       "Genepop's conversion to FSTAT writes them): read as alleles of 3 digits"});
    // `o` is still the file with nine populations. The closing ", ..." stands for the numbers that
    // the list of five leaves out.
    EXPECT_EQ(inputNotes("x: ", "in", o.summary),
              "x: in: 8 population numbers have no individuals and are left out: 1, 2, 3, 5, 6, ...\n");
}

// Checks which format is chosen from the content when none is given, that a given format is kept
// to, and how the ldsub format deals with headers and records that stop short.
TEST(InputFormat, ToldByContentOrGiven) {
    // The layout is: the counts of populations and loci; a name and a sample size for each
    // population; a name and a number of alleles for each locus; then two values per locus for
    // each individual. Here "1 2 1 3" is 1/2 at A and 1/3 at B.
    const std::string own = "2 2\nP1\n1\nP2\n1\nA    2\nB    3\n1 2 1 3\n2 2 2 2\n";
    // The locus name keeps its padding: "A" and four blanks, the five characters before the number
    // of alleles. That is why the blanks stand before the colon.
    const std::string ownData = "A    :1,2 B    :1,2,3 | P1: 1/2 1/3 | P2: 2/2 2/2";
    // The byte order mark is a literal of its own because the "1" after it would be read as a
    // further digit of the \xBF escape. An empty expected text marks the one row that is not
    // compared through describe; the loop below checks its format and number of populations.
    const Case cases[] = {
        {"the program's own format", InputFormat::automatic, own, ownData},
        {"the own format with words after the counts", InputFormat::automatic,
         "2 2 pops and loci\nP1\n1\nP2\n1\nA    2\nB    3\n1 2 1 3\n2 2 2 2\n", ownData},
        {"FSTAT", InputFormat::automatic, "1 2 9 1\nA\nB\n1 12 33\n", "A:1,2 B:3 | 1: 1/2 1/1"},
        {"FSTAT after a byte order mark", InputFormat::automatic,
         "\xEF\xBB\xBF"
         "1 2 9 1\nA\nB\n1 12 33\n",
         "A:1,2 B:3 | 1: 1/2 1/1"},
        {"a Genepop title of two numbers and words", InputFormat::automatic,
         "12 34 microsatellites\nA\nPop\nx , 0101\n", "A:01 | x: x 1/1"},
        {"a Genepop title of four numbers with a locus line after", InputFormat::genepop, "1 2 3 4\nA\nPop\nx , 0101\n",
         "A:01 | x: x 1/1"},
        {"the own format with words after the sample size and the number of alleles", InputFormat::automatic,
         "2 2\nP1\n1 individual\nP2\n1\nA    2 alleles\nB    3\n1 2 1 3\n2 2 2 2\n", ownData},
        {"a Genepop title of exactly two numbers", InputFormat::automatic,
         "1 2\nL1\nL2\nPop\na, 0101 0102\nb, 0102 0202\n", "L1:01,02 L2:01,02 | b: a 1/1 1/2, b 1/2 2/2"},
        {"a broken own-format header is refused as Genepop, with a hint", InputFormat::automatic,
         "2 2\nP1\n1\nP2\n\n1\nA    2\nB    2\n",
         "line 5: a blank line inside the data; remove it (blank lines may only end the file) (if this is a file in "
         "the program's own format, its header does not fit the counts on line 1; read it with --from ldsub to see where)"},
        {"a broken own-format header read as the own format", InputFormat::ldsub,
         "2 2\nP1\n1\nP2\n\n1\nA    2\nB    2\n", "line 5: the sample size of population 2 is missing from this line"},
        {"a locus line without its count, read as Genepop, with a hint", InputFormat::automatic,
         "1 2\nP\n1\nA    2\nB\n1 1 1 1\n",
         "line 6: the file ends without a Pop line; the locus names are followed by \"Pop\" and the first population's "
         "individuals (if this is a file in the program's own format"},
        {"three numbers on line 1, read as Genepop, with a hint", InputFormat::automatic,
         "2 3 12\nA\nB\nC\n1 11 11 11\n",
         "line 5: the file ends without a Pop line; the locus names are followed by \"Pop\" and the first population's "
         "individuals (if this is a file in the program's own format, its header does not fit the counts on line 1; read "
         "it with --from ldsub to see where; if it is an FSTAT file, its line 1 holds 3 numbers where FSTAT has four "
         "(np nl nu ndig); read it with --from fstat to see where)"},
        {"five numbers on line 1, read as Genepop, with a hint", InputFormat::automatic, "1 1 9 1 7\nA\n1 11\n",
         "line 3: its line 1 holds 5 numbers where FSTAT has four (np nl nu ndig); read it with --from fstat to see where)"},
        {"the own format without the interactive limits", InputFormat::automatic,
         "41 1\n" +
             [] {
                 // Built by a lambda called on the spot, since 41 populations would be tedious to
                 // write out. The parts must follow the order of the format: populations, the
                 // locus, then the records.
                 std::string s;
                 for (int p = 0; p < 41; ++p) s += "P\n1\n";
                 s += "A    1\n";
                 // One individual per population, matching the sample size 1 above. A record fewer
                 // would be refused as a file that ends too early.
                 for (int p = 0; p < 41; ++p) s += "1 1\n";
                 return s;
             }(),
         ""},
        {"an own-format file that ends inside its header", InputFormat::ldsub, "2000000000 1\nP\n1\n",
         "line 5: the file ends before the sample size of population 2"},
        // The command-line modes read without the interactive limits: a file whose records stop
        // short is refused where it ends, not read as missing genotypes.
        {"own format: the records end before a population's last individual", InputFormat::automatic,
         "1 2\nx\n2\nL1   2\nL2   2\n1 1 1 2\n",
         "line 6: the file ends after 1 of the 2 individuals declared for population x (line 3); add the missing "
         "records or correct the sample size"},
        {"own format: a later population without its records", InputFormat::ldsub, "2 1\nP\n1\nQ\n3\nA    2\n1 2\n\n\n",
         "line 7: the file ends after 0 of the 3 individuals declared for population Q (line 5)"},
        {"own format: a blank population name", InputFormat::ldsub, "1 1\n  \n2\nA    2\n1 2\n",
         "line 5: the file ends after 1 of the 2 individuals declared for population 1 (line 3)"},
        {"own format: a record cut short at the end of the file", InputFormat::ldsub,
         "1 2\nx\n2\nL1   2\nL2   2\n1 1 1 2\n2 1\n",
         "line 7: the file ends inside individual 2 of population x (line 3), after 2 of its 4 values"},
        {"own format: a record cut short, continued on a line of its own", InputFormat::ldsub,
         "1 2\nx\n1\nL1   2\nL2   2\n1 1\n1",
         "line 7: the file ends inside individual 1 of population x (line 3), after 3 of its 4 values"},
        {"Genepop given as FSTAT", InputFormat::fstat, kGenepop,
         "line 1: an FSTAT file begins with a line of four numbers"},
        {"FSTAT given as Genepop", InputFormat::genepop, "1 1 9 1\nA\n1 11\n",
         "line 3: the file ends without a Pop line"},
    };
    for (const Case& c : cases) {
        // The row with 41 populations: checking the recognised format and the count replaces a
        // very long expected string.
        if (c.expected.empty()) {
            Outcome o = readBytes(c.input, c.format);
            ASSERT_TRUE(o.read) << c.what << "\n" << o.message;
            EXPECT_EQ(o.summary.format, InputFormat::ldsub);
            EXPECT_EQ(o.data.popCount(), 41);
            continue;
        }
        expectCase(c);
    }
    // The format in the summary is the one that was recognised, not the `automatic` that was asked
    // for.
    EXPECT_EQ(readBytes(own, InputFormat::automatic).summary.format, InputFormat::ldsub);
    // A file given as Genepop is refused as one, without a hint at other formats.
    Outcome given = readBytes("1 2\nA\nB\n", InputFormat::genepop);
    EXPECT_EQ(given.status, 1);
    EXPECT_EQ(given.message.find("--from"), std::string::npos) << given.message;
    EXPECT_EQ(readBytes(kGenepop, InputFormat::automatic).summary.format, InputFormat::genepop);
    // The own format's invalid number keeps its run-time error.
    Outcome word = readBytes("1 1\nP\n1\nA    2\n1 x\n", InputFormat::ldsub);
    EXPECT_EQ(word.status, 106);
    EXPECT_NE(word.message.find("in, line 5: \"x\""), std::string::npos) << word.message;
}

// Goes through readInputFile, not readInputBytes, because the failures checked here come from
// opening and reading a path.
TEST(InputFormat, FilesThatCannotBeRead) {
    const std::string dir = makeTempDir();
    struct {
        std::string path;
        // The exit status tells the failures apart: 2 for a file that is not there, 3 for a path
        // through a directory that is not there, 5 for a directory given as the file.
        int status;
    } cases[] = {{dir + "/none.gen", 2}, {dir + "/no/such/dir/x.gen", 3}, {dir, 5}};
    for (const auto& c : cases) {
        std::fflush(stderr);
        int saved = ::dup(2);
        // The messages are not checked here, so they go to /dev/null and do not clutter the test
        // output.
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::close(devnull);
        // Set anew for each path, so a read that unexpectedly succeeds leaves 0 and fails the
        // comparison.
        int status = 0;
        try {
            readInputFile(c.path, InputFormat::automatic, nullptr);
        } catch (const RunFailure& e) {
            status = reportFailure(e, "");
        }
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_EQ(status, c.status) << c.path;
    }
    // Written after the loop, with the same content as the in-memory tests use, to show that
    // reading from disk gives the same data set.
    writeFileBytes(dir + "/in.gen", kGenepop);
    InputSummary s;
    EXPECT_EQ(describe(readInputFile(dir + "/in.gen", InputFormat::automatic, &s)), kGenepopData);
}

namespace {

// A case of the readers that take options and maps: the maps' texts are written to files.
struct ReaderCase {
    const char* what;
    InputFormat format;
    std::string input;
    // A refusal is marked with "!" and not with "line N", because many of these messages name a
    // map file, a sample or the whole input rather than a line of it.
    std::string expected;       // the data set (describe), or "!" and a part of the refusal
    std::string popmap = {};    // the text of --popmap (empty: none)
    std::string locusMap = {};  // the text of --locus-map (empty: none)
    // The paths of the two maps are not given here: expectReaderCase fills them in when a row has
    // the text of a map.
    ReadOptions options = {};
    std::vector<std::string> notes = {};  // the summary's notes, each up to its first "map "
};

// Takes its own copy of the row because it writes the map paths into the options; the tables
// themselves are const.
void expectReaderCase(ReaderCase c) {
    // Shared by all rows, so the map files are overwritten from row to row. A row without a map
    // leaves the path unset and never sees the file of an earlier row.
    static const std::string dir = makeTempDir();
    if (!c.popmap.empty()) {
        c.options.populationMap = dir + "/pop.tsv";
        writeFileBytes(c.options.populationMap, c.popmap);
    }
    if (!c.locusMap.empty()) {
        c.options.locusMap = dir + "/loci.tsv";
        writeFileBytes(c.options.locusMap, c.locusMap);
    }
    Outcome o = readBytes(c.input, c.format, c.options);
    // Data set texts begin with a locus name, so no row that should be read may have a first locus
    // beginning with "!".
    if (c.expected[0] == '!') {
        EXPECT_FALSE(o.read) << c.what << ": read as " << describe(o.data);
        EXPECT_EQ(o.status, 1) << c.what << "\n" << o.message;
        EXPECT_NE(o.message.find(c.expected.substr(1)), std::string::npos) << c.what << "\n" << o.message;
        // Notes are not compared for a refusal, so those rows leave them out.
        return;
    }
    ASSERT_TRUE(o.read) << c.what << "\n" << o.message;
    EXPECT_EQ(describe(o.data), c.expected) << c.what;
    std::vector<std::string> notes;
    // Cuts a note where the path of a map file begins, because the directory has a different name
    // in each run. A note without the path is kept whole: find then gives npos, and substr takes
    // everything.
    for (std::string n : o.summary.notes) notes.push_back(n.substr(0, n.find(dir)));
    // Compares number, order and wording, so a row without notes also states that the read gave
    // none.
    EXPECT_EQ(notes, c.notes) << c.what;
}

const std::string kVcfHeader =
    "##fileformat=VCFv4.2\n##FILTER=<ID=q10,Description=\"low\">\n##contig=<ID=1>\n##contig=<ID=2>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
const std::string kVcfColumns = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\n";
// Records at lines 7, 8 and 9.
const std::string kVcf = kVcfHeader + kVcfColumns +
                         "1\t100\tS1\tACAC\tACACAC,AGAG\t.\tPASS\t.\tGT\t0/1\t1|2\t./.\t2/2\n"
                         "1\t250\t.\tAT\tATAT\t.\t.\t.\tGT\t0/1\t1/1\t./1\t0/0\n"
                         "2\t300\tS3\tA\tT\t.\tq10\t.\tGT\t0/1\t1/1\t0/1\t.\n";
// Names X before Y, which is the order of the populations in the result. Sample c stands before b
// here, but within a population the individuals keep the order of the data. Leaving out d brings
// up the note on individuals that are not in the map.
const std::string kVcfMap = "sample\tpopulation\na\tX\nc\tY\nb\tX\n";  // d left out

std::string vcfWith(const std::string& record) { return kVcfHeader + kVcfColumns + record; }

// The bytes of `text` as a BGZF stream, as bgzip writes it.
std::string bgzipped(const std::string& text) {
    // The process number keeps test programs that run side by side from writing the same file.
    const std::string path = ::testing::TempDir() + "ldsub-bgzf-" + std::to_string(getpid());
    BGZF* z = bgzf_open(path.c_str(), "w");
    // The checks here are EXPECT, not ASSERT, because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_NE(z, nullptr);
    EXPECT_EQ(bgzf_write(z, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing writes out the data still held back and the end marker of the stream, so it has to
    // come before the file is read again.
    EXPECT_EQ(bgzf_close(z), 0);
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        // fread may return fewer bytes than asked for; just the `n` bytes received are added, and
        // 0 ends the loop.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

// A BCF stream's magic and the length of header text it claims, then a few bytes.
std::string bcfClaiming(uint32_t length) {
    // The magic is the three letters and two version bytes. The length is given so that the bytes
    // are counted, not taken up to a zero.
    std::string bytes("BCF\2\2", 5);
    // BCF stores the length with its lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00,
    // while 218103808 is 0x0D000000 and becomes 00 00 00 0D.
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((length >> (8 * k)) & 0xFF);
    // Three bytes of text follow, far fewer than either length used in the tests claims.
    return bytes + "##f";
}

}  // namespace

// Covers how alleles are named (by length or by sequence), which records and calls are left out
// and noted, and which files are refused.
TEST(VcfReader, DataSetsNotesAndRefusals) {
    const InputFormat v = InputFormat::automatic;
    ReadOptions sequence, all;
    sequence.vcfSequence = true;
    all.allRecords = true;
    // A record up to and including the tab after FORMAT; a row adds the calls of the four samples
    // and the line end.
    const std::string one = "1\t100\tS1\tA\tT\t.\t.\t.\tGT\t";
    // In S1, REF ACAC and ALT AGAG have 4 bases and ACACAC has 6. By length, b's call 1|2 is 6 and
    // 4, hence 2/1. By sequence the labels are ACAC, AGAG, ACACAC, so the same call is 3/2. A
    // record without an ID is named after its place, as in 1:250, and "./1" counts as missing and
    // is noted.
    const ReaderCase cases[] = {
        {"alleles by length, equal lengths merged, FILTER q10 skipped, populations from the map",
         v,
         kVcf,
         "S1@1:100:4,6 1:250@1:250:2,4 | X: a 1/2 1/2, b 2/1 2/2 | Y: c - -",
         kVcfMap,
         "",
         {},
         {"1 record whose FILTER is neither PASS nor '.' is skipped (--all-records reads them)",
          "1 allele of a length that another allele of the record has is merged with it (--vcf-alleles sequence "
          "keeps them apart)",
          "1 call with one allele missing (the first at line 8, record 2 (1:250), sample \"c\") is counted as missing",
          "1 individual is not in the population map "}},
        {"alleles by sequence: by length, then text",
         v,
         kVcf,
         "S1@1:100:ACAC,AGAG,ACACAC 1:250@1:250:AT,ATAT | X: a 1/3 1/2, b 3/2 2/2 | Y: c - -",
         kVcfMap,
         "",
         sequence,
         {"1 record whose FILTER is neither PASS nor '.' is skipped (--all-records reads them)",
          "1 call with one allele missing (the first at line 8, record 2 (1:250), sample \"c\") is counted as missing",
          "1 individual is not in the population map "}},
        {"alleles that no genotype holds get no code",
         v,
         vcfWith("1\t100\tS1\tA\tT,G,C\t.\t.\t.\tGT\t0/0\t0/3\t./.\t3/3\n"),
         "S1@1:100:A,C | X: a 1/1, b 1/2 | Y: c -",
         kVcfMap,
         "",
         sequence,
         {"1 individual is not in the population map "}},
        {"--all-records: A and T are one length",
         v,
         kVcf,
         "S1@1:100:4,6 1:250@1:250:2,4 S3@2:300:1 | X: a 1/2 1/2 1/1, b 2/1 2/2 1/1 | Y: c - - 1/1",
         kVcfMap,
         "",
         all,
         {"2 alleles of a length that another allele of the record has are merged with it (--vcf-alleles sequence "
          "keeps them apart)",
          "1 call with one allele missing (the first at line 8, record 2 (1:250), sample \"c\") is counted as missing",
          "1 individual is not in the population map "}},
        {"a locus map replaces CHROM and POS",
         v,
         kVcf,
         "S1@7:1.5:4,6 1:250:2,4 | X: a 1/2 1/2, b 2/1 2/2 | Y: c - -",
         kVcfMap,
         "S1\t7\t1.5\n",
         {},
         {"1 record whose FILTER is neither PASS nor '.' is skipped (--all-records reads them)",
          "1 allele of a length that another allele of the record has is merged with it (--vcf-alleles sequence "
          "keeps them apart)",
          "1 call with one allele missing (the first at line 8, record 2 (1:250), sample \"c\") is counted as missing",
          "1 individual is not in the population map ", "1 locus is not in the locus map "}},
        {"a lone . is a missing call",
         v,
         vcfWith(one + "0/1\t.\t1/1\t0|0\n"),
         "S1@1:100:1 | X: a 1/1, b - | Y: c 1/1",
         kVcfMap,
         "",
         {},
         {"1 allele of a length that another allele of the record has is merged with it (--vcf-alleles sequence "
          "keeps them apart)",
          "1 individual is not in the population map "}},
        {"without --popmap", v, kVcf, "!in: a VCF file has no populations; give them with --popmap FILE"},
        {"a BCF file cut after its magic is still read as one", v, std::string("BCF\2", 4),
         "!in: a VCF file has no populations; give them with --popmap FILE"},
        // htslib would allocate the header a BCF file claims before reading it.
        {"a BCF header claiming more than the file holds", v, bcfClaiming(218103808),
         "!in: the BCF header claims 218103808 bytes of text, more than the file holds", kVcfMap},
        {"the same compressed", v, bgzipped(bcfClaiming(218103808)),
         "!in: the BCF header claims 218103808 bytes of text, more than the file holds", kVcfMap},
        {"a compressed claim a header could take is left to htslib", v, bgzipped(bcfClaiming(1000)),
         "!in: the VCF header cannot be read", kVcfMap},
        {"a haploid call", v, vcfWith(one + "0/1\t1\t1/1\t0/0\n"),
         "!in: line 7, record 1 (S1), sample \"b\": a haploid call; diploid genotypes (GT of two alleles) are read",
         kVcfMap},
        {"a triploid call", v, vcfWith(one + "0/1\t0/1/1\t1/1\t0/0\n"),
         "!in: line 7, record 1 (S1), sample \"b\": a call of more than two alleles", kVcfMap},
        {"a symbolic allele by length", v, vcfWith("1\t100\tS1\tA\t<DEL>\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\n"),
         "!sample \"a\": the allele \"<DEL>\" has no length in bases; read such records with --vcf-alleles sequence",
         kVcfMap},
        {"no GT in the header", v,
         "##fileformat=VCFv4.2\n##contig=<ID=1>\n" + kVcfColumns + one + "0/1\t0/1\t1/1\t0/0\n",
         "!in: the VCF header declares no GT", kVcfMap},
        {"no samples", v,
         "##fileformat=VCFv4.2\n##contig=<ID=1>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n1\t5\t.\tA\tT\t.\t.\t.\n",
         "!in: the VCF file has no samples", kVcfMap},
        {"a sample named NA", v,
         kVcfHeader + "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tNA\n" + one + "0/1\n",
         "!in: sample 1 \"NA\" has a name that R and pandas read as a missing value", "NA\tX\n"},
        {"every record filtered", v, vcfWith("1\t100\tS1\tA\tT\t.\tq10\t.\tGT\t0/1\t0/1\t1/1\t0/0\n"),
         "!in: every record's FILTER is neither PASS nor '.'; read them with --all-records", kVcfMap},
        {"a broken record", v, vcfWith(one + "0/1\t0/1\t1/1\t0/0\n" + one + "0/1\n"),
         "!in: line 8, record 2: htslib cannot read this record", kVcfMap},
        {"a VCF given as Genepop", InputFormat::genepop, kVcf, "!(it looks like a VCF file; read it with --from vcf)"},
        {"Genepop given as VCF", inputFormatOf("vcf"), "t\nA\nPop\nx , 0101\n", "!in: this is not a VCF file"},
    };
    // The rows run through the same two map files, one after the other.
    for (const ReaderCase& c : cases) expectReaderCase(c);
    // Breakends and the spanning deletion have no length in bases either, whichever side the mate is on.
    for (const char* alt : {"G]2:300]", "]2:300]G", "G[2:300[", "[2:300[G", "*"})
        expectReaderCase({"an allele without a length", v,
                          vcfWith("1\t100\tS1\tG\t" + std::string(alt) + "\t.\t.\t.\tGT\t0/1\t0/0\t0/0\t0/0\n"),
                          "!sample \"a\": the allele \"" + std::string(alt) + "\" has no length in bases", kVcfMap});
}

// A population map regroups the individuals and a locus map gives the loci their places; both are
// tested on the small Genepop sample and refused with the line of the map at fault.
TEST(PopulationAndLocusMaps, RegroupPlaceAndRefuse) {
    const InputFormat g = InputFormat::genepop;
    // In the first row the map names z, x, y with P, Q, P: P comes first because it is named
    // first, yet y stands before z in it, as in the data. A position is kept as written, so 12.5e1
    // does not become 125. "is not in in" is no slip: the second "in" is the name of the input.
    const ReaderCase cases[] = {
        {"Genepop regrouped: populations in the map's order, individuals in the data's", g, kGenepop,
         "A:01,02 B:03,04 | P: y 2/2 -, z 1/1 2/1 | Q: x 1/2 1/1", "z\tP\nx\tQ\ny\tP\n"},
        {"a locus map with a header; B not named",
         g,
         kGenepop,
         "A@2:12.5e1:01,02 B:03,04 | y: x 1/2 1/1, y 2/2 - | z: z 1/1 2/1",
         "",
         "locus\tchromosome\tposition\nA\t2\t12.5e1\r\n",
         {},
         {"1 locus is not in the locus map "}},
        {"map: no tab", g, kGenepop, "!pop.tsv: line 1: no tab; a population map has lines of", "x P\n"},
        {"map: three fields", g, kGenepop, "!pop.tsv: line 1: more than two fields", "x\tP\tQ\n"},
        {"map: a sample twice", g, kGenepop,
         "!pop.tsv: line 3: sample \"x\" is named a second time (first on line 2); a sample belongs to one population",
         "sample\tpopulation\nx\tP\nx\tQ\n"},
        {"map: an empty population", g, kGenepop, "!pop.tsv: line 1: an empty population name for sample \"x\"",
         "x\t \n"},
        {"map: a sample not in the data", g, kGenepop,
         "!pop.tsv: line 2: sample \"w\" is not in in; remove the line or correct the name", "x\tP\nw\tP\n"},
        {"map: repeated individual names", g, "t\nA\nPop\nx , 0101\nx , 0102\n",
         "!in: the individual name \"x\" stands more than once, so --popmap cannot tell them apart", "x\tP\n"},
        {"map: a format without individual names", InputFormat::fstat, "1 1 9 1\nA\n1 11\n",
         "!in: the file names no individuals, so --popmap", "x\tP\n"},
        {"locus map: not a number", g, kGenepop,
         "!loci.tsv: line 1: the position \"12 kb\" of locus \"A\" is not a number", "", "A\t1\t12 kb\n"},
        {"locus map: two fields", g, kGenepop, "!loci.tsv: line 1: 2 fields; a locus map has lines of", "", "A\t1\n"},
        {"locus map: an empty locus name", g, kGenepop, "!loci.tsv: line 2: an empty locus name", "",
         "A\t1\t5\n \t1\t6\n"},
        {"locus map: a locus twice", g, kGenepop, "!loci.tsv: line 2: locus \"A\" is named a second time", "",
         "A\t1\t5\nA\t1\t6\n"},
        {"locus map: a locus not in the data", g, kGenepop, "!loci.tsv: line 1: locus \"C\" is not a locus of the data",
         "", "C\t1\t5\n"},
    };
    for (const ReaderCase& c : cases) expectReaderCase(c);
    // A spreadsheet's decimal comma, units, a cut exponent: none is read as the number it begins with.
    for (const char* position : {"2,5", "2.5x3", "1e", "1e+", ".", "-", "1.5.2", "e5", "0x10", "inf"})
        expectReaderCase(
            {"locus map: a position that is not a number", g, kGenepop,
             "!loci.tsv: line 1: the position \"" + std::string(position) + "\" of locus \"A\" is not a number", "",
             "A\t1\t" + std::string(position) + "\n"});
}

// This layout says little about itself, so the rows test what is worked out from the items and
// labels, and the options that settle what cannot be worked out.
TEST(StructureReader, LayoutsDataSetsAndRefusals) {
    const InputFormat a = InputFormat::automatic, s = inputFormatOf("structure");
    ReadOptions oneRow, twoRows, oneColumn;
    // One row per individual, with two columns for each locus. Given this, equal labels on
    // consecutive rows are separate individuals.
    oneRow.structureRows = 1;
    // Two rows per individual, one allele of each locus in each row; the two rows must then carry
    // the same label.
    twoRows.structureRows = 2;
    // One extra column between the population and the alleles. Without locus names the number of
    // extra columns has to be given: "i1 1 5 120 124" is then one locus with 120 and 124, and the
    // 5 is skipped.
    oneColumn.structureColumns = 1;
    const ReaderCase cases[] = {
        {"one row, locus names, -9 missing, populations by number", a,
         "A B\nind1 2 120 124 -9 -9\nind2 1 120 120 130 132\nind3 2 124 124 130 -9\n",
         "A:120,124 B:130,132 | 1: ind2 1/1 1/2 | 2: ind1 1/2 -, ind3 2/2 -"},
        {"two rows told by the repeated labels, no names", a, "i1 1 120 -9\ni1 1 124 -9\ni2 2 120 130\ni2 2 120 132\n",
         "L1:120,124 L2:130,132 | 1: i1 1/2 - | 2: i2 1/1 1/2"},
        {"a column that is not a whole number", s, "A B\ni1 1 0.5 x7 120 124 130 132\ni2 1 0.1 x8 -9 -9 130 130\n",
         "!line 2: an item that is not a whole number after the label"},
        {"extra columns told by the locus names", a, "A B\ni1 1 5 7 120 124 130 132\ni2 1 5 8 -9 -9 130 130\n",
         "A:120,124 B:130,132 | 1: i1 1/2 1/2, i2 - 1/1"},
        {"--structure-columns 1", s, "i1 1 5 120 124\ni2 1 5 -9 124\n", "L1:120,124 | 1: i1 1/2, i2 -", "", "",
         oneColumn},
        {"--structure-rows 1 where labels repeat", s, "x 1 120 124\nx 1 120 -9\nx 1 124 124\n",
         "L1:120,124 | 1: x 1/2, x -, x 2/2", "", "", oneRow},
        {"the rows cannot be told (a refusal of the whole file, naming no line)", s,
         "x 1 120 124\nx 1 120 -9\nx 1 124 124\n",
         "!in: some consecutive rows share a label and others do not, so the rows per individual cannot be told; give "
         "them with --structure-rows 1 or --structure-rows 2"},
        {"an odd number of allele columns", a, "a 1 120 124 -9\nb 1 120 124 -9\n",
         "!line 1: 3 allele columns, an odd number for one row per individual (two columns per locus); give the extra "
         "columns with --structure-columns N or the layout with --structure-rows 2"},
        {"two rows of different labels", s, "a 1 120\nb 1 124\n",
         "!line 2: the label \"b\" differs from \"a\" on line 1", "", "", twoRows},
        {"a negative allele", a, "a 1 120 -5\nb 1 -9 -9\n", "!line 1: the allele -5 at locus 1 (L1)"},
        {"rows of unequal length", s, "a 1 120 124\nb 1 120\n", "!line 2: 3 items, where line 1 has 4"},
        {"locus names that do not fit", a, "A B C\na 1 120 124 -9 -9\n",
         "!line 2: 6 items, too few for the label, the population and 3 loci (line 1)"},
    };
    for (const ReaderCase& c : cases) expectReaderCase(c);
}

// Checks the profile settings that decide whether a file can be read, then the sample blocks, in
// which an individual takes two lines.
TEST(ArlequinReader, SamplesAndRefusals) {
    const InputFormat a = InputFormat::automatic;
    const std::string profile =
        "[Profile]\n  Title=\"t\"\n  NbSamples=2\n  GenotypicData=1\n  DataType=MICROSAT\n  MissingData='?'\n";
    const std::string samples =
        "[Data]\n[[Samples]]\n  SampleName=\"North\"\n  SampleSize=2\n  SampleData= {\n"
        "i1 1 120 ? # a comment\n   124 130\ni2 1 124 132\n   124 130\n}\n"
        "  SampleName=\"South\"\n  SampleSize=1\n  SampleData={ i3 1 96 132\n 120 132\n}\n";
    // The refusals are made by changing one place of the good file. "   124 130\n}" includes the
    // brace so that just the second line of i2 is removed; i1 has the same alleles, but no brace
    // after them. The labels of L1 are sorted as numbers: 96 comes before 120, which a comparison
    // of the texts would turn round.
    const ReaderCase cases[] = {
        {"two samples, a half-missing genotype, numeric order of the labels", a, profile + samples,
         "L1:96,120,124 L2:130,132 | North: i1 2/3 -, i2 3/3 2/1 | South: i3 1/2 2/2"},
        {"STANDARD data, tab separated", a,
         "[Profile]\nGenotypicData=1\nDataType=STANDARD\nLocusSeparator=TAB\n[Data]\n[[Samples]]\nSampleName=\"P\"\n"
         "SampleSize=1\nSampleData={\ni1 1 B\tA\n C\tA\n}\n",
         "L1:B,C L2:A | P: i1 1/2 1/1"},
        {"haplotypic data", a, replaced(profile, "GenotypicData=1", "GenotypicData=0") + samples,
         "!in: line 4: haplotypic data (GenotypicData=0); only genotypic data of diploid individuals"},
        {"DNA sequences", a, replaced(profile, "MICROSAT", "DNA") + samples,
         "!in: line 5: DataType=DNA; MICROSAT and STANDARD data are read"},
        {"a frequency of 2", a, profile + replaced(samples, "i2 1 124", "i2 2 124"),
         "!in: line 14: the frequency \"2\" of individual \"i2\"; each individual of genotypic data stands once"},
        {"a sample size that does not match", a, profile + replaced(samples, "SampleSize=1", "SampleSize=1000000000"),
         "!in: line 18: sample \"South\" declares SampleSize=1000000000 but holds 1 individuals"},
        {"an individual with one line", a, profile + replaced(samples, "   124 130\n}", "}"),
         "!in: line 15: individual \"i2\" has one line"},
        {"unequal allele counts", a, profile + replaced(samples, "i2 1 124 132", "i2 1 124"),
         "!in: line 14: 1 alleles, where the first individual has 2"},
    };
    for (const ReaderCase& c : cases) expectReaderCase(c);
    // Half-missing genotypes are counted, and the first is named by its individual's line (line 12 of
    // the file; i2 on line 14 holds the second).
    const Outcome two = readBytes(profile + replaced(samples, "i2 1 124 132", "i2 1 124 ?"), a);
    // Stops here if the read failed, since the counts below would say nothing about the reader.
    ASSERT_TRUE(two.read) << two.message;
    EXPECT_EQ(two.summary.halfMissing, 2);
    EXPECT_EQ(two.summary.firstHalfMissingLine, 12);
}
