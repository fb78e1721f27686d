#include "driver/run.h"

#include <climits>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/dialogue.h"
#include "genotype/frequencies.h"
#include "genotype/input.h"
#include "genotype/tally.h"
#include "reports/freqtable.h"
#include "reports/ldreport.h"
#include "reports/ohtareport.h"
#include "stats/ohta.h"
#include "stats/pairstats.h"

namespace {

const char* const kTempName = "tempo";

// The smallest magnitude that rounds to infinity as a float: halfway between FLT_MAX and 2^128.
constexpr double kFloatOverflowThreshold = 0x1.ffffffp127;

std::string normalisedPath(const std::string& name) {
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string quote(const std::string& s) { return "\"" + s + "\""; }

void showFreqProgress() {
    TextFile& out = consoleOut();
    clearScreen();
    ioCheck();
    for (int i = 0; i < 12; ++i) putLineEnd(out);
    putLine(out, "               COMPUTING ALLELIC FREQUENCIES ...");
}

void showPairProgress(const Workspace& ws, int16_t locusA, int16_t locusB) {
    TextFile& out = consoleOut();
    clearScreen();
    ioCheck();
    for (int i = 0; i < 12; ++i) putLineEnd(out);
    putText(out, "COMPUTING LINKAGE DESEQUILIBRIA BETWEEN ");
    putText(out, ws.locusName[locusA]);
    putText(out, "  -  ");
    putText(out, ws.locusName[locusB]);
    putLineEnd(out);
}

// Appends the bytes of the scratch file to the LD report, one character at a time through the
// answer field; both files are buffered, so this costs little more than the bytes moved.
void appendScratchFile(Workspace& ws) {
    closeFile(ws.tempFile);
    ioCheck();
    openRead(ws.tempFile);
    ioCheck();
    char last = copyToEnd(ws.tempFile, ws.ldFile);
    ioCheck();
    if (last != 0) ws.answer = last;
    closeFile(ws.tempFile);
    ioCheck();
}

// The name checks cannot see every way two names reach one file (a link created meanwhile, say).
// Appending the scratch file to itself would never end, so the open files are compared too.
void checkScratchIsNotTheReport(const Workspace& ws) {
    struct stat st, sl;
    if (ws.ldFile.standardStream || ::fstat(ws.tempFile.fd, &st) != 0 || ::fstat(ws.ldFile.fd, &sl) != 0) return;
    if (st.st_dev == sl.st_dev && st.st_ino == sl.st_ino)
        refuseRun("ldsub: the LD output file " + quote(ws.ldFileName) +
                  " is the scratch file \"tempo\"; choose another name");
}

void analysePair(Workspace& ws, int16_t locusA, int16_t locusB, bool ldOutput, float level) {
    const RunOptions& o = ws.options;
    setFaultContext("while analysing the locus pair " + ws.locusName[locusA] + " - " + ws.locusName[locusB]);
    showPairProgress(ws, locusA, locusB);
    clearPairState(ws, locusA, locusB);
    if (ldOutput) {
        openWrite(ws.tempFile);
        ioCheck();
        checkScratchIsNotTheReport(ws);
        writeLdHeader(ws, locusA, locusB);
    }
    openRead(ws.inputFile);
    ioCheck();
    skipInputHeader(ws);
    for (ws.curPop = 1; ws.curPop <= ws.popCount; ++ws.curPop) {
        tallyPair(ws, locusA, locusB);
        if (o.wantPairwise || o.wantOhta) {
            computePairStatistics(ws, 0, locusA, locusB);
            if (o.wantPairwise) writeLdSummaryRow(ws, 0, locusA, locusB, level);
        }
        clearPopPairState(ws, locusA, locusB);
    }
    closeFile(ws.inputFile);
    ioCheck();
    if (o.wantOhta) computeOhtaComponents(ws, locusA, locusB);
    if (o.wantPooled) {
        ws.pooledMode = 1;
        copyPooledTallies(ws, locusA, locusB);
        computePairStatistics(ws, 1, locusA, locusB);
        writeLdSummaryRow(ws, 1, locusA, locusB, level);
        ws.pooledMode = 0;
    }
    if (ldOutput) appendScratchFile(ws);
}

}  // namespace

// The file a name will reach when it is created: dangling symbolic links are followed to the name
// they point at, and the existing part of the path is resolved.
std::string creationTarget(const std::string& name) {
    std::string path = name;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) break;
        target[n] = '\0';
        std::string link(target);
        if (link.empty() || link[0] != '/') {
            std::string::size_type slash = path.rfind('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = link;
    }
    std::string full = normalisedPath(path);
    char resolved[PATH_MAX];
    if (::realpath(full.c_str(), resolved) != nullptr) return resolved;
    std::string::size_type slash = full.rfind('/');
    std::string dir = slash == 0 ? "/" : full.substr(0, slash);
    if (::realpath(dir.c_str(), resolved) != nullptr)
        return std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + full.substr(slash + 1);
    return full;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return creationTarget(a) == creationTarget(b);
}

void checkFileNames(const Workspace& ws) {
    const RunOptions& o = ws.options;
    bool ldOutput = o.wantPairwise || o.wantPooled;
    struct Output {
        const char* role;
        const std::string* name;
    };
    std::vector<Output> outputs;
    if (ldOutput) outputs.push_back({"LD output file", &ws.ldFileName});
    if (o.wantFreqTable) outputs.push_back({"allelic frequencies output file", &ws.freqFileName});
    if (o.wantOhta) outputs.push_back({"Ohta output file", &ws.ohtaFileName});

    auto clash = [](const std::string& a, const std::string& b) { return a == b || sameFile(a, b); };
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string& name = *outputs[i].name;
        if (name.empty()) continue;
        if (clash(name, kTempName))
            refuseRun("ldsub: the " + std::string(outputs[i].role) + " " + quote(name) +
                      " is the scratch file \"tempo\"; choose another name");
        if (!ws.inputFileName.empty() && clash(name, ws.inputFileName))
            refuseRun("ldsub: the " + std::string(outputs[i].role) + " " + quote(name) + " is the input file " +
                      quote(ws.inputFileName) + "; writing it would destroy the input");
        for (std::size_t j = 0; j < i; ++j) {
            const std::string& other = *outputs[j].name;
            if (!other.empty() && clash(name, other))
                refuseRun("ldsub: the " + std::string(outputs[i].role) + " " + quote(name) + " is the same file as the " +
                          outputs[j].role + " " + quote(other) + "; choose different names");
        }
    }
    if (ldOutput && !ws.inputFileName.empty() && clash(ws.inputFileName, kTempName))
        refuseRun("ldsub: the input file " + quote(ws.inputFileName) +
                  " is the scratch file \"tempo\", which the LD analysis empties; rename the input file");
}

int runProgram(Workspace& ws) {
    runDialogue(ws);
    checkFileNames(ws);
    return runAnalysis(ws);
}

int runAnalysis(Workspace& ws) {
    const RunOptions& o = ws.options;
    bool ldOutput = o.wantPairwise || o.wantPooled;
    enableArithmeticFaults();
    // A level beyond the float range overflows when it is rounded to float.  The test is made
    // here, before any file is touched, rather than left to the trap: a compiler may move the
    // conversion to where the level is first used.
    setFaultContext("while rounding the significance level to single precision");
    if (std::fabs(o.significanceLevel) >= kFloatOverflowThreshold)
        arithmeticFault(205);
    float level = static_cast<float>(o.significanceLevel);

    if (!allocateTables(ws)) runtimeError(203, "no memory is left for the tables of the locus pairs");
    clearWorkspace(ws);

    if (ws.inputFileName.empty())
        runtimeError(2, "no input file name was given; the genotype file is read again for every locus pair, "
                        "so it must be a named file");
    bindFile(ws.inputFile, ws.inputFileName);
    openRead(ws.inputFile);
    ioCheck();
    setFaultContext("while reading " + ws.inputFileName);
    readInputHeader(ws);
    for (ws.curPop = 1; ws.curPop <= ws.popCount; ++ws.curPop) countAlleles(ws);
    showFreqProgress();
    setFaultContext("while computing the allele frequencies");
    computeAlleleFrequencies(ws);
    if (o.wantFreqTable) writeFreqTable(ws, ws.freqFileName);
    closeFile(ws.inputFile);
    ioCheck();

    if (ldOutput) {
        bindFile(ws.ldFile, ws.ldFileName);
        openWrite(ws.ldFile);
        ioCheck();
    }
    if (o.wantOhta) {
        bindFile(ws.ohtaFile, ws.ohtaFileName);
        openWrite(ws.ohtaFile);
        ioCheck();
        writeOhtaHeading(ws);
    }
    bindFile(ws.tempFile, kTempName);

    for (int16_t a = 1; a <= ws.locusCount - 1; ++a)
        for (int16_t b = static_cast<int16_t>(a + 1); b <= ws.locusCount; ++b) {
            ws.locusA = a;
            ws.locusB = b;
            analysePair(ws, a, b, ldOutput, level);
        }

    if (ldOutput) {
        closeFile(ws.ldFile);
        ioCheck();
    }
    if (o.wantOhta) {
        closeFile(ws.ohtaFile);
        ioCheck();
    }
    releaseTables(ws);
    return 0;
}
