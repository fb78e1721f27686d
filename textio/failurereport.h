// The report of a failure that ends a run, for the top of the program: what a run had written
// is written out, the report goes to standard error in the form of the run, the outputs of the
// command-line modes that were not committed are removed, and the exit status is returned.
//
// The interactive program reports a run-time error as "Runtime error N at $XXXXXXXX", the words of
// the code and the detail, and an empty line.  The command-line modes report it as one line that
// starts with the mode and says what failed in words ("ldsub table: cannot open x.gen for
// reading: No such file or directory"), with the same status.  Refusals and usage errors read
// the same in both.
#pragma once

#include <new>
#include <string>

#include "textio/runerror.h"

// `mode` is the name of the command-line mode; empty for the interactive program.  Returns the
// exit status.
int reportFailure(const RunFailure& failure, const std::string& mode);

// Runs fn() and returns its exit status, or the status of the failure that ended it, reported as
// reportFailure does; memory running out is the heap overflow.
template <class Fn>
int runReported(const std::string& mode, Fn&& fn) {
    try {
        try {
            return fn();
        } catch (const std::bad_alloc&) {
            runtimeError(RunError::heapOverflow, "no memory is left for the analysis");
        }
    } catch (const RunFailure& failure) {
        return reportFailure(failure, mode);
    }
}
