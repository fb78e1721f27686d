// The output files of the command-line modes: each is written under a temporary name in the
// directory of its final name and renamed when complete, so that a run that fails, at any point
// and by any cause, leaves no file that looks finished.
//
// Writing goes through a TextFile; a failure is the run-time error of the text layer (101 for
// a full disk, 5 for a directory without write access, ...), and the run-time error path removes
// every output not yet committed before the process ends.
#pragma once

#include <string>
#include <vector>

#include "textio/textfile.h"

class OutputFile {
public:
    // Creates the temporary file for `path`; an empty path writes to standard output directly.
    explicit OutputFile(std::string path);
    ~OutputFile();  // an output that was not committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    TextFile& file() { return file_; }
    const std::string& path() const { return path_; }
    // Writes out and closes the file under its temporary name (a failure is the run-time error).
    // A run with several outputs closes them all before committing any, so that a full disk
    // found at the last one leaves none of them behind.
    void close();
    // Writes out and closes the file unless close() did, and renames it to its final name.
    void commit();
    // For a scratch file: writes out and closes it, and returns the name it can be read back by;
    // it is still removed when the OutputFile goes.
    std::string closeForReading();

private:
    std::string path_;
    std::string temporary_;
    TextFile file_;
    int slot_ = -1;
    bool committed_ = false;
};

// Removes every output created and not yet committed (async-signal-safe); the run-time error
// path and the handlers of interrupting signals call it.
void removeUncommittedOutputs();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (each one not ignored when the program
// started): they remove the outputs not yet committed and end the process by the signal, with its
// default action.  For the command-line modes; the interactive program keeps the defaults.
void removeUncommittedOutputsOnSignals();

// Refuses (exit status 1) to write outputs that exist, unless `force`, and outputs that are one
// of the inputs, always; `what` names the option that sets them for the message.
void checkOutputsWritable(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, bool force);
