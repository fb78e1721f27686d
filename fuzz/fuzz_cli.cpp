// libFuzzer target: the command-line modes, in process, on arbitrary arguments and one input file.
//
// Layout of a fuzz input: the arguments, one per line, up to the first NUL byte; the bytes after
// it are the file "f" that the arguments may name (a genotype file for convert and table, a pairs
// table for plot).  Beside it, the scratch directory holds small valid inputs: in.gen (Genepop),
// in.txt (the program's own format), in.dat (FSTAT) and in.pairs.tsv.  A slash in an argument
// becomes an underscore, so that every file a run writes stays in the scratch directory, and
// --threads and large --permutations are bounded, so that one execution stays short.  A usage
// error, a refusal or a run-time error is a normal outcome; a crash, a sanitizer report, a leak,
// an arithmetic fault or a hang is a finding.
#include <cfenv>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/commandline.h"
#include "fuzz/entrypoints.h"
#include "fuzz/harness.h"
#include "textio/outputfile.h"

namespace {

const char* const kFixtures[][2] = {
    {"in.gen",
     "title line\nL1\nL2, L3\nPOP\nn1 , 0101 0202 0102\nn2 , 0102 0000 0202\nn3 , 0202 0101 0101\nPOP\n"
     "s1 , 0101 0102 0202\ns2 , 0202 0202 0101\n"},
    {"in.txt",
     "2 2\r\nNorth\r\n3\r\nSouth\r\n2\r\nA    2\r\nB    3\r\n1 2 1 3\r\n2 2 2 2\r\n1 1 3 3\r\n"
     "1 2 2 3\r\n2 1 1 1\r\n"},
    {"in.dat", "2 2 2 1\nL1\nL2\n1 11 12\n1 22 21\n2 12 11\n2 21 22\n"},
};

// Writes `bytes` to `name` in the scratch directory.
void writeFile(const char* name, const std::string& bytes) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
}

bool isFixture(const char* name) {
    if (std::strcmp(name, "in.pairs.tsv") == 0) return true;
    for (const auto& f : kFixtures)
        if (std::strcmp(name, f[0]) == 0) return true;
    return false;
}

// Every file but the fixtures goes, so that each run starts from the same directory.
void clearRunFiles() {
    DIR* d = ::opendir(".");
    if (d == nullptr) std::abort();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 && !isFixture(e->d_name))
            names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names)
        if (::unlink(n.c_str()) != 0) ::nftw(n.c_str(), harness::removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int runArgs(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status =
        harness::runProgramOnce([&] { return runCommandLine(static_cast<int>(args.size()), argv.data()); });
    removeUncommittedOutputs();
    return status;
}

// The value of a bounded option: digits kept up to `digits` of them.
std::string bounded(const std::string& value, std::size_t digits) {
    return value.size() > digits ? value.substr(0, digits) : value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    harness::enterScratchDir(argc, argv, "ldsub-cli");
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::close(devnull);
    for (const auto& f : kFixtures) writeFile(f[0], f[1]);
    if (runArgs({"ldsub", "table", "in.gen", "-o", "in", "--threads", "1", "--quiet"}) != 0) std::abort();
    clearRunFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::size_t argBytes = nul ? static_cast<std::size_t>(nul - data) : size;
    std::vector<std::string> args = {"ldsub"};
    std::string current;
    for (std::size_t k = 0; k <= argBytes && args.size() < 24; ++k) {
        if (k == argBytes || data[k] == '\n') {
            args.push_back(current);
            current.clear();
            continue;
        }
        char c = static_cast<char>(data[k]);
        current.push_back(c == '/' ? '_' : c);
    }
    if (args.size() == 2 && args[1].empty()) args.pop_back();
    // One thread per run, and at most four digits of shuffles.
    std::vector<std::string> kept;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a.rfind("--threads", 0) == 0) {
            if (a == "--threads") ++k;
            continue;
        }
        if (a == "--permutations" && k + 1 < args.size()) {
            kept.push_back(a);
            kept.push_back(bounded(args[++k], 4));
            continue;
        }
        if (a.rfind("--permutations=", 0) == 0) {
            kept.push_back(bounded(a, 19));
            continue;
        }
        kept.push_back(a);
    }
    if (kept.size() > 1 && kept[1] == "table") {
        kept.push_back("--threads");
        kept.push_back("1");
    }
    writeFile("f", nul ? std::string(reinterpret_cast<const char*>(nul + 1), size - argBytes - 1) : std::string());
    runArgs(kept);
    clearRunFiles();
    return 0;
}
