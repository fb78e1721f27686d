#include "driver/dialogue.h"

#include <cmath>
#include <limits>

#include "textio/textfile.h"
#include "textio/tokens.h"

bool askYesNo(std::initializer_list<const char*> lines) {
    TextFile& out = consoleOut();
    TextFile& in = consoleIn();
    for (const char* line : lines) putLine(out, line);
    char answer = readChar(in);
    ioCheck();
    skipLine(in);
    ioCheck();
    return answer == 'Y' || answer == 'y';
}

std::string askFileName(const char* prompt) {
    TextFile& out = consoleOut();
    TextFile& in = consoleIn();
    putText(out, prompt);
    std::string name = readString(in, kFileNameLength);
    ioCheck();
    skipLine(in);
    ioCheck();
    return name;
}

void runDialogue(InteractiveRun& run) {
    TextFile& out = consoleOut();
    TextFile& in = consoleIn();
    RunOptions& o = run.options;

    clearScreen();
    ioCheck();
    putLine(out, "Please answer Y or N to the following questions:");
    o.wantPairwise = askYesNo({"Do you want the LD computation subpop/subpop?"});
    o.wantPooled = askYesNo({"Do you want the LD computation in all subpopulations?"});
    if (o.wantPooled || o.wantPairwise) {
        putLine(out, "What Significance level do you wish?(0.01,0.05,or 0.1 for ex):");
        long double level = readReal(in);
        ioCheck();
        if (std::fabs(level) > std::numeric_limits<double>::max()) {
            setFailure(RunError::invalidNumber, "standard input: the significance level is too large");
            ioCheck();
        }
        o.significanceLevel = static_cast<double>(level);
        skipLine(in);
        ioCheck();
    }
    o.wantOhta = askYesNo({"Do you want the Ohta\"s LD components variance analysis", "to be performed?"});
    o.wantFreqTable = askYesNo({"Do you want an intrasubpopulation allele frequencies table?"});

    putLine(out, "Input data file-Populations names,loci names,");
    run.inputFileName = askFileName("Genotypes coding-:");
    if (run.ldOutput()) run.ldFileName = askFileName("LD output file:");
    if (o.wantFreqTable) run.freqFileName = askFileName("Allelic frequencies output file:");
    if (o.wantOhta) run.ohtaFileName = askFileName("Ohta LD variance components file:");
}
