// The command-line modes against careless use and hostile input: outputs that are all or nothing,
// nothing replaced that is not the program's own, no record dropped silently, memory in
// proportion to the input, and messages a user can act on.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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

// AddressSanitizer reserves more address space than any limit of the tests leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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
        const std::string limit = kSanitized ? "" : "ulimit -v 600000; ";
        RunResult r = runCommand(dir, {"/bin/sh", "-c", limit + "exec \"$0\" table in.txt --quiet", ldsubBinary()});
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

namespace {

const std::string kCats = sourceDir() + "/examples/nancycats.gen";

// The file type that lstat sees at `path`, as a word; "none" when nothing is there.
std::string typeAt(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "device";
    return "other";
}

// The bytes of every file in `dir`, by name.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : listDir(dir))
        files.emplace_back(name, typeAt(dir + "/" + name) == "file" ? readFileBytes(dir + "/" + name) : "");
    return files;
}

}  // namespace

// An output name taken by anything but an ordinary file (a device, a FIFO, a symbolic link, a
// dangling one too) is refused by every mode, with or without --force, and left as it is.
TEST(CommandLineOutputs, WhatIsNotAnOrdinaryFileIsNeverReplaced) {
    struct Kind {
        const char* what;
        const char* type;    // what lstat sees
        const char* phrase;  // in the message
    } kinds[] = {
        {"fifo", "fifo", "exists and is a FIFO; not replaced"},
        {"link to a file", "link", "exists and is a symbolic link; not replaced"},
        {"dangling link", "link", "exists and is a symbolic link; not replaced"},
    };
    for (const Kind& k : kinds)
        for (const char* mode : {"table", "convert", "plot"})
            for (bool force : {false, true}) {
                SCOPED_TRACE(std::string(k.what) + " " + mode + (force ? " --force" : ""));
                const std::string dir = makeTempDir();
                ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "c", "--quiet"}).status, 0);
                // The name the mode writes first is taken.
                const std::string name = std::string(mode) == "table"     ? "t.freq.tsv"
                                         : std::string(mode) == "convert" ? "out.txt"
                                                                          : "p.svg";
                const std::string at = dir + "/" + name;
                if (std::string(k.what) == "fifo") {
                    ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
                }
                if (std::string(k.what) == "link to a file") {
                    writeFileBytes(dir + "/target", "kept");
                    ASSERT_EQ(::symlink("target", at.c_str()), 0);
                }
                if (std::string(k.what) == "dangling link") {
                    ASSERT_EQ(::symlink("nowhere", at.c_str()), 0);
                }
                std::vector<std::string> args =
                    std::string(mode) == "table"     ? std::vector<std::string>{"table", kCats, "-o", "t"}
                    : std::string(mode) == "convert" ? std::vector<std::string>{"convert", kCats, "out.txt"}
                                                     : std::vector<std::string>{"plot", "c.pairs.tsv", "-o", "p.svg"};
                args.push_back("--quiet");
                if (force) args.push_back("--force");
                const auto before = snapshot(dir);
                RunResult r = runLdsubArgs(dir, args, "", 20);
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_TRUE(contains(r.err, name + " " + k.phrase)) << r.err;
                EXPECT_EQ(typeAt(at), k.type);
                EXPECT_EQ(snapshot(dir), before);
            }
    // A device (made where only root can make one; the test never points the program at a
    // device of the system, which an older build would have replaced).
    if (::geteuid() == 0) {
        const std::string dir = makeTempDir();
        ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "c", "--quiet"}).status, 0);
        ASSERT_EQ(::mknod((dir + "/mydev").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        RunResult r = runLdsubArgs(dir, {"plot", "c.pairs.tsv", "-o", "mydev", "--force"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "mydev exists and is a character device; not replaced")) << r.err;
        EXPECT_EQ(typeAt(dir + "/mydev"), "device");
    }
}

// A run that fails while it writes (here at a file size limit, wherever it falls) leaves the
// tables of the earlier run as they were, and no new file beside them.
TEST(CommandLineOutputs, AFailedRunLeavesTheEarlierTablesUntouched) {
    // bash counts the limit in KiB: 67 lets freq.tsv and ohta.tsv through and stops pairs.tsv
    // when it is closed, 3 stops freq.tsv while it is written.
    for (int blocks : {3, 67}) {
        SCOPED_TRACE(blocks);
        const std::string dir = makeTempDir();
        ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "m", "--loci", "1-3", "--quiet"}).status, 0);
        const auto before = snapshot(dir);
        RunResult r =
            runCommand(dir, {"/bin/bash", "-c",
                             "ulimit -f " + std::to_string(blocks) + "; exec \"$0\" table \"$1\" -o m --force --quiet",
                             ldsubBinary(), kCats});
        EXPECT_EQ(r.status, 101) << r.err;
        EXPECT_EQ(snapshot(dir), before);
    }
}

// Two runs with one prefix: the second refuses while the first holds the prefix, with --force
// too, and a run without --force never replaces a table that appeared while it computed.
TEST(CommandLineOutputs, OneRunAtATimePerPrefix) {
    // Every test takes all its shuffles: a run of some seconds.
    const std::vector<std::string> slow = {ldsubBinary(), "table",        kCats, "-o",        "m", "--permutations",
                                           "20000",       "--stop-after", "0",   "--threads", "1", "--quiet"};
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        const std::string dir = makeTempDir();
        std::vector<std::string> first = slow;
        if (force) first.push_back("--force");
        StartedRun a = startCommand(dir, first, "");
        ::usleep(300000);
        std::vector<std::string> second = {"table", kCats, "-o", "m", "--quiet"};
        if (force) second.push_back("--force");
        RunResult b = runLdsubArgs(dir, second);
        EXPECT_EQ(b.status, 1) << b.err;
        EXPECT_TRUE(contains(b.err, "another run is writing m")) << b.err;
        RunResult ra = finishLdsub(a);
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_EQ(listDir(dir),
                  (std::vector<std::string>{"m.freq.tsv", "m.ohta.tsv", "m.pairs.tsv", "m.run.tsv", "m.summary.tsv"}));
        EXPECT_TRUE(contains(readFileBytes(dir + "/m.run.tsv"), "permutations\t20000\n"));
    }
    // A table that appears during the run, written by something else.
    const std::string dir = makeTempDir();
    StartedRun a = startCommand(dir, slow, "");
    ::usleep(300000);
    writeFileBytes(dir + "/m.pairs.tsv", "someone else's");
    RunResult ra = finishLdsub(a);
    EXPECT_EQ(ra.status, 1) << ra.err;
    EXPECT_TRUE(contains(ra.err, "m.pairs.tsv exists")) << ra.err;
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"m.pairs.tsv"}));
    EXPECT_EQ(readFileBytes(dir + "/m.pairs.tsv"), "someone else's");
}

// A --force run replaces the run: the program's own tables of the prefix that it does not write
// go, and it says so.  Names that would make hidden files, or a file named "-", or a picture
// named after a device, are usage errors.
TEST(CommandLineOutputs, ARunReplacesTheRunAndItsNamesAreFiles) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "m", "--alleles", "--quiet"}).status, 0);
    writeFileBytes(dir + "/m.notes.txt", "mine");
    RunResult r = runLdsubArgs(dir, {"table", kCats, "-o", "m", "--scope", "pooled", "--force", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "m.ohta.tsv")) << r.err;
    EXPECT_TRUE(contains(r.err, "m.allele_pairs.tsv")) << r.err;
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"m.freq.tsv", "m.notes.txt", "m.pairs.tsv", "m.run.tsv", "m.summary.tsv"}));

    struct Usage {
        std::vector<std::string> args;
        const char* message;
    } usages[] = {
        {{"table", kCats, "-o", "."}, "is a directory"},
        {{"table", kCats, "-o", ".."}, "is a directory"},
        {{"table", kCats, "-o", "sub/."}, "is a directory"},
        {{"convert", kCats, "-"}, "give a file name"},
        {{"plot", "fifo.pairs.tsv"}, "-o"},
    };
    for (const Usage& u : usages) {
        SCOPED_TRACE(u.args.back());
        const std::string empty = makeTempDir();
        ::mkdir((empty + "/sub").c_str(), 0755);
        ::mkfifo((empty + "/fifo.pairs.tsv").c_str(), 0644);
        RunResult bad = runLdsubArgs(empty, u.args, "", 20);
        EXPECT_EQ(bad.status, 64) << bad.err;
        EXPECT_TRUE(contains(bad.err, u.message)) << bad.err;
        EXPECT_EQ(listDir(empty), (std::vector<std::string>{"fifo.pairs.tsv", "sub"}));
    }
}

// Temporary files: a run killed with SIGKILL leaves none, where the file system makes them
// without names; those of the prefix that a dead run left under a name are removed by the next
// run, not those of a live one or of another prefix.  A temporary name is never longer than its
// final one.
TEST(CommandLineOutputs, TemporariesDoNotOutliveTheirRun) {
    {
        const std::string dir = makeTempDir();
        StartedRun a = startCommand(dir,
                                    {ldsubBinary(), "table", kCats, "-o", "kill", "--permutations", "20000",
                                     "--stop-after", "0", "--threads", "1", "--quiet"},
                                    "");
        ::usleep(300000);
        ::kill(a.pid, SIGKILL);
        RunResult ra = finishLdsub(a);
        EXPECT_EQ(ra.status, 128 + SIGKILL);
        EXPECT_TRUE(listDir(dir).empty()) << listDir(dir).front();
    }
    {
        const std::string dir = makeTempDir();
        // A process number that is free: a child that has ended.
        pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        const std::string dead = ".m.freq.tsv.tmp" + std::to_string(child) + "-1";
        const std::string live = ".m.pairs.tsv.tmp" + std::to_string(::getpid()) + "-1";
        const std::string other = ".n.freq.tsv.tmp" + std::to_string(child) + "-1";
        const std::string similar = ".m.freq.tsv2.tmp" + std::to_string(child) + "-1";  // not of an output
        for (const std::string& name : {dead, live, other, similar}) writeFileBytes(dir + "/" + name, "left");
        ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "m", "--quiet"}).status, 0);
        EXPECT_FALSE(fileExists(dir + "/" + dead));
        EXPECT_TRUE(fileExists(dir + "/" + live));
        EXPECT_TRUE(fileExists(dir + "/" + other));
        EXPECT_TRUE(fileExists(dir + "/" + similar));
    }
    const std::string dir = makeTempDir();
    const std::string prefix(240, 'p');
    for (const char* force : {"--quiet", "--force"}) {
        RunResult r = runLdsubArgs(dir, {"table", kCats, "-o", prefix, "--quiet", force});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(listDir(dir).size(), 5u);
}

// Threads that cannot start (an address-space limit leaves no room for their stacks) do not end
// the run: it goes on with those that started, the calling one at least, and its tables are the
// tables of any number of threads; or, when the threads that started leave too little memory for
// the work (each takes an arena of the allocator, as many as contend for one), it ends with the
// heap-overflow status and leaves nothing.  (Not under the sanitizers, which need more address
// space than any such limit leaves.)
TEST(CommandLineThreads, ARunGoesOnWithTheThreadsThatStarted) {
    if (kSanitized) GTEST_SKIP() << "an address-space limit and AddressSanitizer do not go together";
    const std::string dir = makeTempDir();
    ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "one", "--threads", "1", "--quiet"}).status, 0);
    int completed = 0;
    // The tighter limit leaves some threads without room for their first allocations.
    for (int run = 0; run < 12; ++run) {
        const std::string limit = run % 2 == 0 ? "300000" : "120000";
        RunResult r =
            runCommand(dir, {"/bin/sh", "-c",
                             "ulimit -v " + limit + "; exec \"$0\" table \"$1\" -o tv --threads 200 --quiet --force",
                             ldsubBinary(), kCats});
        if (r.status == 203) {
            EXPECT_TRUE(contains(r.err, "ldsub table: heap overflow: no memory is left")) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        ++completed;
        for (const char* table : {".pairs.tsv", ".ohta.tsv", ".freq.tsv"})
            EXPECT_EQ(readFileBytes(dir + "/tv" + table), readFileBytes(dir + "/one" + table)) << table;
    }
    EXPECT_GT(completed, 0);
    for (const std::string& name : listDir(dir)) EXPECT_NE(name[0], '.') << name;
}

// Messages of the command-line modes that say what to do: a run-time error starts with what
// failed, in words, and keeps its status; a mistyped option or mode gets the nearest one; an
// empty list is a usage error in every mode, and position 0 says that positions start at 1.
TEST(CommandLineMessages, SayWhatFailedAndWhatToType) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "c", "--quiet"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;  // the start of standard error
    } cases[] = {
        {{"table", "x.gen"}, 2, "ldsub table: cannot open x.gen for reading: No such file or directory\n"},
        {{"convert", "x.gen", "y"}, 2, "ldsub convert: cannot open x.gen for reading: No such file or directory\n"},
        {{"plot", "x.pairs.tsv"}, 2, "ldsub plot: cannot open x.pairs.tsv for reading: No such file or directory\n"},
        {{"table", kCats, "-o", "no/dir/m"},
         3,
         "ldsub table: cannot create no/dir/m.freq.tsv: No such file or directory\n"},
        {{"table", kCats, "-o", "u", "--permutation", "5"},
         64,
         "ldsub: The following arguments were not expected: 5 --permutation; did you mean --permutations?\n"},
        {{"plot", "c.pairs.tsv", "--valeu", "q"},
         64,
         "ldsub: The following arguments were not expected: q --valeu; did you mean --value?\n"},
        {{"tabel", kCats},
         64,
         "ldsub: \"tabel\" is not a mode; did you mean table? The modes are convert, table, merge and plot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult r = runLdsubArgs(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    struct Usage {
        std::vector<std::string> args;
        const char* message;
    } usages[] = {
        {{"table", kCats, "-o", "u", "--scope", ""}, "--scope"},
        {{"plot", "c.pairs.tsv", "-o", "u.svg", "--scope", ""}, "--scope"},
        {{"table", kCats, "-o", "u", "--loci", ""}, "--loci"},
        {{"convert", kCats, "out", "--loci", ""}, "--loci"},
        {{"plot", "c.pairs.tsv", "-o", "u.svg", "--pops", ""}, "--pops"},
        {{"table", kCats, "-o", "u", "--pops", ""}, "--pops"},
        {{"table", kCats, "-o", "u", "--loci", "0"}, "positions start at 1"},
        {{"convert", kCats, "out", "--pops", "0-3"}, "positions start at 1"},
    };
    for (const Usage& u : usages) {
        SCOPED_TRACE(u.args[0] + " " + u.message);
        RunResult r = runLdsubArgs(dir, u.args);
        EXPECT_EQ(r.status, 64) << r.err;
        EXPECT_TRUE(contains(r.err, u.message)) << r.err;
    }
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"c.freq.tsv", "c.ohta.tsv", "c.pairs.tsv", "c.run.tsv", "c.summary.tsv"}));
}

// Inputs that a spreadsheet, R or a forgotten line made from a good one: the message says what
// happened, not only that a column is missing.
TEST(CommandLineMessages, DamagedInputsAreNamedForWhatHappenedToThem) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(runLdsubArgs(dir, {"table", kCats, "-o", "c", "--quiet"}).status, 0);
    const std::string pairs = readFileBytes(dir + "/c.pairs.tsv");
    std::string quoted;
    for (char ch : pairs.substr(0, pairs.find('\n'))) quoted += ch == '\t' ? std::string("\"\t\"") : std::string(1, ch);
    writeFileBytes(dir + "/bom.pairs.tsv", "\xEF\xBB\xBF" + pairs);
    writeFileBytes(dir + "/quoted.pairs.tsv", "\"" + quoted + "\"" + pairs.substr(pairs.find('\n')));
    const std::string genepop = readFileBytes(kCats);
    writeFileBytes(dir + "/untitled.gen", genepop.substr(genepop.find('\n') + 1));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"plot", "bom.pairs.tsv", "-o", "b.svg"}, "byte-order mark"},
        {{"plot", "quoted.pairs.tsv", "-o", "q.svg"}, "quote = FALSE"},
        {{"table", "untitled.gen", "-o", "u", "--from", "genepop"}, "line 1 of a Genepop file is its title"},
    };
    // FSTAT numbers its populations: --pops 3 is a position, the third, here the one numbered 5.
    writeFileBytes(dir + "/numbered.dat", "5 2 2 1\nL1\nL2\n2 11 12\n2 12 12\n3 22 21\n3 11 21\n5 21 22\n5 12 11\n");
    RunResult fstat = runLdsubArgs(dir, {"table", "numbered.dat", "-o", "f", "--pops", "3", "--quiet"});
    EXPECT_EQ(fstat.status, 0) << fstat.err;
    EXPECT_TRUE(
        contains(fstat.err, "--pops 3 is a position: the 3rd population, \"5\"; the population named \"3\" is the 2nd"))
        << fstat.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult r = runLdsubArgs(dir, c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
}

// The interactive program reads file names of at most 15 characters: a longer answer is cut, and
// standard error says so beside the error that follows; the dialogue keeps its bytes.
TEST(InteractiveMessages, ALongFileNameIsSaidToBeCut) {
    const std::string dir = makeTempDir();
    RunResult cut = runLdsub(dir, "n\nn\nn\ny\nswallowtails.txt\nfr.txt\n");
    RunResult plain = runLdsub(dir, "n\nn\nn\ny\nswallowtails.tx\nfr.txt\n");
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(cut.out, plain.out);
    EXPECT_TRUE(contains(cut.err, "opening swallowtails.tx for reading")) << cut.err;
    EXPECT_TRUE(contains(cut.err, "swallowtails.txt was cut to its first 15 characters, swallowtails.tx")) << cut.err;
    EXPECT_FALSE(contains(plain.err, "cut")) << plain.err;
}

namespace {

std::vector<std::string> splitOn(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

// Cells and names: a tab or line end in a file name is escaped in run.tsv; a NUL byte in a name
// is refused; names that are not UTF-8 are read as Latin-1 and written as UTF-8 by every mode;
// and names made distinct follow one rule in every mode: a name that is distinct keeps it.
TEST(CommandLineNames, EveryCellIsOneCellAndEveryNameOneRule) {
    const std::string dir = makeTempDir();
    writeFileBytes(dir + "/in\tx.gen", readFileBytes(kCats));
    ASSERT_EQ(runLdsubArgs(dir, {"table", "in\tx.gen", "-o", "a\nb", "--quiet"}).status, 0);
    const std::string run = readFileBytes(dir + "/a\nb.run.tsv");
    ASSERT_FALSE(run.empty());
    for (const std::string& line : splitOn(run.substr(0, run.size() - 1), '\n'))
        EXPECT_EQ(splitOn(line, '\t').size(), 2u) << line;
    EXPECT_TRUE(contains(run, "\ninput\tin\\tx.gen\n")) << run;
    EXPECT_TRUE(contains(run, "-o a\\nb")) << run;

    // A NUL byte in a population name, in the genotypes and in a pairs table.
    writeFileBytes(dir + "/nul.txt", std::string("1 1\nNo\0rth\n1\nA    2\n1 2\n", 25));
    RunResult nul = runLdsubArgs(dir, {"table", "nul.txt", "-o", "n", "--quiet"});
    EXPECT_EQ(nul.status, 1);
    EXPECT_TRUE(contains(nul.err, "nul.txt: line 2: a NUL byte")) << nul.err;
    std::string pairs = readFileBytes(dir + "/a\nb.pairs.tsv");
    pairs.replace(pairs.find("\tP0") + 2, 1, std::string(1, '\0'));
    writeFileBytes(dir + "/nul.pairs.tsv", pairs);
    RunResult nulPlot = runLdsubArgs(dir, {"plot", "nul.pairs.tsv", "--quiet"});
    EXPECT_EQ(nulPlot.status, 1);
    EXPECT_TRUE(contains(nulPlot.err, "line 2: a NUL byte")) << nulPlot.err;

    // Latin-1 names ("Mälaren", "Öland" as one byte per letter), and names that need telling apart.
    const std::string latin = "3 1\nM\xE4laren\n1\n\xD6land\n1\n\xD6land\n1\nA    2\n1 2\n2 2\n1 1\n";
    writeFileBytes(dir + "/latin.txt", latin);
    RunResult table = runLdsubArgs(dir, {"table", "latin.txt", "-o", "l"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(contains(table.err, "not UTF-8")) << table.err;
    const std::string freq = readFileBytes(dir + "/l.freq.tsv");
    EXPECT_TRUE(contains(freq, "\tM\xC3\xA4laren\t")) << freq;
    EXPECT_TRUE(contains(freq, "\t\xC3\x96land~2\t")) << freq;
    EXPECT_FALSE(contains(freq, "\xE4laren")) << freq;
    RunResult convert = runLdsubArgs(dir, {"convert", "latin.txt", "latin.gen", "--to", "genepop", "--quiet"});
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_TRUE(
        contains(readFileBytes(dir + "/latin.gen.codes.tsv") + readFileBytes(dir + "/latin.gen"), "M\xC3\xA4laren"));

    // A name that fits keeps it; only the repeated one changes, in every mode.
    const std::string repeated = "3 1\nAAAAAAAA\n1\nAAAAAAAA\n1\nAAAAAAAA~2\n1\nA    2\n1 2\n2 2\n1 1\n";
    writeFileBytes(dir + "/rep.txt", repeated);
    ASSERT_EQ(runLdsubArgs(dir, {"convert", "rep.txt", "rep.out", "--quiet"}).status, 0);
    EXPECT_TRUE(contains(readFileBytes(dir + "/rep.out"), "AAAAAAAA\r\n1\r\nAAAAAAAA~3\r\n1\r\nAAAAAAAA~2\r\n"))
        << readFileBytes(dir + "/rep.out");
    ASSERT_EQ(runLdsubArgs(dir, {"table", "rep.txt", "-o", "rep", "--quiet"}).status, 0);
    const std::string repFreq = readFileBytes(dir + "/rep.freq.tsv");
    EXPECT_TRUE(contains(repFreq, "subpop\tAAAAAAAA~3\t")) << repFreq;
    EXPECT_TRUE(contains(repFreq, "subpop\tAAAAAAAA~2\t")) << repFreq;
}

namespace {

// The program started where it cannot make files without names: /proc, through which it links
// them, is hidden in a mount name space of its own (root only).
std::vector<std::string> withoutProc(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", ldsubBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

// Where files cannot be made without names, the outputs are written under temporary names: the
// same all or nothing, no name replaced without --force, temporaries of a killed run removed by
// the next one, and a long prefix that fits.
TEST(CommandLineOutputs, NamedTemporariesKeepTheSameRules) {
    const std::string probe = makeTempDir();
    if (::geteuid() != 0 || runCommand(probe, withoutProc({"--version"})).status != 0)
        GTEST_SKIP() << "needs root for a mount name space";
    {
        const std::string dir = makeTempDir();
        ASSERT_EQ(runCommand(dir, withoutProc({"table", kCats, "-o", "m", "--loci", "1-3", "--quiet"})).status, 0);
        const auto before = snapshot(dir);
        std::vector<std::string> argv = withoutProc({"table", kCats, "-o", "m", "--force", "--quiet"});
        // bash counts the limit in KiB: pairs.tsv is stopped when it is closed, as above.
        argv.insert(argv.begin(), {"/bin/bash", "-c", "ulimit -f 67; exec \"$@\"", "run"});
        RunResult r = runCommand(dir, argv);
        EXPECT_EQ(r.status, 101) << r.err;
        EXPECT_EQ(snapshot(dir), before);
    }
    {
        const std::string dir = makeTempDir();
        StartedRun a = startCommand(dir,
                                    withoutProc({"table", kCats, "-o", "m", "--permutations", "20000", "--stop-after",
                                                 "0", "--threads", "1", "--quiet"}),
                                    "");
        ::usleep(300000);
        writeFileBytes(dir + "/m.pairs.tsv", "someone else's");
        RunResult ra = finishLdsub(a);
        EXPECT_EQ(ra.status, 1) << ra.err;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"m.pairs.tsv"}));
    }
    {
        const std::string dir = makeTempDir();
        StartedRun a = startCommand(dir,
                                    withoutProc({"table", kCats, "-o", "kill", "--permutations", "20000",
                                                 "--stop-after", "0", "--threads", "1", "--quiet"}),
                                    "");
        ::usleep(300000);
        ::kill(a.pid, SIGKILL);
        finishLdsub(a);
        EXPECT_FALSE(listDir(dir).empty()) << "a run killed outright leaves its named temporaries";
        EXPECT_EQ(runCommand(dir, withoutProc({"table", kCats, "-o", "kill", "--quiet"})).status, 0);
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"kill.freq.tsv", "kill.ohta.tsv", "kill.pairs.tsv",
                                                          "kill.run.tsv", "kill.summary.tsv"}));
    }
    const std::string dir = makeTempDir();
    const std::string prefix(240, 'p');
    for (const char* force : {"--quiet", "--force"})
        EXPECT_EQ(runCommand(dir, withoutProc({"table", kCats, "-o", prefix, "--quiet", force})).status, 0);
    EXPECT_EQ(listDir(dir).size(), 5u);
}
