// `ldsub convert` end to end: the real Genepop files give files on which the interactive program
// writes the reports of the shipped data, codes that match the recoding tables, a round trip
// through Genepop that changes nothing, and every failure its status with no file left behind.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "tests/support.h"

namespace {

// The slashes at both ends matter: dataFile joins the source directory, this string and the file
// name without adding a separator.
const std::string kData = "/examples/";

std::string dataFile(const std::string& name) { return sourceDir() + kData + name; }

struct Reports {
    RunResult run;
    std::string ld, freq, ohta;
};

// The interactive program with every report, on `input` copied into a fresh directory as data.txt.
Reports interactiveReports(const std::string& inputBytes) {
    const std::string dir = makeTempDir();
    writeFileBytes(dir + "/data.txt", inputBytes);
    Reports r;
    // The typed answers, one per line, in the order in which the program asks for them. The last
    // four are the input name and the three output names, which must stay the same as the names
    // written above and read back below.
    r.run = runLdsub(dir, "y\ny\n0.05\ny\ny\ndata.txt\nld.txt\nfreq.txt\nohta.txt\n", 600);
    // A failed run may not have written its reports, so the function returns before reading them
    // and leaves the status and messages for the caller to show.
    if (r.run.status != 0) return r;
    r.ld = readFileBytes(dir + "/ld.txt");
    r.freq = readFileBytes(dir + "/freq.txt");
    r.ohta = readFileBytes(dir + "/ohta.txt");
    return r;
}

// Splits text into lines and each line at its tabs, keeping empty cells: "a\t\tb" gives "a", ""
// and "b", and an empty line gives one empty cell. A newline at the very end adds no row, so row
// counts can be compared directly.
std::vector<std::vector<std::string>> tsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            // Without a further tab the count is npos, which takes the rest of the line. After a
            // tab at the end of the line, start equals the line's length; substr accepts that and
            // returns the empty last cell.
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

// Runs `ldsub convert ARGS` in a fresh directory holding `files`; returns the run and the directory.
std::pair<RunResult, std::string> convertIn(const std::map<std::string, std::string>& files,
                                            const std::vector<std::string>& args) {
    const std::string dir = makeTempDir();
    for (const auto& [name, bytes] : files) writeFileBytes(dir + "/" + name, bytes);
    // The mode goes in front here, so callers pass just what follows "convert". They get the
    // directory back to read the outputs and to run further commands beside them.
    std::vector<std::string> all{"convert"};
    all.insert(all.end(), args.begin(), args.end());
    return {runLdsubArgs(dir, all), dir};
}

// Two loci and two populations. A population takes the name of its last individual, so the first
// one is written as "y". Genotype 0000 is missing, and 0403 has its alleles in descending order,
// which shows that recoding keeps the order within a genotype: it becomes "2 1".
const std::string kSmallGenepop = "t\nA\nB\nPop\nx , 0102 0303\ny , 0202 0000\nPop\nz , 0101 0403\n";

}  // namespace

// Each Genepop file is converted, then the interactive program runs on the result and on the
// shipped text file, and the reports must agree byte for byte. The code table is compared
// separately, since equal reports say nothing about the labels.
TEST(Convert, RealGenepopFilesGiveTheShippedReportsAndCodes) {
    struct {
        const char* gen;
        const char* txt;
        const char* map;
        bool labelsAreSizes;  // the 2-digit file holds the codes themselves
    } sets[] = {{"nancycats.gen", "nancycats.txt", "nancycats.map.tsv", true},
                {"nancycats.2digit.gen", "nancycats.txt", "nancycats.map.tsv", false},
                {"microbov20.gen", "microbov20.txt", "microbov20.map.tsv", true}};
    // Reports of the shipped files, kept by file name. Two of the three sets share nancycats.txt,
    // so its long run happens once and the loop starts five interactive runs instead of six.
    std::map<std::string, Reports> shipped;
    for (const auto& s : sets) {
        SCOPED_TRACE(s.gen);
        auto [run, dir] = convertIn({{"in.gen", readFileBytes(dataFile(s.gen))}}, {"in.gen", "data.txt", "--quiet"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        if (shipped.count(s.txt) == 0) shipped[s.txt] = interactiveReports(readFileBytes(dataFile(s.txt)));
        const Reports& want = shipped[s.txt];
        ASSERT_EQ(want.run.status, 0) << want.run.err;
        Reports got = interactiveReports(readFileBytes(dir + "/data.txt"));
        ASSERT_EQ(got.run.status, 0) << got.run.err;
        // Comparing inside EXPECT_TRUE makes a mismatch print just the short label; EXPECT_EQ
        // would print both reports in full.
        EXPECT_TRUE(got.ld == want.ld) << "LD report";
        EXPECT_TRUE(got.freq == want.freq) << "frequency table";
        EXPECT_TRUE(got.ohta == want.ohta) << "Ohta report";

        // codes.tsv against the recoding table: same codes, labels and copies, row for row.
        auto codes = tsvRows(readFileBytes(dir + "/data.txt.codes.tsv"));
        auto map = tsvRows(readFileBytes(dataFile(s.map)));
        // This has to be an ASSERT: the loop below indexes codes with the row numbers of map, and
        // a shorter code table would be read past its end.
        ASSERT_EQ(codes.size(), map.size());
        EXPECT_EQ(codes[0], (std::vector<std::string>{"locus", "code", "label", "copies"}));
        for (std::size_t r = 1; r < map.size(); ++r) {
            // map: locus_index, locus, original_locus, original_label, code, copies
            char twoDigits[8];
            // In the 2-digit file the label of an allele is its code padded with a zero, so code 7
            // is expected with label "07". The other two files carry the original labels, which
            // are taken from the recoding table instead.
            std::snprintf(twoDigits, sizeof twoDigits, "%02d", std::stoi(map[r][4]));
            std::vector<std::string> expected{map[r][1], map[r][4], s.labelsAreSizes ? map[r][3] : twoDigits,
                                              map[r][5]};
            EXPECT_EQ(codes[r], expected) << "row " << r;
        }
        // Just the header line: no population or locus name of the shipped data needs changing.
        EXPECT_EQ(readFileBytes(dir + "/data.txt.names.tsv"), "kind\toriginal\twritten\n");
    }
}

// Own format to Genepop and back. The final comparison is of whole files, so names, allele codes,
// missing genotypes, column padding and line ends all have to survive both conversions.
TEST(Convert, RoundTripThroughGenepopGivesTheSameFile) {
    for (const char* name : {"nancycats.txt", "microbov20.txt"}) {
        const std::string original = readFileBytes(dataFile(name));
        auto [toGen, dir] = convertIn({{"in.txt", original}}, {"in.txt", "mid.gen", "--to", "genepop", "--quiet"});
        ASSERT_EQ(toGen.status, 0) << toGen.err;
        const std::string gen = readFileBytes(dir + "/mid.gen");
        EXPECT_EQ(gen.find('\r'), std::string::npos) << "Genepop files have LF line ends";
        // Runs in the directory of the first conversion, where mid.gen lies. Without --to the
        // output is in the program's own format.
        RunResult back = runLdsubArgs(dir, {"convert", "mid.gen", "out.txt", "--quiet"});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(readFileBytes(dir + "/out.txt") == original) << name;
    }
}

// Codes count up from 1 at each locus in ascending order of label, and copies counts alleles, not
// individuals. In the first case A has 01 once in x and twice in z, hence 3 copies. With --pops z
// the copies come from the selected population alone, so 03 at B drops from 3 to 1.
TEST(Convert, SmallFilesExactly) {
    struct {
        const char* what;
        // The input name is part of the expected result in the Genepop cases: the title line reads
        // "ldsub convert of in.dat". Renaming an input means changing its output too.
        std::string name;
        // The FSTAT input lists population 2 before 1 and drops leading zeros: 101 stands for 0101
        // and 0 for a missing genotype. The output has the populations in numeric order and three
        // digits per allele. In the own-format input, ADH declares 2 alleles, so the genotype "3
        // 1" is out of range and comes out as "0 0".
        std::string input;
        std::vector<std::string> args;
        // The own format pads a locus name to 5 characters, then a space and the number of
        // alleles, with CRLF line ends. Genepop output has LF. There, a locus name beginning with
        // "pop" in any case gets a comma after it, so that it cannot be taken for a population
        // separator; "Pnp" and "Po" stay bare.
        std::string output;  // bytes of OUT
        // Population names are cut to 10 characters and locus names to 5. If the cut name is
        // already taken, a suffix replaces its end: Palestinian2 would also become Palestinia, so
        // it is written as Palestin~2, still 10 long. The comma after a Genepop locus name is not
        // listed as a change, but B,1 turning into B;1 is.
        std::string names;   // bytes of OUT.names.tsv
        std::string codes;   // bytes of OUT.codes.tsv (empty: not compared)
    } cases[] = {
        {"Genepop to the own format",
         "in.gen",
         kSmallGenepop,
         {},
         crlf("2 2\ny\n2\nz\n1\nA     2\nB     2\n1 2 1 1\n2 2 0 0\n1 1 2 1\n"),
         "kind\toriginal\twritten\n",
         "locus\tcode\tlabel\tcopies\nA\t1\t01\t3\nA\t2\t02\t3\nB\t1\t03\t3\nB\t2\t04\t1\n"},
        {"long and equal names cut within the width",
         "in.gen",
         "t\nLONGNAME1\nLONGNAME2\nLONG\nPop\nPalestinian , 0101 0101 0101\nPop\nPalestinian2 , 0101 0101 0101\n"
         "Pop\nShort , 0101 0101 0101\nPop\nShort , 0101 0101 0101\n",
         {},
         crlf("4 3\nPalestinia\n1\nPalestin~2\n1\nShort\n1\nShort~2\n1\nLONGN 1\nLON~2 1\nLONG  1\n"
              "1 1 1 1 1 1\n1 1 1 1 1 1\n1 1 1 1 1 1\n1 1 1 1 1 1\n"),
         "kind\toriginal\twritten\npopulation\tPalestinian\tPalestinia\npopulation\tPalestinian2\tPalestin~2\n"
         "population\tShort\tShort~2\nlocus\tLONGNAME1\tLONGN\nlocus\tLONGNAME2\tLON~2\n",
         ""},
        {"selection by name, position and range",
         "in.gen",
         kSmallGenepop,
         {"--pops", "z", "--loci", "2"},
         crlf("1 1\nz\n1\nB     2\n2 1\n"),
         "kind\toriginal\twritten\n",
         "locus\tcode\tlabel\tcopies\nB\t1\t03\t1\nB\t2\t04\t1\n"},
        {"FSTAT to Genepop",
         "in.dat",
         "2 2 12 2\nPop\nB,1\n2 0102 0303\n1 101 0\n",
         {"--to", "genepop"},
         "ldsub convert of in.dat\nPop,\nB;1\nPop\n1 , 001001 000000\nPop\n2 , 001002 003003\n",
         "kind\toriginal\twritten\nlocus\tB,1\tB;1\n",
         "locus\tcode\tlabel\tcopies\nPop\t1\t01\t3\nPop\t2\t02\t1\nB;1\t1\t03\t2\n"},
        {"Genepop: a comma after the locus names that would read as a separator, and only those",
         "in.dat",
         "1 5 12 2\nPop1\nPnp\nPOPE\nPo\npOp\n1 0101 0101 0101 0101 0101\n",
         {"--to", "genepop"},
         "ldsub convert of in.dat\nPop1,\nPnp\nPOPE,\nPo\npOp,\nPop\n1 , 001001 001001 001001 001001 001001\n",
         "kind\toriginal\twritten\n",
         ""},
        {"own format to own format",
         "in.txt",
         "2 1\nNorth\n2\nSouth bay area\n1\nADH  2\n1 2\n3 1\n2 2\n",
         {},
         crlf("2 1\nNorth\n2\nSouth bay\n1\nADH   2\n1 2\n0 0\n2 2\n"),
         "kind\toriginal\twritten\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{c.name, "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto [run, dir] = convertIn({{c.name, c.input}}, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFileBytes(dir + "/out"), c.output);
        EXPECT_EQ(readFileBytes(dir + "/out.names.tsv"), c.names);
        if (!c.codes.empty()) {
            EXPECT_EQ(readFileBytes(dir + "/out.codes.tsv"), c.codes);
        }
        // The whole directory is compared, so a leftover temporary file fails the case as well as
        // a missing table does.
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{c.name, "out", "out.codes.tsv", "out.names.tsv"}));
    }
}

TEST(Convert, SummaryOnStandardError) {
    auto [run, dir] = convertIn({{"in.gen", "t\nA\nB\nPop\nx , 0100 0101\ny , 0102 0001\n"}}, {"in.gen", "out.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        run.err,
        "ldsub convert: in.gen (Genepop) -> out.txt (the program's own format)\n"
        "  1 population, 2 individuals, 2 loci, 3 alleles, 2 missing genotypes (50.0 %), 0 names changed\n"
        "  allele codes in out.txt.codes.tsv, changed names in out.txt.names.tsv\n"
        "ldsub convert: in.gen: 2 genotypes with one allele missing (the first on line 5) are counted as missing\n");
    EXPECT_EQ(run.out, "");
    RunResult quiet = runLdsubArgs(dir, {"convert", "in.gen", "a-long-name.txt", "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // The quiet run has just created this output, so --force is needed to reach the summary. The
    // name has exactly 15 characters, the longest that gives no warning; the next run uses 17.
    RunResult longName = runLdsubArgs(dir, {"convert", "in.gen", "a-long-name.txt", "--force"});
    EXPECT_EQ(longName.err.find("warning"), std::string::npos) << "15 characters fit: " << longName.err;
    RunResult tooLong = runLdsubArgs(dir, {"convert", "in.gen", "a-longer-name.txt"});
    EXPECT_NE(tooLong.err.find("warning: the interactive program reads file names of at most 15 characters, and "
                               "a-longer-name.txt has 17; give the file a shorter name"),
              std::string::npos)
        << tooLong.err;
}

// All the commands share one directory that holds just in.gen. Since none of them may leave a
// file, the cases do not depend on their order.
TEST(Convert, UsageErrorsHelpAndVersion) {
    const std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.gen", kSmallGenepop);
    struct {
        std::vector<std::string> args;
        // 64 is for a command line that cannot be accepted as written, 1 for one that is well
        // formed but does not suit the contents of the input, 2 for an input file that does not
        // exist, and 3 for a path whose directory does not exist, for reading or for writing.
        int status;
        const char* err;  // searched in standard error
    } cases[] = {
        {{"bogus"}, 64, "ldsub: \"bogus\" is not a mode; the modes are convert, table, merge and plot"},
        {{"--bogus"},
         64,
         "ldsub: --bogus is not an option of ldsub; the options follow a mode, and the modes are convert, table, merge and "
         "plot (ldsub --help describes them, and ldsub without arguments is the interactive program)\nRun 'ldsub "
         "--help' for the usage.\n"},
        {{"--bogus", "table", "in.gen"}, 64, "ldsub: --bogus is not an option of ldsub"},
        {{"convert"}, 64, "ldsub: INPUT is required\nRun 'ldsub convert --help' for the usage."},
        {{"convert", "in.gen"}, 64, "OUTPUT is required"},
        {{"convert", "in.gen", "out", "more"}, 64, "not expected: more"},
        {{"convert", "--to", "xml", "in.gen", "out"}, 64, "--to: xml not in {ldsub,genepop,vcf}"},
        {{"convert", "--from", "xml", "in.gen", "out"}, 64, "--from: xml not in"},
        {{"convert", "--from", "vcf", "in.gen", "out"}, 1, "in.gen: this is not a VCF file"},
        {{"convert", "--bogus", "in.gen", "out"}, 64, "not expected: --bogus"},
        {{"convert", "in.gen", "out", "--structure-rows", "3"}, 64, "--structure-rows: 3 not in {1,2}"},
        {{"convert", "in.gen", "out", "--structure-columns", "-1"},
         64,
         "--structure-columns: -1 is not a whole number from 0 to 1000"},
        {{"convert", "in.gen", "out", "--vcf-alleles", "bases"}, 64, "--vcf-alleles: bases not in {length,sequence}"},
        {{"convert", "in.gen", "out", "--popmap", "none.tsv"}, 2, "ldsub convert: cannot open none.tsv for reading"},
        {{"convert", "in.gen", "out", "--pops"}, 64, "--pops"},
        {{"convert", "in.gen", "out", "--pops", "2-1"}, 64, "the range 2-1 is empty"},
        {{"convert", "in.gen", "out", "--loci", "A,,B"}, 64, "an empty item"},
        {{"convert", "", "out"}, 64, "the input file name is empty"},
        {{"convert", "in.gen", ""}, 64, "the output file name is empty"},
        {{"convert", "in.gen", "out", "--pops", "nosuch"}, 1, "no population is named \"nosuch\""},
        {{"convert", "in.gen", "out", "--loci", "3"}, 1, "locus 3 does not exist (there are 2)"},
        {{"convert", "none.gen", "out"},
         2,
         "ldsub convert: cannot open none.gen for reading: No such file or directory\n"},
        {{"convert", "no/such/dir/in.gen", "out"}, 3, "ldsub convert: cannot open no/such/dir/in.gen for reading"},
        {{"convert", "in.gen", "no/such/dir/out"}, 3, "ldsub convert: cannot create no/such/dir/out: "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        RunResult r = runLdsubArgs(dir, args);
        std::string shown;
        // Quotes around each argument keep an empty one visible in the failure message, as '' for
        // the cases with an empty file name.
        for (const std::string& a : args) shown += " '" + a + "'";
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.gen"}) << shown;
    }
    RunResult help = runLdsubArgs(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: ldsub [OPTIONS] SUBCOMMAND"), std::string::npos) << help.out;
    RunResult convertHelp = runLdsubArgs(dir, {"convert", "--help"});
    EXPECT_EQ(convertHelp.status, 0);
    EXPECT_NE(convertHelp.out.find("Usage: ldsub convert [OPTIONS] INPUT OUTPUT"), std::string::npos)
        << convertHelp.out;
    // The list of formats after --from is matched as one string, in this help and in that of
    // table, so adding or reordering a format means changing both expectations.
    for (const char* option :
         {"--to", "--from auto|vcf|arlequin|ldsub|fstat|structure|genepop", "--pops", "--loci", "--force", "--quiet"})
        EXPECT_NE(convertHelp.out.find(option), std::string::npos) << option;
    RunResult tableHelp = runLdsubArgs(dir, {"table", "--help"});
    EXPECT_EQ(tableHelp.status, 0);
    EXPECT_NE(tableHelp.out.find("--from auto|vcf|arlequin|ldsub|fstat|structure|genepop"), std::string::npos)
        << tableHelp.out;
    RunResult version = runLdsubArgs(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the start, so this requires the version text to
    // begin with "ldsub ".
    EXPECT_EQ(version.out.rfind("ldsub ", 0), 0u) << version.out;
}

// The steps build on each other in one directory: a first conversion, a refusal because OUT
// exists, a refusal because just its tables exist, and a forced run that must restore the bytes of
// the first.
TEST(Convert, ExistingOutputsAndTheInput) {
    auto [first, dir] = convertIn({{"in.gen", kSmallGenepop}}, {"in.gen", "out", "--quiet"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string written = readFileBytes(dir + "/out");
    // Foreign contents in place of the result, so that a refused run which still touched the file
    // would show.
    writeFileBytes(dir + "/out", "mine");
    RunResult again = runLdsubArgs(dir, {"convert", "in.gen", "out"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "ldsub: out exists; use --force to replace it\n");
    EXPECT_EQ(readFileBytes(dir + "/out"), "mine");
    // A table beside it counts as an output too.
    ::unlink((dir + "/out").c_str());
    RunResult tables = runLdsubArgs(dir, {"convert", "in.gen", "out"});
    EXPECT_EQ(tables.status, 1);
    EXPECT_NE(tables.err.find("out.codes.tsv exists"), std::string::npos) << tables.err;
    // The refusal over a table has to come before OUT is created; otherwise a new OUT would stand
    // beside old tables.
    EXPECT_FALSE(fileExists(dir + "/out"));
    RunResult forced = runLdsubArgs(dir, {"convert", "in.gen", "out", "--force", "--quiet"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readFileBytes(dir + "/out"), written);
    // The input is never replaced, not even with --force or under another name.
    for (const std::string& out : {std::string("in.gen"), std::string("./in.gen"), dir + "/in.gen"}) {
        // Three spellings of the same file: plain, with "./" and as an absolute path. Comparing
        // the names as text would catch just the first. The contents are read back after each
        // attempt, because a refusal that came after opening the file for writing would already
        // have emptied it.
        RunResult self = runLdsubArgs(dir, {"convert", "in.gen", out, "--force"});
        EXPECT_EQ(self.status, 1) << out;
        EXPECT_NE(self.err.find("is the input"), std::string::npos) << self.err;
        EXPECT_EQ(readFileBytes(dir + "/in.gen"), kSmallGenepop);
    }
}

// The generated inputs each go one past a limit of the own format: 41 populations for 40, 21 loci
// for 20, 100 alleles for 99 and 32768 individuals for 32767.
TEST(Convert, FailuresLeaveNoFile) {
    std::string manyPops = "t\nA\n";
    for (int p = 0; p < 41; ++p) manyPops += "Pop\np" + std::to_string(p) + " , 0101\n";
    std::string manyAlleles = "t\nA\nB\nPop\n";
    // Individuals homozygous for 101 to 200 give locus A 100 different alleles. A has three digits
    // per allele while B keeps two, so the width differs between loci on the same line.
    for (int a = 1; a <= 100; ++a)
        manyAlleles += "x , " + std::to_string(100 + a) + std::to_string(100 + a) + " 0101\n";
    std::string manyLoci = "t\n";
    for (int l = 0; l < 21; ++l) manyLoci += "L" + std::to_string(l) + "\n";
    manyLoci += "Pop\nx ,";
    // Must run as often as the loop that writes the locus names; a different number of genotypes
    // would make the line malformed, and the limit on loci would not be what is refused.
    for (int l = 0; l < 21; ++l) manyLoci += " 0101";
    manyLoci += "\n";
    std::string bigSample = "t\nA\nPop\n";
    for (int i = 0; i < 32768; ++i) bigSample += "x , 0101\n";
    struct {
        const char* what;
        std::string input;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"41 populations",
         manyPops,
         {},
         1,
         "ldsub convert: in cannot be written in the program's own format:\n  41 populations; the format holds at most 40 "
         "(choose them with --pops)\nChoose what is written with --pops LIST and --loci LIST (comma-separated positions "
         "such as 1-20, counting from 1, or names), or use 'ldsub table', which has no limits.\n"},
        {"21 loci", manyLoci, {}, 1, "  21 loci; the format holds at most 20 (choose them with --loci)\n"},
        {"100 alleles",
         manyAlleles,
         {},
         1,
         "  locus A has 100 alleles; the format holds at most 99 per locus (leave it out with --loci)\n"},
        {"32768 individuals in a population",
         bigSample,
         {},
         1,
         "  population x has 32768 individuals; the format's sample sizes are at most 32767\n"},
        {"a refused input", "t\nA\nPop\nx , 01\n", {}, 1, "in: line 4: "},
        {"a disk that fills",
         readFileBytes(dataFile("microbov20.gen")),
         {},
         101,
         "ldsub convert: cannot write out: the device is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = makeTempDir();
        writeFileBytes(dir + "/in", c.input);
        RunResult r;
        // Status 101 also selects how the case is run: through a shell that sets the limit, with
        // the arguments fixed in the command string, so c.args is not used here.
        if (c.status == 101) {
            // A file size limit of 8 KiB: the write fails with EFBIG, as on a full disk, and the
            // program is not killed by SIGXFSZ.
            r = runCommand(dir, {"/bin/sh", "-c", "ulimit -f 16; exec \"$0\" convert in out", ldsubBinary()});
        } else {
            std::vector<std::string> args{"convert", "in", "out"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            r = runLdsubArgs(dir, args);
        }
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // For the full disk this means that an output already begun has to be removed again.
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in"});
    }
    // What a selection lets through is written.
    auto [selected, dir] = convertIn({{"in", manyPops}}, {"in", "out", "--pops", "1-39,p40", "--quiet"});
    EXPECT_EQ(selected.status, 0) << selected.err;
    EXPECT_EQ(readFileBytes(dir + "/out").substr(0, 6), "40 1\r\n");
}
