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
#include "textio/failurereport.h"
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
    for (int i = 0; i < 12; ++i) writeLineEnd(out);
    writeLine(out, "               COMPUTING ALLELIC FREQUENCIES ...");
}

void showPairProgress(const std::string& nameA, const std::string& nameB) {
    TextFile& out = consoleOut();
    clearScreen();
    for (int i = 0; i < 12; ++i) writeLineEnd(out);
    writeString(out, "COMPUTING LINKAGE DESEQUILIBRIA BETWEEN ");
    writeString(out, nameA);
    writeString(out, "  -  ");
    writeString(out, nameB);
    writeLineEnd(out);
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

void writeFreqTableFile(TextFile& freqFile, const std::string& name, const DataSet& data,
                        const AlleleFrequencies& freqs) {
    bindFile(freqFile, name);
    openWrite(freqFile);
    TextBuffer text;
    writeFreqTable(text, data, freqs);
    writeBytes(freqFile, text.bytes());
    closeFile(freqFile);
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

// The report file that receives a pair's text meant for `t`.
TextFile& target(ReportFiles& files, ReportTarget t) {
    switch (t) {
    case ReportTarget::ld: return files.ld;
    case ReportTarget::scratch: return files.scratch;
    case ReportTarget::ohta: break;
    }
    return files.ohta;
}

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

// The significance level as the overall test uses it, rounded to float.  A level beyond the
// float range overflows when it is rounded.  The test is made here, before any file is touched,
// rather than left to the trap: a compiler may move the conversion to where the level is first
// used.
float roundedLevel(const RunOptions& o) {
    setFaultContext("while rounding the significance level to single precision");
    if (std::fabs(o.significanceLevel) >= kFloatOverflowThreshold) arithmeticFault(code(RunError::floatOverflow));
    return static_cast<float>(o.significanceLevel);
}

struct Input {
    DataSet data;
    AlleleFrequencies freqs;
};

// The genotype file read once, its allele frequencies, and their table when it is asked for.
Input readInput(const InteractiveRun& run, ReportFiles& files) {
    if (run.inputFileName.empty())
        runtimeError(RunError::fileNotFound,
                     std::string(run.unanswered.inputName ? "standard input ended before the input file name was given"
                                                          : "no input file name was given") +
                         "; the genotype file must be a named file");
    TextFile inputFile;
    bindFile(inputFile, run.inputFileName);
    openRead(inputFile);
    setFaultContext("while reading " + run.inputFileName);
    Input in;
    try {
        in.data = readOwnFormat(inputFile, kInteractiveLimits);
        showFreqProgress();
        setFaultContext("while computing the allele frequencies");
        in.freqs = AlleleFrequencies(in.data);
    } catch (const std::bad_alloc&) {
        runtimeError(RunError::heapOverflow, "no memory is left for the data set");
    }
    if (run.options.wantFreqTable) writeFreqTableFile(files.freq, run.freqFileName, in.data, in.freqs);
    closeFile(inputFile);
    return in;
}

// The LD report and the Ohta report (with its heading) opened, as asked; the scratch file bound.
void openReports(const InteractiveRun& run, ReportFiles& files) {
    if (run.ldOutput()) {
        bindFile(files.ld, run.ldFileName);
        openWrite(files.ld);
    }
    if (run.options.wantOhta) {
        bindFile(files.ohta, run.ohtaFileName);
        openWrite(files.ohta);
        TextBuffer heading;
        writeOhtaHeading(heading);
        writeBytes(files.ohta, heading.bytes());
    }
    bindFile(files.scratch, kTempName);
}

// The locus pairs in report order, and how their texts are computed: on how many workers, with
// how many texts held at once.
struct PairPlan {
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::size_t> costs;  // pairTextBound of each pair
    int workers = 0;
    std::size_t slots = 2;
};

// As many pair texts are held at once as the budget allows for the largest pair, at least two
// (one written, one computed) and at most two more than the workers.
PairPlan planPairs(const DataSet& data) {
    PairPlan plan;
    for (int a = 0; a + 1 < data.locusCount(); ++a)
        for (int b = a + 1; b < data.locusCount(); ++b) plan.pairs.emplace_back(a, b);
    std::size_t largest = 1, totalCost = 0;
    for (const auto& [a, b] : plan.pairs) {
        const std::size_t cost = pairTextBound(data, a, b);
        plan.costs.push_back(cost);
        largest = std::max(largest, cost);
        totalCost += cost;
    }
    plan.workers = workerCount(plan.pairs.size(), totalCost);
    plan.slots = std::clamp<std::size_t>(kPairTextBudget / largest, 2, static_cast<std::size_t>(plan.workers) + 2);
    return plan;
}

// Before pair k: the scratch file, emptied for every pair.  It is opened (and checked) once, for
// the first pair, and stays open: no name is looked up again, so nothing planted at it later is
// written to.
void prepareScratch(const InteractiveRun& run, ReportFiles& files, std::size_t k) {
    if (k > 0) {
        emptyFile(files.scratch);
        return;
    }
    if (OwnFile found = openWriteOwnFile(files.scratch); found != OwnFile::usable) refuseScratchFile(found);
    checkScratchIsNotTheReport(run, files.scratch, files.ld);
}

// A pair's text written to the reports in its order; the scratch file then holds the pair's
// detailed tables, which also close the pair's section of the LD report.  A fault that stopped
// the pair ends the run once the text before it is written.
void writePair(const PairText& text, bool ldOutput, ReportFiles& files) {
    const std::string& bytes = text.text.bytes();
    for (std::size_t s = 0; s < text.segments.size(); ++s) {
        const PairText::Segment& seg = text.segments[s];
        writeBytes(target(files, seg.target), bytes.data() + seg.begin, text.segmentEnd(s) - seg.begin);
    }
    if (text.fault != 0) arithmeticFault(text.fault);
    if (!ldOutput) return;
    flushFile(files.scratch);
    for (std::size_t s = 0; s < text.segments.size(); ++s) {
        const PairText::Segment& seg = text.segments[s];
        if (seg.target != ReportTarget::scratch) continue;
        writeBytes(files.ld, bytes.data() + seg.begin, text.segmentEnd(s) - seg.begin);
    }
}

// Every pair computed (on the workers of the plan, or here) and written in order.
void analysePairs(const InteractiveRun& run, const Input& in, float level, ReportFiles& files) {
    const PairPlan plan = planPairs(in.data);
    const PairContext context{in.data, in.freqs, run.options, level};
    // The buffers of the texts and of the workers are kept from pair to pair.
    std::vector<PairWork> work(static_cast<std::size_t>(std::max(plan.workers, 1)));
    std::vector<PairText> texts(plan.slots);
    auto compute = [&](std::size_t k, int w) {
        PairText& text = texts[k % plan.slots];
        text.clear();
        PairWork& mine = work[static_cast<std::size_t>(w)];
        try {
            text.fault = catchArithmeticFaults(
                [&] { analysePair(context, plan.pairs[k].first, plan.pairs[k].second, mine, text); });
        } catch (const std::bad_alloc&) {
            text.fault = code(RunError::heapOverflow);
        }
    };
    auto cost = [&](std::size_t k) { return plan.costs[k]; };
    std::optional<OrderedJobs> jobs;
    if (plan.workers > 0) jobs.emplace(plan.pairs.size(), plan.workers, plan.slots, compute, cost, kPairTextBudget);

    for (std::size_t k = 0; k < plan.pairs.size(); ++k) {
        const auto [a, b] = plan.pairs[k];
        const std::string& nameA = in.data.loci[static_cast<std::size_t>(a)].name;
        const std::string& nameB = in.data.loci[static_cast<std::size_t>(b)].name;
        setFaultContext("while analysing the locus pair " + nameA + " - " + nameB);
        showPairProgress(nameA, nameB);
        if (run.ldOutput()) prepareScratch(run, files, k);
        if (jobs)
            jobs->wait(k);
        else
            compute(k, 0);
        writePair(texts[k % plan.slots], run.ldOutput(), files);
        if (jobs) jobs->done(k);
    }
    if (run.ldOutput() && !plan.pairs.empty()) closeFile(files.scratch);
}

}  // namespace

int runProgram(InteractiveRun& run) {
    ReportFiles files;
    return runReported("", [&] {
        runDialogue(run);
        checkFileNames(run);
        if (run.ldOutput()) {
            checkScratchFile();
            lockScratchFile();
        }
        noteUnansweredNames(run);
        return runAnalysis(run, files);
    });
}

int runAnalysis(const InteractiveRun& run, ReportFiles& files) {
    enableArithmeticFaults();
    const float level = roundedLevel(run.options);
    const Input in = readInput(run, files);
    openReports(run, files);
    analysePairs(run, in, level, files);
    if (run.ldOutput()) closeFile(files.ld);
    if (run.options.wantOhta) closeFile(files.ohta);
    return kExitSuccess;
}
