// The interactive program's run sequence: the dialogue, the name checks, the first pass over
// the input, the frequency table, and the locus pairs.
#pragma once

#include "driver/interactive.h"

// Runs the whole program on the console; returns the exit status of a complete run.
int runProgram(InteractiveRun& run);

// Everything after the dialogue and the name checks: the input read once, the reports, the locus
// pairs.  Returns 0 after a complete run.
int runAnalysis(const InteractiveRun& run);
