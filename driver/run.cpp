#include "driver/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/frequencies.h"
#include "driver/dialogue.h"
#include "driver/ldpairs.h"
#include "driver/names.h"
#include "formats/ownformat.h"
#include "parallel/ordered.h"
#include "reports/freqtable.h"
#include "reports/ohtareport.h"
#include "textio/faults.h"
#include "textio/textfile.h"
#include "textio/words.h"

namespace {

// The smallest magnitude that rounds to infinity as a float: halfway between FLT_MAX and 2^128.
constexpr double kFloatOverflowThreshold = 0x1.ffffffp127;

// Pair texts held at once, in bytes: a bound that keeps the run's memory well within 256 MB
// whatever the data, while letting every core work on typical data.
constexpr std::size_t kPairTextBudget = std::size_t{160} << 20;

void showFreqProgress() {
    TextFile& out = consoleOut();
    clearScreen();
    ioCheck();
    for (int i = 0; i < 12; ++i) putLineEnd(out);
    putLine(out, "               COMPUTING ALLELIC FREQUENCIES ...");
}

void showPairProgress(const std::string& nameA, const std::string& nameB) {
    TextFile& out = consoleOut();
    clearScreen();
    ioCheck();
    for (int i = 0; i < 12; ++i) putLineEnd(out);
    putText(out, "COMPUTING LINKAGE DESEQUILIBRIA BETWEEN ");
    putText(out, nameA);
    putText(out, "  -  ");
    putText(out, nameB);
    putLineEnd(out);
}

// The name checks cannot see every way two names reach one file (a link created meanwhile, say):
// the open scratch file and LD report are compared too.
void checkScratchIsNotTheReport(const InteractiveRun& run, const TextFile& tempFile, const TextFile& ldFile) {
    struct stat st, sl;
    if (ldFile.standardStream || ::fstat(tempFile.fd, &st) != 0 || ::fstat(ldFile.fd, &sl) != 0) return;
    if (st.st_dev == sl.st_dev && st.st_ino == sl.st_ino)
        refuseRun("ldsub: the LD output file " + quoted(run.ldFileName) +
                  " is the scratch file \"tempo\"; choose another name");
}

void writeFreqTableFile(const std::string& name, const DataSet& data, const AlleleFrequencies& freqs) {
    TextFile freqFile;
    bindFile(freqFile, name);
    openWrite(freqFile);
    ioCheck();
    TextBuffer text;
    writeFreqTable(text, data, freqs);
    putBytes(freqFile, text.bytes());
    closeFile(freqFile);
    ioCheck();
}

// Pair text bound (pairTextBound) per worker thread: about 15 ms of work on one core.  Starting a
// thread for less costs more than it saves, and the pairs of a small data set are computed on the
// calling thread.
constexpr std::size_t kCostPerWorker = std::size_t{1} << 20;

// Worker threads for pairs of the given total cost: at most one per core and one per pair; 0 when
// the calling thread computes them.  The output does not depend on it.
int workerCount(std::size_t pairs, std::size_t totalCost) {
    unsigned cores = std::thread::hardware_concurrency();
    std::size_t n = std::min<std::size_t>({cores == 0 ? 1 : cores, pairs, totalCost / kCostPerWorker});
    return n < 2 ? 0 : static_cast<int>(n);
}

// The files of the pair loop and what each pair's text is written to.
struct PairFiles {
    const InteractiveRun& run;
    TextFile ldFile;
    TextFile ohtaFile;
    TextFile tempFile;

    TextFile& target(ReportTarget t) {
        switch (t) {
        case ReportTarget::ld: return ldFile;
        case ReportTarget::scratch: return tempFile;
        case ReportTarget::ohta: break;
        }
        return ohtaFile;
    }
};

// Said once after the dialogue when standard input ended before it was complete: the reports
// whose names were never typed go to the standard output.
void noteUnansweredNames(const InteractiveRun& run) {
    const UnansweredQuestions& u = run.unanswered;
    if (!u.any || u.inputName) return;  // without an input name the run ends with its own error
    std::vector<const char*> reports;
    if (u.ldName) reports.push_back("the LD report");
    if (u.freqName) reports.push_back("the allele frequency table");
    if (u.ohtaName) reports.push_back("the Ohta report");
    if (reports.empty()) return;
    std::string list = reports[0];
    for (std::size_t i = 1; i < reports.size(); ++i)
        list += (i + 1 == reports.size() ? " and " : ", ") + std::string(reports[i]);
    std::fprintf(stderr, "ldsub: standard input ended before the dialogue was complete; %s %s to standard output\n",
                 list.c_str(), reports.size() == 1 ? "goes" : "go");
    std::fflush(stderr);
}

}  // namespace

int runProgram(InteractiveRun& run) {
    runDialogue(run);
    checkFileNames(run);
    if (run.ldOutput()) {
        checkScratchFile();
        lockScratchFile();
    }
    noteUnansweredNames(run);
    return runAnalysis(run);
}

int runAnalysis(const InteractiveRun& run) {
    const RunOptions& o = run.options;
    const bool ldOutput = run.ldOutput();
    enableArithmeticFaults();
    // A level beyond the float range overflows when it is rounded to float.  The test is made
    // here, before any file is touched, rather than left to the trap: a compiler may move the
    // conversion to where the level is first used.
    setFaultContext("while rounding the significance level to single precision");
    if (std::fabs(o.significanceLevel) >= kFloatOverflowThreshold) arithmeticFault(code(RunError::floatOverflow));
    const float level = static_cast<float>(o.significanceLevel);

    if (run.inputFileName.empty())
        runtimeError(RunError::fileNotFound,
                     std::string(run.unanswered.inputName ? "standard input ended before the input file name was given"
                                                          : "no input file name was given") +
                         "; the genotype file must be a named file");
    TextFile inputFile;
    bindFile(inputFile, run.inputFileName);
    openRead(inputFile);
    ioCheck();
    setFaultContext("while reading " + run.inputFileName);
    DataSet data;
    AlleleFrequencies freqs;
    try {
        data = readOwnFormat(inputFile, kInteractiveLimits);
        showFreqProgress();
        setFaultContext("while computing the allele frequencies");
        freqs = AlleleFrequencies(data);
    } catch (const std::bad_alloc&) {
        runtimeError(RunError::heapOverflow, "no memory is left for the data set");
    }
    if (o.wantFreqTable) writeFreqTableFile(run.freqFileName, data, freqs);
    closeFile(inputFile);
    ioCheck();

    PairFiles files{run, {}, {}, {}};
    if (ldOutput) {
        bindFile(files.ldFile, run.ldFileName);
        openWrite(files.ldFile);
        ioCheck();
    }
    if (o.wantOhta) {
        bindFile(files.ohtaFile, run.ohtaFileName);
        openWrite(files.ohtaFile);
        ioCheck();
        TextBuffer heading;
        writeOhtaHeading(heading);
        putBytes(files.ohtaFile, heading.bytes());
    }
    bindFile(files.tempFile, kTempName);

    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a + 1 < data.locusCount(); ++a)
        for (int b = a + 1; b < data.locusCount(); ++b) pairs.emplace_back(a, b);

    const PairContext context{data, freqs, o, level};
    // As many pair texts are held at once as the budget allows for the largest pair, at least two
    // (one written, one computed) and at most two more than the workers.  Their buffers are kept
    // from pair to pair.
    auto cost = [&](std::size_t k) { return pairTextBound(data, pairs[k].first, pairs[k].second); };
    std::size_t largest = 1, totalCost = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        largest = std::max(largest, cost(k));
        totalCost += cost(k);
    }
    const int workers = workerCount(pairs.size(), totalCost);
    const std::size_t slots =
        std::clamp<std::size_t>(kPairTextBudget / largest, 2, static_cast<std::size_t>(workers) + 2);
    std::vector<PairWork> work(static_cast<std::size_t>(std::max(workers, 1)));
    std::vector<PairText> texts(slots);
    auto compute = [&](std::size_t k, int w) {
        PairText& text = texts[k % slots];
        text.clear();
        PairWork& mine = work[static_cast<std::size_t>(w)];
        try {
            text.fault =
                catchArithmeticFaults([&] { analysePair(context, pairs[k].first, pairs[k].second, mine, text); });
        } catch (const std::bad_alloc&) {
            text.fault = code(RunError::heapOverflow);
        }
    };
    std::optional<OrderedJobs> jobs;
    if (workers > 0) jobs.emplace(pairs.size(), workers, slots, compute, cost, kPairTextBudget);

    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [a, b] = pairs[k];
        const std::string& nameA = data.loci[static_cast<std::size_t>(a)].name;
        const std::string& nameB = data.loci[static_cast<std::size_t>(b)].name;
        setFaultContext("while analysing the locus pair " + nameA + " - " + nameB);
        showPairProgress(nameA, nameB);
        if (ldOutput) {
            // The scratch file is emptied for every pair.  It is opened (and checked) once, for
            // the first pair, and stays open: no name is looked up again, so nothing planted at
            // it later is written to.
            if (k == 0) {
                if (OwnFile found = openWriteOwnFile(files.tempFile); found != OwnFile::usable)
                    refuseScratchFile(found);
                ioCheck();
                checkScratchIsNotTheReport(run, files.tempFile, files.ldFile);
            } else {
                emptyFile(files.tempFile);
                ioCheck();
            }
        }
        if (jobs)
            jobs->wait(k);
        else
            compute(k, 0);
        PairText& text = texts[k % slots];
        const std::string& bytes = text.text.bytes();
        for (std::size_t s = 0; s < text.segments.size(); ++s) {
            const PairText::Segment& seg = text.segments[s];
            writeBytes(files.target(seg.target), bytes.data() + seg.begin, text.segmentEnd(s) - seg.begin);
            ioCheck();
        }
        if (text.fault != 0) arithmeticFault(text.fault);
        if (ldOutput) {
            // The scratch file now holds the pair's detailed tables; they close the pair's
            // section of the LD report.
            flushFile(files.tempFile);
            ioCheck();
            for (std::size_t s = 0; s < text.segments.size(); ++s) {
                const PairText::Segment& seg = text.segments[s];
                if (seg.target != ReportTarget::scratch) continue;
                writeBytes(files.ldFile, bytes.data() + seg.begin, text.segmentEnd(s) - seg.begin);
                ioCheck();
            }
        }
        if (jobs) jobs->done(k);
    }

    if (ldOutput) {
        if (!pairs.empty()) {
            closeFile(files.tempFile);
            ioCheck();
        }
        closeFile(files.ldFile);
        ioCheck();
    }
    if (o.wantOhta) {
        closeFile(files.ohtaFile);
        ioCheck();
    }
    return 0;
}
