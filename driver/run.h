// The interactive program's run sequence: the dialogue, the checks after it (the names, the
// scratch file, its lock), the input read once, the frequency table, and the locus pairs.
#pragma once

#include "driver/interactive.h"
#include "textio/textfile.h"

// Runs the whole program on the console; returns its exit status: 0 after a complete run, or
// the status of the failure that ended it, reported on standard error.
int runProgram(InteractiveRun& run);

// The files a run writes.  They belong to the caller of runAnalysis, so that they are still
// open when a failure is reported and what they hold is written out before the report.
struct ReportFiles {
    TextFile freq;
    TextFile ld;
    TextFile ohta;
    TextFile scratch;
};

// Everything after the dialogue and its checks: the input read once, the reports, the locus
// pairs.  Returns 0 after a complete run; a failure is thrown (runerror.h).
int runAnalysis(const InteractiveRun& run, ReportFiles& files);
