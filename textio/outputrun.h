// The outputs of one run of a command-line mode, taken together: a lock on their name (the
// prefix of the tables, the file of convert or plot) so that two runs never write one set at
// once, and a commit that is all or nothing.
//
// The lock leaves no file: it is an address in the abstract socket name space of the machine,
// made of the directory and the name, which the kernel releases when the run ends, however it
// ends.  A second run with the name on the machine is refused (exit status 1) while the first
// holds it; runs on other machines that share the directory are not seen (without --force, the
// commit still never replaces what one of them wrote).
//
// The commit closes every output before the first takes its name, so that a failure while any
// of them is written out leaves every earlier file as it was and no new one; the last output
// (the record of the run) takes its name last.  Without --force no name is ever replaced: a file
// that appeared under one of the names while the run computed makes it refuse, with nothing
// written.  A --force run replaces the run: the program's own outputs of the name that it does
// not write are removed, and it says so.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "textio/outputfile.h"

class OutputRun {
public:
    // Takes the lock of `name` (none for an empty name: standard output), refuses outputs as
    // checkOutputsWritable does, and removes the temporaries of these outputs that dead runs
    // left.  `others`: the program's own outputs of the name that this run does not write.
    OutputRun(const std::string& name, const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
              bool force, std::vector<std::string> others = {});
    ~OutputRun();  // releases the lock
    OutputRun(const OutputRun&) = delete;
    OutputRun& operator=(const OutputRun&) = delete;

    // Closes every file, then gives each its final name in order (null entries are skipped).
    void commit(std::initializer_list<OutputFile*> files);

private:
    // The socket that holds the lock, closed however the run ends (also when the constructor
    // refuses the run after taking it, for an in-process harness).
    struct Lock {
        int fd = -1;
        Lock() = default;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();
    } lock_;
    bool force_;
    std::vector<std::string> others_;
};
