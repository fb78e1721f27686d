// The run sequence: dialogue, first pass, reports, and the loop over locus pairs.
#pragma once

#include <string>

#include "workspace/workspace.h"

// Runs the whole program on the console; returns the exit status of a complete run.
int runProgram(Workspace& ws);

// Everything after the dialogue and the name checks: the tables, the first pass, the reports and
// the locus pairs.  Returns 0 after a complete run.
int runAnalysis(Workspace& ws);

// Refuses (exit status 1, one line on standard error) output names that would destroy data:
// an output that is "tempo", the input or another output, and an input that is "tempo" when the
// scratch file will be written.
void checkFileNames(const Workspace& ws);

// True when the two names denote the same file: the same device and inode where both exist,
// otherwise the same absolute normalised path.
bool sameFile(const std::string& a, const std::string& b);
