// The interactive program's run record: the dialogue's answers and file names.
#pragma once

#include <string>

#include "formats/ownformat.h"

struct RunOptions {
    bool wantPairwise = false;     // LD statistics and a report row for each population
    bool wantPooled = false;       // the same for all populations pooled
    bool wantOhta = false;         // Ohta variance components of every pair
    bool wantFreqTable = false;    // the allele frequency table
    double significanceLevel = 0;  // asked only with LD output
};

// The answers the dialogue found no line for, standard input having ended: a yes/no then reads
// as no, a file name as empty.
struct UnansweredQuestions {
    bool any = false;  // standard input ended before the dialogue was complete
    bool inputName = false;
    bool ldName = false;
    bool freqName = false;
    bool ohtaName = false;
};

struct InteractiveRun {
    RunOptions options;
    std::string inputFileName;
    std::string ldFileName;
    std::string freqFileName;
    std::string ohtaFileName;
    UnansweredQuestions unanswered;

    // LD output: per population, pooled, or both.
    bool ldOutput() const { return options.wantPairwise || options.wantPooled; }
};

// File names typed in the dialogue are cut to this many characters.
constexpr int kFileNameLength = static_cast<int>(kDialogueNameLength);
