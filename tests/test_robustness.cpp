// Bad input and faults, end to end: every failure ends with its status and a message that points
// at the cause, and no run writes anything but the files named in the dialogue and "tempo".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sys/stat.h>

#include "tests/support.h"

namespace {

const char* const kAllAnswers = "y\ny\n0.05\ny\ny\nin.txt\nld.txt\nfr.txt\noh.txt\n";
const char* const kGood = "2 2\nP1\n2\nP2\n1\nA    2\nB    3\n1 2 1 3\n2 2 2 2\n1 1 3 3\n";

bool onlyNamedFiles(const std::string& dir) {
    for (const std::string& name : listDir(dir))
        if (name != "in.txt" && name != "ld.txt" && name != "fr.txt" && name != "oh.txt" && name != "tempo")
            return false;
    return true;
}

// The file with line `line` (1-based) replaced.
std::string withLine(const std::string& text, int line, const std::string& replacement) {
    std::string out;
    int n = 1;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += (n == line ? replacement : text.substr(start, end - start));
        if (end < text.size()) out += "\n";
        start = end + 1;
        ++n;
    }
    return out;
}

}  // namespace

TEST(BadInput, EachFailureHasItsStatusMessageAndLeavesNoReport) {
    std::string good = kGood;
    std::string fortyOnePops = "41 1\n";
    struct Case {
        const char* what;
        std::string input;  // empty string with isDir: the input is a directory
        std::string answers;
        int status;
        const char* errPattern;  // regular expression searched in standard error
        int fileSizeBlocks = 0;  // a file size limit (ulimit -f) for the run; 0: none
    } cases[] = {
        {"missing input", "", "y\ny\n0.05\ny\ny\nnone.txt\nld.txt\nfr.txt\noh.txt\n", 2,
         "^Runtime error 2 at \\$[0-9A-F]{8}\nfile not found: opening none.txt"},
        {"word in the header", withLine(good, 1, "2 two"), kAllAnswers, 106, "in.txt, line 1: \"two\""},
        {"word in a record", withLine(good, 9, "2 2 x 2"), kAllAnswers, 106, "in.txt, line 9: \"x\""},
        {"word after a record", withLine(good, 9, "2 2 2 2 ind7"), kAllAnswers, 1,
         "^in.txt: line 9: a further value follows"},
        {"two records on a line", withLine(good, 8, "1 2 1 3 2 2 2 2"), kAllAnswers, 1, "^in.txt: line 8: "},
        {"41 populations", "41 1\n", kAllAnswers, 1, "^in.txt: line 1: 41 populations; at most 40 are supported\n$"},
        {"21 loci", "1 21\n", kAllAnswers, 1, "^in.txt: line 1: 21 loci; at most 20 are supported\n$"},
        {"100 alleles", withLine(good, 7, "B    100"), kAllAnswers, 1, "^in.txt: line 7: locus 2 declares 100 alleles"},
        {"a count of 40000", withLine(good, 3, "40000"), kAllAnswers, 1,
         "^in.txt: line 3: .*40000, outside -32768..32767"},
        // A negative size would hand the population's records to the next one.
        {"a negative sample size", withLine(good, 5, "-3"), kAllAnswers, 1,
         "^in.txt: line 5: sample size -3 of population 2 is negative\n$"},
        {"a blank line between the locus lines", withLine(good, 6, "A    2\n"), kAllAnswers, 1,
         "^in.txt: line 7: the number of alleles of locus 2 is missing from this line"},
        // Here the shifted header puts a name where a number belongs: the invalid number says where.
        {"a blank line before a population name", withLine(good, 4, "\nP2"), kAllAnswers, 106,
         "in.txt, line 5: \"P2\" is not a whole number"},
        {"the locus count on line 2", withLine(good, 1, "2\n2"), kAllAnswers, 1, "^in.txt: line 1: "},
        {"frequency table on a full device", good, "n\nn\nn\ny\nin.txt\n/dev/full\n", 101,
         "^Runtime error 101 at .*\n.*/dev/full"},
        {"Ohta report on a full device", good, "n\nn\ny\nn\nin.txt\n/dev/full\n", 101,
         "^Runtime error 101 .*\n.*/dev/full"},
        {"LD report on a full device", good, "y\ny\n0.05\nn\nn\nin.txt\n/dev/full\n", 101, "^Runtime error 101"},
        // The limit is a failed write like a full disk, not a death by SIGXFSZ.
        {"a file size limit", good, kAllAnswers, 101, "^Runtime error 101 at \\$00010065\ndisk write error: ", 1},
        {"end of the answers before the level", good, "y\ny\n", 106, "^Runtime error 106 .*\n.*standard input"},
        {"end of the answers before the input name", good, "n\nn\nn\n", 2,
         "^Runtime error 2 .*\n.*standard input ended before the input file name was given"},
    };
    for (const Case& c : cases) {
        std::string dir = makeTempDir();
        if (!c.input.empty()) writeFileBytes(dir + "/in.txt", c.input);
        RunResult r =
            c.fileSizeBlocks == 0
                ? runLdsub(dir, c.answers)
                : runCommand(dir,
                             {"/bin/sh", "-c", "ulimit -f " + std::to_string(c.fileSizeBlocks) + "; exec \"$0\"",
                              ldsubBinary()},
                             c.answers);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.errPattern))) << c.what << "\n" << r.err;
        EXPECT_TRUE(onlyNamedFiles(dir)) << c.what;
        if (c.status == 1 || c.status == 106 || c.status == 2) {
            // Refused before any output file was created.
            std::vector<std::string> expected;
            if (!c.input.empty()) expected.push_back("in.txt");
            EXPECT_EQ(listDir(dir), expected) << c.what;
        }
    }
}

TEST(BadInput, DegenerateFilesRunToTheEnd) {
    struct Case {
        const char* what;
        std::string input;
    } cases[] = {
        {"an empty file", ""},
        {"only a byte 26", "\x1a"},
        {"a header without records", "2 2\nP1\n3\nP2\n2\nA    2\nB    2\n"},
        {"a file ending inside the header", "2 2\nP1\n"},
        {"no populations", "0 2\nA    2\nB    2\n"},
        {"a population of no individuals", "2 2\nP1\n0\nP2\n1\nA    2\nB    3\n1 2 1 3\n"},
    };
    for (const Case& c : cases) {
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", c.input);
        RunResult r = runLdsub(dir, kAllAnswers);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_TRUE(onlyNamedFiles(dir)) << c.what;
    }
}

// A file that declares the largest data set and then ends at once is read as that many individuals
// with nothing typed; it must not take a reading of zeros per declared value per pair.
TEST(BadInput, LargeDeclaredSizesOnAShortFileAreFast) {
    std::string text = "40 20\n";
    char line[32];
    for (int p = 1; p <= 40; ++p) {
        std::snprintf(line, sizeof line, "P%d\n32767\n", p);
        text += line;
    }
    for (int l = 1; l <= 20; ++l) {
        std::snprintf(line, sizeof line, "L%-4d 99\n", l);
        text += line;
    }
    text += "1 2 3 4\n";
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", text);
    RunResult r = runLdsub(dir, kAllAnswers, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string ld = readFileBytes(dir + "/ld.txt");
    EXPECT_NE(ld.find("P40             NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS\r\n"), std::string::npos);
}

// Random bytes, and random edits of a good file, never crash or hang the program.
TEST(BadInput, RandomBytesNeverCrash) {
    uint64_t state = 20261222;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string good = kGood;
    for (int round = 0; round < 60; ++round) {
        std::string input;
        if (round % 2 == 0) {
            std::size_t size = next() % 400;
            for (std::size_t i = 0; i < size; ++i) input.push_back(static_cast<char>(next() & 0xFF));
        } else {
            input = good;
            for (int k = 0; k < 4; ++k) input[next() % input.size()] = "0123456789 \n\r\x1a-x"[next() % 17];
        }
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", input);
        RunResult r = runLdsub(dir, kAllAnswers, 60);
        EXPECT_LT(r.status, 128) << "round " << round;  // no signal
        EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 106) << "round " << round << "\n" << r.err;
        EXPECT_TRUE(onlyNamedFiles(dir)) << "round " << round;
    }
}
