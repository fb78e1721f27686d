// The command-line modes against careless use and hostile input: outputs that are all or nothing,
// nothing replaced that is not the program's own, no record dropped silently, memory in
// proportion to the input, and messages a user can act on.
#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t k = 0; k + 1 < hex.size();) {
        if (hex[k] == ' ') {
            ++k;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        k += 2;
    }
    return bytes;
}

}  // namespace

// Records beyond the declared sample sizes, and bytes after the last record, are refused with
// the line where they start; the interactive program keeps its reading of such files.
TEST(CommandLineInput, DataBeyondTheDeclaredIndividualsIsRefused) {
    const std::string header = "2 2\nNorth\n3\nSouth\n2\nA    2\nB    2\n";
    const std::string five = "1 1 1 1\n1 2 1 2\n2 2 2 2\n1 1 2 2\n2 1 2 1\n";
    struct Case {
        const char* what;
        std::string tail;
        const char* message;  // empty: accepted
    } cases[] = {
        {"exact", "", ""},
        {"blank lines after the records", "\n \n\t\n", ""},
        {"a sixth record", "1 2 2 1\n",
         "in.txt: line 13: data after the last declared individual; check the sample sizes on lines 3 and 5"},
        {"binary junk", "\x01\x7f\xfe junk",
         "in.txt: line 13: data after the last declared individual; check the sample sizes on lines 3 and 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", header + five + c.tail);
        for (const char* mode : {"table", "convert"}) {
            std::vector<std::string> args = {mode, "in.txt"};
            if (std::string(mode) == "convert") args.push_back("out.txt");
            args.push_back("--quiet");
            RunResult r = runLdsubArgs(dir, args);
            if (*c.message == 0) {
                EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
            } else {
                EXPECT_EQ(r.status, 1) << mode;
                EXPECT_TRUE(contains(r.err, c.message)) << mode << ": " << r.err;
            }
        }
        if (*c.message != 0) {
            // The interactive program reads the declared individuals and stops there.
            RunResult r = runLdsub(dir, "n\nn\nn\ny\nin.txt\nfr.txt\n");
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

// A header alone may not make a reader allocate: the inputs are the reproducers of the fuzzing
// campaign (bytes in hex); each ends quickly with a refusal, under an address-space limit far
// below what the declared sizes would take.
TEST(CommandLineInput, MemoryFollowsTheInputNotItsHeader) {
    struct Case {
        const char* hex;
        const char* message;
    } cases[] = {
        {"31 20 30 20 0d 0a 4c 0d 02 31 31 35 34 34 34 34 34 34 0d 02 0d 0a", "no loci"},
        {"31 20 30 20 32 30 30 34 20 33 0d 0a 4c 0d 31 31 32 30 30 34 30 31 38 0a 20 0a 33 31 0a", "no loci"},
        {"32 00 00 30 09 00 00 32 0a 41 0a 38 20 30 10 ce cd df cf 42 20 0a 32 b1 31 0a 31 32 30 32 30 32 34 30 34 "
         "0a 0a 30 0a",
         "NUL byte"},
        {"31 20 31 0a 50 0a 32 0a 41 20 20 20 20 32 0a 31 00 31 0a 32 20 32 0a", "line 5: a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", fromHex(c.hex));
        // 600 MB of address space: enough for the program, far too little for the sizes declared.
        RunResult r =
            runCommand(dir, {"/bin/sh", "-c", "ulimit -v 600000; exec \"$0\" table in.txt --quiet", ldsubBinary()});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fileExists(dir + "/in.run.tsv"));
    }
    // A device of NUL bytes is refused at its first block, not read until memory runs out.
    const std::string dir = makeTempDir();
    RunResult zero = runLdsubArgs(dir, {"table", "/dev/zero", "-o", "z", "--quiet"}, "", 20);
    EXPECT_EQ(zero.status, 1) << zero.err;
    EXPECT_TRUE(contains(zero.err, "/dev/zero: line 1: a NUL byte")) << zero.err;
}
