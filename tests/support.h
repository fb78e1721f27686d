// Shared test helpers: temporary directories, whole-file bytes, and runs of the built program
// with answers piped on standard input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/tally.h"
#include "formats/ownformat.h"
#include "textio/textfile.h"

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// A fresh empty directory under the system's temporary directory, removed when the test program
// ends.  Not inside a death test's statement: its process ends without removing anything.
std::string makeTempDir();

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Names in a directory, sorted, without . and ..
std::vector<std::string> listDir(const std::string& dir);

// Text with every \n turned into \r\n: the line ends the program writes.
std::string crlf(const std::string& text);

// How the program is started, beyond its answers.
struct Launch {
    std::vector<int> closedDescriptors;  // among 0, 1, 2: left closed in the program
    bool pipeOnFd3 = false;              // descriptor 3 is a pipe carrying `fd3Bytes` (then closed)
    std::string fd3Bytes;
};

// A run of the ldsub executable that has been started and not yet waited for.
struct StartedRun {
    int pid = -1;
    int inFd = -1, outFd = -1, errFd = -1, fd3 = -1;
    std::string answers, fd3Bytes;
    std::size_t answersWritten = 0, fd3Written = 0;
};

// Starts the ldsub executable in `dir` with `answers` on standard input (closed after them).
StartedRun startLdsub(const std::string& dir, const std::string& answers, const Launch& launch = {});
// The same for any program: argv[0] is its path.
StartedRun startCommand(const std::string& dir, const std::vector<std::string>& argv, const std::string& answers,
                        const Launch& launch = {});
// Feeds it, collects its output and waits for its end (killed after the timeout).
RunResult finishLdsub(StartedRun& run, int timeoutSeconds = 120);
RunResult runLdsub(const std::string& dir, const std::string& answers, int timeoutSeconds = 120);
RunResult runLdsub(const std::string& dir, const std::string& answers, const Launch& launch, int timeoutSeconds = 120);
// The same with command-line arguments.
RunResult runLdsubArgs(const std::string& dir, const std::vector<std::string>& args, const std::string& answers = "",
                       int timeoutSeconds = 120);
// Runs the program argv[0] (a path) with its arguments in `dir`.
RunResult runCommand(const std::string& dir, const std::vector<std::string>& argv, const std::string& answers = "",
                     int timeoutSeconds = 120);
// The path of the built ldsub executable.
std::string ldsubBinary();

// The directory of the repository (for the example data).
std::string sourceDir();

// The data set of own-format text, read as the interactive program reads it (or with `limits`).
DataSet dataSetFrom(const std::string& text, const OwnFormatLimits& limits = kInteractiveLimits);

// One individual at the two loci of a pair: alleles a1/a2 at the first, b1/b2 at the second.
struct TwoLocus {
    int a1, a2, b1, b2;
};

// The tally of the individuals at two loci of kA and kB alleles, through PairTally::add.
PairTally tallyOf(int kA, int kB, const std::vector<TwoLocus>& individuals);

// Writes `bytes` to a file in a temporary directory and opens `f` on it for reading (not inside a
// death test's statement, as makeTempDir).
void openTextFor(TextFile& f, const std::string& bytes);

// The failure that `operation` throws (runerror.h): its exit status and what it says; status 0
// when it throws none.
struct ThrownFailure {
    int status = 0;
    std::string text;
};
ThrownFailure failureOf(const std::function<void()>& operation);
