#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/dialogue.h"
#include "driver/run.h"
#include "tests/support.h"
#include "textio/failurereport.h"

namespace {

struct Outcome {
    int status = -1;      // exit status of the dialogue process (0 when the dialogue completed)
    std::string summary;  // options and names as "PpOF level|input|ld|freq|ohta"
};

// Runs the dialogue in a child process whose standard input holds `answers`.
Outcome dialogueWith(const std::string& answers) {
    int in[2], back[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(back), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::close(in[1]);
        ::close(back[0]);
        InteractiveRun* ws = new InteractiveRun;
        // A failure of the dialogue ends the child as it ends the program.
        if (int failed = runReported("",
                                     [&] {
                                         runDialogue(*ws);
                                         return 0;
                                     });
            failed != 0)
            _exit(failed);
        const RunOptions& o = ws->options;
        char level[64];
        std::snprintf(level, sizeof level, "%.17g", o.significanceLevel);
        std::string s = std::string(o.wantPairwise ? "P" : "-") + (o.wantPooled ? "p" : "-") +
                        (o.wantOhta ? "O" : "-") + (o.wantFreqTable ? "F" : "-") + " " + level + "|" +
                        ws->inputFileName + "|" + ws->ldFileName + "|" + ws->freqFileName + "|" + ws->ohtaFileName;
        ssize_t ignored = ::write(back[1], s.data(), s.size());
        (void)ignored;
        _exit(0);
    }
    ::close(in[0]);
    ::close(back[1]);
    ssize_t ignored = ::write(in[1], answers.data(), answers.size());
    (void)ignored;
    ::close(in[1]);
    Outcome r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(back[0], buf, sizeof buf)) > 0) r.summary.append(buf, static_cast<std::size_t>(n));
    ::close(back[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const char* const kOnePair = "1 2\r\nPop1\r\n2\r\nADH  2\r\nPGM  2\r\n1 2 1 1\r\n2 2 1 2\r\n";
const char* const kOneLocus = "1 1\r\nPop1\r\n2\r\nADH  2\r\n1 2\r\n2 2\r\n";

}  // namespace

TEST(Dialogue, AnswersAndNames) {
    struct Case {
        const char* answers;
        int status;
        const char* summary;
    } cases[] = {
        {"yes\nYes\n0.05\nyes\ny\nin.txt\nld.txt\nfr.txt\noh.txt\n", 0,
         "PpOF 0.050000000000000003|in.txt|ld.txt|fr.txt|oh.txt"},
        // A blank before y, n, N and an empty line all mean no; no level is asked without LD.
        {" y\nn\nN\n\nin.txt\n", 0, "---- 0|in.txt|||"},
        // Windows line ends from a script read the same.
        {"y\r\nn\r\n0.01\r\nn\r\nn\r\nin.txt\r\nld.txt\r\n", 0, "P--- 0.01|in.txt|ld.txt||"},
        // Names are cut to 15 characters; leading blanks are kept.
        {"n\nn\nn\ny\n12345678901234567890\n  f\n", 0, "---F 0|123456789012345||  f|"},
        // The rest of the level's line is discarded; blank lines before it are passed over.
        {"n\ny\n0.05 and more words\nn\nn\nin.txt\nld.txt\n", 0, "-p-- 0.050000000000000003|in.txt|ld.txt||"},
        {"y\nn\n\n   \n 0.1\nn\nn\nin.txt\nld.txt\n", 0, "P--- 0.10000000000000001|in.txt|ld.txt||"},
        // Only Ohta: neither the level nor the LD name is asked.
        {"n\nn\ny\nn\nin.txt\noh.txt\n", 0, "--O- 0|in.txt|||oh.txt"},
        // The file names come in the order input, LD, frequencies, Ohta.
        {"n\ny\n0.1\ny\ny\ni\nl\nf\no\n", 0, "-pOF 0.10000000000000001|i|l|f|o"},
        {"y\nn\nabc\n", 106, ""},
        {"y\nn\n1e400\n", 106, ""},
        // The end of standard input: a yes/no reads as no, a name as empty, a level fails.
        {"n\nn\n", 0, "---- 0||||"},
        {"y\n", 106, ""},
        {"y\nn\n\n", 106, ""},
        {"", 0, "---- 0||||"},
    };
    for (const Case& c : cases) {
        Outcome r = dialogueWith(c.answers);
        EXPECT_EQ(r.status, c.status) << c.answers;
        EXPECT_EQ(r.summary, c.summary) << c.answers;
    }
}

TEST(Dialogue, ConsoleTextsOfACompleteRunWithEveryAnswerNo) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", kOnePair);
    RunResult r = runLdsub(dir, "n\nn\nn\nn\nin.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "\r\n";
    EXPECT_EQ(r.out,
              "Please answer Y or N to the following questions:\r\n"
              "Do you want the LD computation subpop/subpop?\r\n"
              "Do you want the LD computation in all subpopulations?\r\n"
              "Do you want the Ohta\"s LD components variance analysis\r\n"
              "to be performed?\r\n"
              "Do you want an intrasubpopulation allele frequencies table?\r\n"
              "Input data file-Populations names,loci names,\r\n"
              "Genotypes coding-:" +
                  twelve + "               COMPUTING ALLELIC FREQUENCIES ...\r\n" + twelve +
                  "COMPUTING LINKAGE DESEQUILIBRIA BETWEEN ADH    -  PGM  \r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.txt"});  // no file at all is created
}

TEST(Dialogue, ConsoleTextsWithEveryAnswerYes) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", kOneLocus);
    RunResult r = runLdsub(dir, "y\ny\n0.05\ny\ny\nin.txt\nld.txt\nfr.txt\noh.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("What Significance level do you wish?(0.01,0.05,or 0.1 for ex):\r\n"
                         "Do you want the Ohta\"s LD components variance analysis\r\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Genotypes coding-:LD output file:Allelic frequencies output file:"
                         "Ohta LD variance components file:\r\n"),
              std::string::npos);
    // One locus: no pair.  The LD file is created and left empty, no scratch file is made, and
    // the console ends on the frequency screen.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"fr.txt", "in.txt", "ld.txt", "oh.txt"}));
    EXPECT_EQ(readFileBytes(dir + "/ld.txt"), "");
    EXPECT_EQ(r.out.substr(r.out.size() - 52), "\r\n               COMPUTING ALLELIC FREQUENCIES ...\r\n");
}

TEST(RunFailures, EndWithTheirCodesAndLeaveNoOutputBehind) {
    struct Case {
        const char* answers;
        int status;
        const char* message;  // expected at the start of standard error
    } cases[] = {
        {"y\ny\n0.05\ny\ny\nmissing.txt\nld.txt\nfr.txt\noh.txt\n", 2, "Runtime error 2 at $"},
        {"y\nn\n0.05\nn\nn\n\nld.txt\n", 2, "Runtime error 2 at $"},
        {"y\nn\n0.05\nn\nn\nnodir/in.txt\nld.txt\n", 3, "Runtime error 3 at $"},
        {"y\nn\n0.05\nn\nn\nsub\nld.txt\n", 5, "Runtime error 5 at $"},
        {"y\nn\nx\n", 106, "Runtime error 106 at $"},
        {"y\nn\n1e39\nn\nn\nin.txt\nld.txt\n", 205, "Runtime error 205 at $"},
        // Names that would destroy data are refused before anything is opened.
        {"y\nn\n0.05\nn\nn\nin.txt\nin.txt\n", 1, "ldsub: the LD output file \"in.txt\" is the input file"},
        {"y\nn\n0.05\nn\nn\nin.txt\n./in.txt\n", 1, "ldsub: the LD output file \"./in.txt\" is the input file"},
        {"n\nn\nn\ny\nin.txt\ntempo\n", 1, "ldsub: the allelic frequencies output file \"tempo\" is the scratch file"},
        {"y\nn\n0.05\ny\ny\nin.txt\na.txt\nb.txt\n./a.txt\n", 1,
         "ldsub: the Ohta output file \"./a.txt\" is the same file as the LD output file"},
        {"y\nn\n0.05\nn\nn\ntempo\nld.txt\n", 1, "ldsub: the input file \"tempo\" is the scratch file"},
    };
    for (const Case& c : cases) {
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", kOnePair);
        ::mkdir((dir + "/sub").c_str(), 0755);
        writeFileBytes(dir + "/tempo", "kept");
        RunResult r = runLdsub(dir, c.answers);
        EXPECT_EQ(r.status, c.status) << c.answers << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.answers << "\n" << r.err;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"in.txt", "sub", "tempo"})) << c.answers;
        EXPECT_EQ(readFileBytes(dir + "/tempo"), "kept");
        if (c.status != 1) {
            // The report ends with an empty line after the lines in words.
            EXPECT_EQ(r.err.substr(r.err.size() - 2), "\n\n") << r.err;
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

TEST(RunFailures, InputNamedTempoIsReadWhenNoScratchFileIsWritten) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/tempo", kOneLocus);
    RunResult r = runLdsub(dir, "n\nn\nn\ny\ntempo\nfr.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/tempo"), kOneLocus);
}

// A report name that is a dangling link reaches the file the link names once it is created.
TEST(RunFailures, DanglingLinksAreFollowed) {
    struct Case {
        const char* link;
        const char* target;
        const char* answers;
        const char* message;
    } cases[] = {
        {"ldlink", "tempo", "y\nn\n1\nn\nn\nin.txt\nldlink\n",
         "ldsub: the LD output file \"ldlink\" is the scratch file"},
        {"frlink", "ld.txt", "y\nn\n1\nn\ny\nin.txt\nld.txt\nfrlink\n",
         "ldsub: the allelic frequencies output file \"frlink\" is the same file as the LD output file"},
        {"sub/up", "../in.txt", "n\nn\nn\ny\nin.txt\nsub/up\n",
         "ldsub: the allelic frequencies output file \"sub/up\" is the input"},
    };
    for (const Case& c : cases) {
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.txt", kOnePair);
        ::mkdir((dir + "/sub").c_str(), 0755);
        ASSERT_EQ(::symlink(c.target, (dir + "/" + c.link).c_str()), 0);
        RunResult r = runLdsub(dir, c.answers, 20);
        EXPECT_EQ(r.status, 1) << c.link << "\n" << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_FALSE(fileExists(dir + "/tempo"));
        EXPECT_FALSE(fileExists(dir + "/ld.txt"));
    }
}

TEST(RunFailures, LdReportOnAFullDevice) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", kOnePair);
    RunResult r = runLdsub(dir, "y\ny\n0.05\nn\nn\nin.txt\n/dev/full\n");
    EXPECT_EQ(r.status, 101) << r.err;
    EXPECT_EQ(r.err.rfind("Runtime error 101 at $", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
}

// A report that cannot be written to its end (a file size limit, as a full disk): the run ends
// with the disk write error, and every report keeps what the run had written when it ended,
// although the Ohta report still held it in its buffer.
TEST(RunFailures, ReportsKeepWhatWasWrittenWhenTheLdReportFails) {
    const std::string answers = "y\ny\n0.05\ny\ny\nin.txt\nld.txt\nfr.txt\noh.txt\n";
    const std::string cats = readFileBytes(sourceDir() + "/examples/nancycats.txt");
    const std::string whole = makeTempDir();
    writeFileBytes(whole + "/in.txt", cats);
    ASSERT_EQ(runLdsub(whole, answers).status, 0);
    const std::string ld = readFileBytes(whole + "/ld.txt"), ohta = readFileBytes(whole + "/oh.txt");
    ASSERT_GT(ld.size(), 400u * 1024);

    const std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", cats);
    RunResult r = runCommand(dir, {"/bin/bash", "-c", "ulimit -f 400; exec \"$0\"", ldsubBinary()}, answers);
    EXPECT_EQ(r.status, 101) << r.err;
    EXPECT_EQ(r.err.rfind("Runtime error 101 at $00010065\ndisk write error: writing ld.txt: ", 0), 0u) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/ld.txt"), ld.substr(0, 400 * 1024));
    EXPECT_EQ(readFileBytes(dir + "/fr.txt"), readFileBytes(whole + "/fr.txt"));
    const std::string kept = readFileBytes(dir + "/oh.txt");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), ohta.size());
    EXPECT_EQ(kept, ohta.substr(0, kept.size()));
}

// The real dialogue on a terminal: the screen is cleared, and a name is typed on the line of its
// prompt.
TEST(Dialogue, RunsInAPseudoTerminal) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/in.txt", kOneLocus);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execl(LDSUB_BINARY, "ldsub", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string screen;
    auto readUntil = [&](const std::string& text) {
        for (int i = 0; i < 100 && screen.find(text) == std::string::npos; ++i) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                screen.append(buf, static_cast<std::size_t>(n));
            }
        }
        return screen.find(text) != std::string::npos;
    };
    auto type = [&](const char* keys) {
        ASSERT_EQ(::write(master, keys, std::strlen(keys)), (ssize_t)std::strlen(keys));
    };
    ASSERT_TRUE(readUntil("subpop/subpop?")) << screen;
    EXPECT_EQ(screen.rfind("\x1b[2J\x1b[H", 0), 0u) << screen;
    type("n\r");
    ASSERT_TRUE(readUntil("all subpopulations?"));
    type("n\r");
    ASSERT_TRUE(readUntil("to be performed?"));
    type("n\r");
    ASSERT_TRUE(readUntil("frequencies table?"));
    type("y\r");
    ASSERT_TRUE(readUntil("Genotypes coding-:"));
    type("in.txt\r");
    ASSERT_TRUE(readUntil("Allelic frequencies output file:"));
    type("fr.txt\r");
    ASSERT_TRUE(readUntil("COMPUTING ALLELIC FREQUENCIES ..."));
    // The typed name is echoed right after its prompt, on the same line.
    EXPECT_NE(screen.find("Genotypes coding-:in.txt"), std::string::npos) << screen;
    // The progress screen starts on a cleared screen.
    std::size_t progress = screen.find("COMPUTING ALLELIC");
    EXPECT_NE(screen.rfind("\x1b[2J\x1b[H", progress), std::string::npos);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fileExists(dir + "/fr.txt"));
}
