/*
 * Runs the question-and-answer session on the console and stores the answers in the run record.
 * Each helper shows its question, checks whether input has ended, reads the answer and drops the
 * rest of the line, so the next question starts on a fresh line. Earlier answers decide which
 * later questions are asked.
 */
#include "driver/dialogue.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "textio/textfile.h"
#include "textio/tokens.h"

namespace {

// Tells, once the question is shown, whether standard input has ended before its answer.
void noteEnd(TextFile& in, bool* ended) {
    if (ended == nullptr) return;
    // Peeking leaves the byte to be read as the answer. It may wait for typing, so it has to come
    // after the question is shown.
    if (peekByte(in) < 0) *ended = true;
}

}  // namespace

bool askYesNo(std::initializer_list<const char*> lines, bool* ended) {
    TextFile& out = consoleOut();
    TextFile& in = consoleIn();
    for (const char* line : lines) writeLine(out, line);
    noteEnd(in, ended);
    char answer = readChar(in);
    skipLine(in);
    return answer == 'Y' || answer == 'y';
}

std::string askFileName(const char* prompt, bool* ended) {
    TextFile& out = consoleOut();
    TextFile& in = consoleIn();
    writeString(out, prompt);
    noteEnd(in, ended);
    std::string name = readString(in, kFileNameLength);
    // What the answer holds beyond the 15 characters is passed over, as the dialogue always has;
    // standard error says so, for the message that may follow about the shorter name.
    const bool more = !lineRestIsBlank(in);
    if (more) {
        // The further text is read only for the message; `name` stays as cut. The unsigned cast
        // keeps bytes from 128 up from comparing as negative and being stripped as blanks.
        std::string typed = name + readString(in, 4096);
        while (!typed.empty() && static_cast<unsigned char>(typed.back()) <= ' ') typed.pop_back();
        std::fprintf(stderr, "ldsub: the file name %s was cut to its first %d characters, %s\n", typed.c_str(),
                     kFileNameLength, name.c_str());
        std::fflush(stderr);
    }
    skipLine(in);
    return name;
}

void runDialogue(InteractiveRun& run) {
    TextFile& out = consoleOut();
    TextFile& in = consoleIn();
    RunOptions& o = run.options;
    UnansweredQuestions& missing = run.unanswered;
    // Once standard input has ended it stays ended: every later question is unanswered too.
    bool& ended = missing.any;

    clearScreen();
    writeLine(out, "Please answer Y or N to the following questions:");
    o.wantPairwise = askYesNo({"Do you want the LD computation subpop/subpop?"}, &ended);
    o.wantPooled = askYesNo({"Do you want the LD computation in all subpopulations?"}, &ended);
    if (o.wantPooled || o.wantPairwise) {
        writeLine(out, "What Significance level do you wish?(0.01,0.05,or 0.1 for ex):");
        long double level = readReal(in);
        // A long double can exceed the range of double, so the size is checked before the
        // narrowing below.
        if (std::fabs(level) > std::numeric_limits<double>::max())
            runtimeError(RunError::invalidNumber, "standard input: the significance level is too large");
        o.significanceLevel = static_cast<double>(level);
        skipLine(in);
    }
    o.wantOhta = askYesNo({"Do you want the Ohta\"s LD components variance analysis", "to be performed?"}, &ended);
    o.wantFreqTable = askYesNo({"Do you want an intrasubpopulation allele frequencies table?"}, &ended);

    writeLine(out, "Input data file-Populations names,loci names,");
    run.inputFileName = askFileName("Genotypes coding-:", &ended);
    // Copied right after the question: a name counts as unanswered if input ended at it or at an
    // earlier question. Names that are not asked for keep false.
    missing.inputName = ended;
    if (run.ldOutput()) {
        run.ldFileName = askFileName("LD output file:", &ended);
        missing.ldName = ended;
    }
    if (o.wantFreqTable) {
        run.freqFileName = askFileName("Allelic frequencies output file:", &ended);
        missing.freqName = ended;
    }
    if (o.wantOhta) {
        run.ohtaFileName = askFileName("Ohta LD variance components file:", &ended);
        missing.ohtaName = ended;
    }
}
