#include "tests/support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

std::vector<std::string>& madeDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Temporary directories go when the test program ends (also after a failed test).
void removeMadeDirs() {
    for (const std::string& dir : madeDirs()) ::nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ldsub-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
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
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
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
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string sourceDir() { return LDSUB_SOURCE_DIR; }

std::string ldsubBinary() { return LDSUB_BINARY; }

RunResult runLdsub(const std::string& dir, const std::string& answers, int timeoutSeconds) {
    return runCommand(dir, {LDSUB_BINARY}, answers, timeoutSeconds);
}

RunResult runLdsubArgs(const std::string& dir, const std::vector<std::string>& args, const std::string& answers,
                       int timeoutSeconds) {
    std::vector<std::string> argv{LDSUB_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(dir, argv, answers, timeoutSeconds);
}

RunResult runCommand(const std::string& dir, const std::vector<std::string>& argv, const std::string& answers,
                     int timeoutSeconds) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    std::signal(SIGPIPE, SIG_IGN);

    RunResult r;
    std::size_t written = 0;
    int inFd = inPipe[1];
    if (answers.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    if (inFd >= 0) ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        ::poll(fds, static_cast<nfds_t>(n), 200);
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t k = ::write(inFd, answers.data() + written, answers.size() - written);
                if (k > 0) written += static_cast<std::size_t>(k);
                if (k < 0 && errno != EAGAIN) written = answers.size();
                if (written == answers.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
            if (k > 0) {
                (fds[i].fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(k));
            } else if (k == 0 || errno != EAGAIN) {
                if (fds[i].fd == outPipe[0]) outOpen = false; else errOpen = false;
            }
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > timeoutSeconds) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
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
    t.reset(kA, kB);
    for (const TwoLocus& g : individuals)
        t.add(Genotype{static_cast<AlleleCode>(g.a1), static_cast<AlleleCode>(g.a2)},
              Genotype{static_cast<AlleleCode>(g.b1), static_cast<AlleleCode>(g.b2)});
    return t;
}

void openTextFor(TextFile& f, const std::string& bytes) {
    static std::string dir = makeTempDir();
    static int counter = 0;
    std::string path = dir + "/text" + std::to_string(++counter);
    writeFileBytes(path, bytes);
    bindFile(f, path);
    openRead(f);
}
