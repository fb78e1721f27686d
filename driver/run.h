// The interactive program's run sequence: the dialogue, the checks after it (the names, the
// scratch file, its lock), the input read once, the frequency table, and the locus pairs.
#pragma once

#include "driver/interactive.h"

// Runs the whole program on the console; returns the exit status of a complete run.
int runProgram(InteractiveRun& run);

// Everything after the dialogue and its checks: the input read once, the reports, the locus
// pairs.  Returns 0 after a complete run.
int runAnalysis(const InteractiveRun& run);
