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

// True when `name` names a directory by its form alone: nothing after its last slash, or a last
// part that is "." or "..".  Such a name cannot be an output file or the prefix of one.
bool namesDirectoryOnly(const std::string& name);

// True when `path` is something to read once rather than a file (standard input "-", a FIFO, a
// device): a default output name made from it would land beside a device, in /dev say.
bool isStreamInput(const std::string& path);

// Parses the arguments and runs the chosen mode; returns its exit status.
int runCommandLine(int argc, char** argv);
