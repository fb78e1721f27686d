/*
 * Runs a program as a child process with piped standard streams and gives tests its output and
 * status, beside helpers for files, temporary directories and data sets. startCommand forks the
 * child and writes what the pipes take at once; finishLdsub goes on from the write counters kept
 * in StartedRun, reads both outputs and reaps the child. The run functions chain these two.
 * Temporary directories are gathered in one list that an exit handler walks.
 */
#include "tests/support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "textio/runerror.h"

namespace {

std::vector<std::string>& madeDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Temporary directories go when the test program ends (also after a failed test).
void removeMadeDirs() {
    // FTW_DEPTH visits a directory after its contents, when it can be removed; FTW_PHYS removes
    // symbolic links themselves instead of following them.
    for (const std::string& dir : madeDirs()) ::nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ldsub-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null byte.
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The list is empty only before the first directory, so the handler is registered once. This
    // call also constructs the static list before the registration; exit goes in reverse order, so
    // the handler runs while the list still exists.
    if (madeDirs().empty()) std::atexit(removeMadeDirs);
    madeDirs().push_back(buf.data());
    return std::string(buf.data());
}

std::string readFileBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot read " + path);
    std::string data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool fileExists(const std::string& path) {
    struct stat st;
    // stat follows links: a directory counts as existing, a link to nothing does not.
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A \r already in the text is kept, so \r\n would become \r\r\n: pass text with LF ends
        // only.
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string sourceDir() { return LDSUB_SOURCE_DIR; }

std::string ldsubBinary() { return LDSUB_BINARY; }

StartedRun startLdsub(const std::string& dir, const std::string& answers, const Launch& launch) {
    return startCommand(dir, {LDSUB_BINARY}, answers, launch);
}

StartedRun startCommand(const std::string& dir, const std::vector<std::string>& argv, const std::string& answers,
                        const Launch& launch) {
    std::vector<char*> args;
    // The pointers refer to the strings of `argv`, which stay alive through the exec; the null
    // after them ends the list for execv.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The -1 pair marks an unused descriptor 3 pipe, which the loop in the child skips.
    int inPipe[2], outPipe[2], errPipe[2], fd3Pipe[2] = {-1, -1};
    if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 ||
        (launch.pipeOnFd3 && ::pipe(fd3Pipe) != 0))
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        // Out of the way of 0..3 first, so that no dup2 below overwrites a pipe end still needed.
        int ends[] = {inPipe[0], outPipe[1], errPipe[1], fd3Pipe[0]};
        for (int& fd : ends)
            if (fd >= 0) fd = ::fcntl(fd, F_DUPFD, 10);
        ::dup2(ends[0], 0);
        ::dup2(ends[1], 1);
        ::dup2(ends[2], 2);
        if (launch.pipeOnFd3) ::dup2(ends[3], 3);
        // Closes the pipe ends inherited from the parent too. If the child kept its own copy of
        // the write end of its input, it would never see the end of that input.
        for (int fd = launch.pipeOnFd3 ? 4 : 3; fd < 1024; ++fd) ::close(fd);
        for (int fd : launch.closedDescriptors) ::close(fd);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execv(args[0], args.data());
        // _exit skips the exit handlers copied by fork; a plain exit here would remove the
        // temporary directories the parent still uses. Status 127 means the exec failed, 126 above
        // that the directory could not be entered.
        _exit(127);
    }
    // Writing to a program that has already ended then fails with EPIPE instead of killing the
    // test program.
    std::signal(SIGPIPE, SIG_IGN);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    StartedRun r;
    r.pid = pid;
    r.outFd = outPipe[0];
    r.errFd = errPipe[0];
    r.answers = answers;
    r.inFd = inPipe[1];
    if (launch.pipeOnFd3) {
        ::close(fd3Pipe[0]);
        r.fd3 = fd3Pipe[1];
        r.fd3Bytes = launch.fd3Bytes;
    }
    ::fcntl(r.outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(r.errFd, F_SETFL, O_NONBLOCK);
    // Writes what the pipe takes now: short answers reach the program without finishLdsub.
    auto feed = [](int& fd, const std::string& bytes, std::size_t& written) {
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        while (written < bytes.size()) {
            ssize_t k = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (k <= 0) {
                // The pipe is full: the descriptor stays open and finishLdsub sends the rest. If
                // 65536 of 100000 bytes went in, `written` stays at 65536 and 34464 remain.
                if (k < 0 && errno == EAGAIN) return;
                // On other errors, such as a reader that is gone, the rest is dropped by counting
                // it as written, which ends the loop and closes the pipe.
                written = bytes.size();
            } else {
                written += static_cast<std::size_t>(k);
            }
        }
        ::close(fd);
        // The close gives the program its end of input; -1 tells finishLdsub that nothing is left
        // to send.
        fd = -1;
    };
    feed(r.inFd, r.answers, r.answersWritten);
    feed(r.fd3, r.fd3Bytes, r.fd3Written);
    return r;
}

RunResult finishLdsub(StartedRun& run, int timeoutSeconds) {
    RunResult r;
    bool outOpen = true, errOpen = true;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (outOpen || errOpen) {
        // Input and outputs are served in one loop, so that neither side blocks on a full pipe
        // while the other waits. The poll ends after 200 ms at the latest, so the clock below is
        // read even when the program is silent.
        pollfd fds[4];
        int n = 0;
        if (outOpen) fds[n++] = {run.outFd, POLLIN, 0};
        if (errOpen) fds[n++] = {run.errFd, POLLIN, 0};
        if (run.inFd >= 0) fds[n++] = {run.inFd, POLLOUT, 0};
        if (run.fd3 >= 0) fds[n++] = {run.fd3, POLLOUT, 0};
        ::poll(fds, static_cast<nfds_t>(n), 200);
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == run.inFd || fds[i].fd == run.fd3) {
                bool answers = fds[i].fd == run.inFd;
                int& fd = answers ? run.inFd : run.fd3;
                const std::string& bytes = answers ? run.answers : run.fd3Bytes;
                std::size_t& written = answers ? run.answersWritten : run.fd3Written;
                ssize_t k = ::write(fd, bytes.data() + written, bytes.size() - written);
                if (k > 0) written += static_cast<std::size_t>(k);
                // A write that fails for good counts as complete, so the descriptor is closed
                // below and no longer polled.
                if (k < 0 && errno != EAGAIN) written = bytes.size();
                if (written == bytes.size()) {
                    ::close(fd);
                    fd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
            if (k > 0) {
                (fds[i].fd == run.outFd ? r.out : r.err).append(buf, static_cast<std::size_t>(k));
            } else if (k == 0 || errno != EAGAIN) {
                if (fds[i].fd == run.outFd)
                    outOpen = false;
                else
                    errOpen = false;
            }
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Only whole seconds are compared: with a timeout of 120 the kill comes between 120 and
        // 121 seconds after the start.
        if (now.tv_sec - start.tv_sec > timeoutSeconds) {
            ::kill(run.pid, SIGKILL);
            break;
        }
    }
    // Closed before the wait: a program that has closed its outputs but still reads its input then
    // gets the end of it and can finish.
    for (int* fd : {&run.inFd, &run.fd3, &run.outFd, &run.errFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    // A program killed at the timeout by SIGKILL, signal 9, gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

RunResult runLdsub(const std::string& dir, const std::string& answers, const Launch& launch, int timeoutSeconds) {
    StartedRun run = startLdsub(dir, answers, launch);
    return finishLdsub(run, timeoutSeconds);
}

RunResult runLdsub(const std::string& dir, const std::string& answers, int timeoutSeconds) {
    return runLdsub(dir, answers, Launch{}, timeoutSeconds);
}

RunResult runCommand(const std::string& dir, const std::vector<std::string>& argv, const std::string& answers,
                     int timeoutSeconds) {
    StartedRun run = startCommand(dir, argv, answers, Launch{});
    return finishLdsub(run, timeoutSeconds);
}

RunResult runLdsubArgs(const std::string& dir, const std::vector<std::string>& args, const std::string& answers,
                       int timeoutSeconds) {
    std::vector<std::string> argv{LDSUB_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(dir, argv, answers, timeoutSeconds);
}

DataSet dataSetFrom(const std::string& text, const OwnFormatLimits& limits) {
    TextFile f;
    openTextFor(f, text);
    DataSet data = readOwnFormat(f, limits);
    closeFile(f);
    return data;
}

PairTally tallyOf(int kA, int kB, const std::vector<TwoLocus>& individuals) {
    PairTally t;
    // The tally takes its numbers of alleles before the first individual is added.
    t.reset(kA, kB);
    for (const TwoLocus& g : individuals)
        t.add(Genotype{static_cast<AlleleCode>(g.a1), static_cast<AlleleCode>(g.a2)},
              Genotype{static_cast<AlleleCode>(g.b1), static_cast<AlleleCode>(g.b2)});
    return t;
}

void openTextFor(TextFile& f, const std::string& bytes) {
    // One directory serves all calls, and the counter gives each call a new file (text1, text2),
    // so a file opened earlier is not overwritten.
    static std::string dir = makeTempDir();
    static int counter = 0;
    std::string path = dir + "/text" + std::to_string(++counter);
    writeFileBytes(path, bytes);
    bindFile(f, path);
    openRead(f);
}

ThrownFailure failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RunFailure& failure) {
        return {failure.status(), failure.text()};
    }
    return {};
}
