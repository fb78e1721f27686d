// The output files of the command-line modes: each is written without a name (O_TMPFILE) in the
// directory of its final name, where the file system allows it, or else under a temporary name
// there, and takes its final name when complete, so that a run that fails, at any point and by
// any cause, leaves no file that looks finished; one killed outright leaves nothing where the
// files have no name.  A temporary name is ".NAME.tmpPID-N", cut so that it is never longer
// than the final name where the length could matter (beyond 255 bytes).
//
// Writing goes through a TextFile; a failure is the run-time error of the text layer (101 for
// a full disk, 5 for a directory without write access, ...).  An output not yet committed is
// removed when its OutputFile goes, as a failure unwinds the run, and the report of a failure
// (failurereport.h) removes any that are left before the process ends.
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
    // Gives the closed file its final name: replacing what is there when `replace`, and failing
    // with EEXIST when the name is taken otherwise.  Returns 0 or the errno of the failure (the
    // file then stays uncommitted).
    int link(bool replace);
    // For a scratch file: writes out and closes it, and returns the name it can be read back by;
    // it is still removed when the OutputFile goes.
    std::string closeForReading();

private:
    std::string path_;
    std::string temporary_;  // empty for a file without a name
    int keep_ = -1;          // a file without a name: a descriptor of it, kept for the link
    TextFile file_;
    int slot_ = -1;
    bool committed_ = false;
};

// Removes every output created and not yet committed (async-signal-safe); the report of a
// failure and the handlers of interrupting signals and arithmetic faults call it.
void removeUncommittedOutputs();
// Temporary names of the outputs `path` that runs which no longer exist left behind (a named
// temporary outlives a run killed outright): removed, when they are ordinary files.
void removeDeadRunsTemporaries(const std::vector<std::string>& paths);

// What stands at `path`, in words, when it is not an ordinary file ("a FIFO", "a symbolic
// link", ...); empty for an ordinary file or nothing.
std::string notOrdinaryFile(const std::string& path);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (each one not ignored when the program
// started): they remove the outputs not yet committed and end the process by the signal, with its
// default action.  For the command-line modes; the interactive program keeps the defaults.
void removeUncommittedOutputsOnSignals();

// Refuses (exit status 1) to write outputs that exist, unless `force`, and, always, outputs that
// are one of the inputs or that exist as anything but an ordinary file (a device, a FIFO, a
// directory, a symbolic link, dangling or not: looked at with lstat, never followed).
void checkOutputsWritable(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, bool force);
