// The command-line modes: `ldsub convert`, `ldsub table` and `ldsub plot`, with their options,
// `--help` and `--version`.  Without arguments the program is the interactive dialogue instead.
//
// Exit statuses of every mode: 0 success; 1 input refused (a message naming the file, the line
// and what to fix); 64 a usage error; and the run-time codes of the text layer (2 file not
// found, 3 path not found, 5 access denied, 101 disk write error, 106 invalid number, 200, 205
// and 207 arithmetic faults).
#pragma once

#include "textio/runerror.h"

#include <string>

const char* programVersion();
// The command line of the run as typed (for the record a table keeps of how it was made).
void setCommandLine(const std::string& line);
const std::string& commandLine();

// Parses the arguments and runs the chosen mode; returns its exit status.
int runCommandLine(int argc, char** argv);
