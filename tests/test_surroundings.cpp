// Runs in careless or hostile surroundings, end to end: two runs in one directory, files planted
// where the scratch file goes, names with a NUL byte, answers cut off, closed standard descriptors,
// and pipes as the input file.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tests/support.h"

namespace {

const char* const kAllAnswers = "y\ny\n0.05\ny\ny\nin.txt\nld.txt\nfr.txt\noh.txt\n";
const char* const kFifoAnswers = "y\ny\n0.05\ny\ny\nin.fifo\nld.txt\nfr.txt\noh.txt\n";

std::string exampleData() { return readFileBytes(sourceDir() + "/examples/example.txt"); }

std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) != nullptr ? buf : path;
}

// The reports and the scratch file a complete run with every answer yes leaves.
struct Reports {
    std::string ld, fr, oh, tempo;
    bool operator==(const Reports&) const = default;
};

Reports reportsIn(const std::string& dir) {
    return {readFileBytes(dir + "/ld.txt"), readFileBytes(dir + "/fr.txt"), readFileBytes(dir + "/oh.txt"),
            readFileBytes(dir + "/tempo")};
}

// The reports of the example data read from a plain file.
const Reports& referenceReports() {
    static const Reports reports = [] {
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", exampleData());
        RunResult r = runLdsub(dir, kAllAnswers);
        EXPECT_EQ(r.status, 0) << r.err;
        return reportsIn(dir);
    }();
    return reports;
}

// Waits until a run has opened the FIFO for reading (it then holds the lock of its directory and
// waits for the data), and returns the FIFO's writing end, or -1 after 20 seconds.
int fifoWriterOnceRead(const std::string& fifo) {
    for (int i = 0; i < 2000; ++i) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return -1;
}

void writeAndClose(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (k <= 0) break;
        done += static_cast<std::size_t>(k);
    }
    ::close(fd);
}

// The directory of a run locked as a run locks it, for as long as the object lives.
struct HeldLock {
    int fd;
    explicit HeldLock(const std::string& dir) : fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { ::close(fd); }
};

std::string lockRefusal(const std::string& dir) {
    return "ldsub: another run is using the scratch file \"tempo\" of the directory \"" + realPath(dir) +
           "\"; wait for it to end or run in another directory\n";
}

}  // namespace

// A second run in the directory of a run in progress is refused before it touches any file, and
// the first run's reports are those of a run alone.  The first run reads a FIFO, so it waits,
// holding its lock, until the test writes the data.
TEST(SharedDirectory, ASecondRunIsRefusedWhileTheFirstRuns) {
    std::string dir = makeTempDir();
    ASSERT_EQ(::mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
    StartedRun first = startLdsub(dir, kFifoAnswers);
    int writer = fifoWriterOnceRead(dir + "/in.fifo");
    ASSERT_GE(writer, 0);

    RunResult second = runLdsub(dir, "y\nn\n0.05\nn\nn\nother.txt\nld2.txt\n");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, lockRefusal(dir));
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.fifo"});

    writeAndClose(writer, exampleData());
    RunResult r = finishLdsub(first);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(reportsIn(dir) == referenceReports());
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"fr.txt", "in.fifo", "ld.txt", "oh.txt", "tempo"}));
}

// Only runs with LD output take the lock; it is released when the run ends.
TEST(SharedDirectory, TheLockConcernsRunsWithLdOutput) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", exampleData());
    {
        HeldLock lock(dir);
        RunResult refused = runLdsub(dir, kAllAnswers);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, lockRefusal(dir));
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.txt"});
        RunResult freqOnly = runLdsub(dir, "n\nn\nn\ny\nin.txt\nfr.txt\n");
        EXPECT_EQ(freqOnly.status, 0) << freqOnly.err;
    }
    RunResult r = runLdsub(dir, kAllAnswers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(reportsIn(dir) == referenceReports());
}

// Whatever stands where the scratch file goes, other than a plain file of its own, is refused
// right after the dialogue and left as it was, as is the file it leads to.
TEST(ScratchFile, PlantedFilesAreRefused) {
    const std::string tail = "; remove it or run in another directory\n";
    struct Case {
        const char* what;
        void (*plant)(const std::string& dir);  // dir holds in.txt and ../victim
        std::string message;                    // empty: the run completes
    } cases[] = {
        {"a symbolic link", [](const std::string& d) { ASSERT_EQ(::symlink("../victim", (d + "/tempo").c_str()), 0); },
         "ldsub: the scratch file \"tempo\" is a symbolic link" + tail},
        {"a dangling symbolic link",
         [](const std::string& d) { ASSERT_EQ(::symlink("made", (d + "/tempo").c_str()), 0); },
         "ldsub: the scratch file \"tempo\" is a symbolic link" + tail},
        {"a hard link",
         [](const std::string& d) { ASSERT_EQ(::link((d + "/../victim").c_str(), (d + "/tempo").c_str()), 0); },
         "ldsub: the scratch file \"tempo\" is not a file of its own (it has other hard links)" + tail},
        {"a directory", [](const std::string& d) { ASSERT_EQ(::mkdir((d + "/tempo").c_str(), 0700), 0); },
         "ldsub: the scratch file \"tempo\" is not a plain file" + tail},
        {"a FIFO", [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/tempo").c_str(), 0600), 0); },
         "ldsub: the scratch file \"tempo\" is not a plain file" + tail},
        {"a plain file", [](const std::string& d) { writeFileBytes(d + "/tempo", "old scratch"); }, ""},
    };
    for (const Case& c : cases) {
        std::string base = makeTempDir();
        std::string dir = base + "/run";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        writeFileBytes(base + "/victim", "victim");
        writeFileBytes(dir + "/in.txt", exampleData());
        c.plant(dir);
        struct stat before;
        ASSERT_EQ(::lstat((dir + "/tempo").c_str(), &before), 0);
        RunResult r = runLdsub(dir, kAllAnswers, 20);
        EXPECT_EQ(readFileBytes(base + "/victim"), "victim") << c.what;
        EXPECT_EQ(listDir(base), (std::vector<std::string>{"run", "victim"})) << c.what;
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
            EXPECT_TRUE(reportsIn(dir) == referenceReports()) << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"in.txt", "tempo"})) << c.what;
        struct stat after;
        ASSERT_EQ(::lstat((dir + "/tempo").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    }
}

// A link planted after the checks, while the run reads its input, is refused when the scratch
// file is opened, the same way.
TEST(ScratchFile, ALinkPlantedDuringTheRunIsNotFollowed) {
    std::string base = makeTempDir();
    std::string dir = base + "/run";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    writeFileBytes(base + "/victim", "victim");
    ASSERT_EQ(::mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
    StartedRun run = startLdsub(dir, kFifoAnswers);
    int writer = fifoWriterOnceRead(dir + "/in.fifo");
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::symlink("../victim", (dir + "/tempo").c_str()), 0);
    writeAndClose(writer, exampleData());
    RunResult r = finishLdsub(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ldsub: the scratch file \"tempo\" is a symbolic link; remove it or run in another directory\n");
    EXPECT_EQ(readFileBytes(base + "/victim"), "victim");
}

// The checks after the dialogue come in the order: names that clash, names with a NUL byte, the
// scratch file, the lock; each refuses before the next is made and before the input is opened.
TEST(ChecksAfterTheDialogue, RefuseInTheirOrder) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string answers;
        bool plantLink;
        bool holdLock;
        std::string message;
    } cases[] = {
        {"a NUL byte in the frequency table's name", "n\nn\nn\ny\nin.txt\nfr\0.txt\n"s, false, false,
         "ldsub: the allelic frequencies output file name \"fr\\0.txt\" holds a NUL byte, which no file name can hold; "
         "type the name without it\n"},
        {"a NUL byte in the input name", "n\nn\nn\ny\nin.txt\0x\nfr.txt\n"s, false, false,
         "ldsub: the input file name \"in.txt\\0x\" holds a NUL byte, which no file name can hold; type the name "
         "without it\n"},
        {"a clash before a NUL byte", "y\nn\n0.05\nn\ny\nin.txt\nin.txt\nfr\0\n"s, true, true,
         "ldsub: the LD output file \"in.txt\" is the input file \"in.txt\"; writing it would destroy the input\n"},
        {"a NUL byte before the scratch file", "y\nn\n0.05\nn\nn\nin.txt\nld\0.txt\n"s, true, true,
         "ldsub: the LD output file name \"ld\\0.txt\" holds a NUL byte, which no file name can hold; type the name "
         "without it\n"},
        {"the scratch file before the lock", kAllAnswers, true, true,
         "ldsub: the scratch file \"tempo\" is a symbolic link; remove it or run in another directory\n"},
        {"the lock before the input", "y\nn\n0.05\nn\nn\nnone.txt\nld.txt\n", false, true, ""},
    };
    for (const Case& c : cases) {
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", exampleData());
        std::vector<std::string> files{"in.txt"};
        if (c.plantLink) {
            ASSERT_EQ(::symlink("made", (dir + "/tempo").c_str()), 0);
            files.push_back("tempo");
        }
        std::unique_ptr<HeldLock> lock(c.holdLock ? new HeldLock(dir) : nullptr);
        RunResult r = runLdsub(dir, c.answers, 20);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.message.empty() ? lockRefusal(dir) : c.message) << c.what;
        EXPECT_EQ(listDir(dir), files) << c.what;
    }
}

// Answers that end early read as before (a yes/no as no, a name as empty: standard output), and
// the run says once which reports go to standard output because of it.
TEST(CutOffAnswers, TheRunSaysWhereTheReportsGo) {
    const std::string head = "ldsub: standard input ended before the dialogue was complete; ";
    struct Case {
        const char* answers;
        std::string err;  // standard error, exactly
        std::vector<std::string> files;
    } cases[] = {
        {"y\ny\n0.05\ny\ny\nin.txt\n",
         head + "the LD report, the allele frequency table and the Ohta report go to standard output\n",
         {"in.txt", "tempo"}},
        {"y\nn\n0.05\nn\ny\nin.txt\nld.txt\n",
         head + "the allele frequency table goes to standard output\n",
         {"in.txt", "ld.txt", "tempo"}},
        // A last line without its line end is an answer.
        {"n\nn\ny\ny\nin.txt\nfr.txt", head + "the Ohta report goes to standard output\n", {"fr.txt", "in.txt"}},
        // Empty names typed: standard output by choice, nothing to say.
        {"n\nn\ny\ny\nin.txt\n\n\n", "", {"in.txt"}},
    };
    for (const Case& c : cases) {
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", exampleData());
        RunResult r = runLdsub(dir, c.answers);
        EXPECT_EQ(r.status, 0) << c.answers << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << c.answers;
        EXPECT_EQ(listDir(dir), c.files) << c.answers;
    }
    // The reports still reach standard output.
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", exampleData());
    RunResult r = runLdsub(dir, "y\ny\n0.05\ny\ny\nin.txt\n");
    EXPECT_NE(r.out.find(referenceReports().fr), std::string::npos);
    EXPECT_NE(r.out.find("ANALYSIS OF LINKAGE DESEQUILIBRIUM BETWEEN"), std::string::npos);
    EXPECT_NE(r.out.find("VARIANCE COMPONENTS OF LINKAGE DESEQUILIBRIUM\r\n"), std::string::npos);
}

// A run-time error that the end of the answers causes says so; a name typed empty is told apart.
TEST(CutOffAnswers, AMissingInputNameSaysThatStandardInputEnded) {
    struct Case {
        const char* answers;
        const char* words;
    } cases[] = {
        {"y\ny\n0.05\nn\nn\n", "file not found: standard input ended before the input file name was given; "},
        {"", "file not found: standard input ended before the input file name was given; "},
        {"n\nn\nn\nn\n\n", "file not found: no input file name was given; "},
    };
    for (const Case& c : cases) {
        std::string dir = makeTempDir();
        RunResult r = runLdsub(dir, c.answers);
        EXPECT_EQ(r.status, 2) << c.answers;
        EXPECT_EQ(r.err.rfind("Runtime error 2 at $", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(std::string("\n") + c.words), std::string::npos) << r.err;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{}) << c.answers;
    }
}

// A closed standard descriptor is opened on /dev/null before anything else, so that no file the
// run opens takes its number: the console's text never lands in a report.
TEST(ClosedDescriptors, AreOpenedOnDevNull) {
    // Standard input closed: the answers end at once.
    std::string dir = makeTempDir();
    Launch stdinClosed;
    stdinClosed.closedDescriptors = {0};
    RunResult r = runLdsub(dir, kAllAnswers, stdinClosed);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("standard input ended before the input file name was given"), std::string::npos) << r.err;

    for (int closed : {1, 2}) {
        std::string runDir = makeTempDir();
        ASSERT_EQ(::mkfifo((runDir + "/in.fifo").c_str(), 0600), 0);
        Launch launch;
        launch.closedDescriptors = {closed};
        StartedRun run = startLdsub(runDir, kFifoAnswers, launch);
        int writer = fifoWriterOnceRead(runDir + "/in.fifo");
        ASSERT_GE(writer, 0);
        char target[PATH_MAX] = "";
        std::string link = "/proc/" + std::to_string(run.pid) + "/fd/" + std::to_string(closed);
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0), "/dev/null") << closed;
        writeAndClose(writer, exampleData());
        RunResult result = finishLdsub(run);
        EXPECT_EQ(result.status, 0) << closed << "\n" << result.err;
        EXPECT_TRUE(reportsIn(runDir) == referenceReports()) << closed;
    }
}

// The data is read once: a FIFO or a pipe (a process substitution's /dev/fd name) works as the
// input file and gives the reports of a plain file.
TEST(PipesAsInput, GiveTheReportsOfAPlainFile) {
    std::string dir = makeTempDir();
    ASSERT_EQ(::mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
    StartedRun run = startLdsub(dir, kFifoAnswers);
    int writer = fifoWriterOnceRead(dir + "/in.fifo");
    ASSERT_GE(writer, 0);
    writeAndClose(writer, exampleData());
    RunResult r = finishLdsub(run, 30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(reportsIn(dir) == referenceReports());

    std::string other = makeTempDir();
    Launch pipe;
    pipe.pipeOnFd3 = true;
    pipe.fd3Bytes = exampleData();
    RunResult p = runLdsub(other, "y\ny\n0.05\ny\ny\n/dev/fd/3\nld.txt\nfr.txt\noh.txt\n", pipe, 30);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(reportsIn(other) == referenceReports());
}
