// Arithmetic faults: division by zero, invalid operations and overflow end the run with
// run-time error 200, 207 or 205, with a report naming what the run was doing.  Underflow and
// inexact results stay masked.  A fault the trap takes outside catchArithmeticFaults() cannot
// unwind from the signal handler: the handler writes the report, writes out the open outputs,
// removes the uncommitted ones and ends the process itself.
//
// The trap is per thread: enableArithmeticFaults() unmasks it on the calling thread.  A fault
// inside catchArithmeticFaults() does not end the run; it returns the fault's code instead, so
// a computation on a worker thread can hand its fault to the thread that writes the results.
#pragma once

#include <csetjmp>
#include <string>

// Installs the fault handler and unmasks the three faults on this thread.
void enableArithmeticFaults();

// What the run is doing, for the report of an arithmetic fault (kept in a fixed buffer).
void setFaultContext(const std::string& context);

// Ends the run as an arithmetic fault of the given code (200, 205 or 207) would, with the same
// report; for faults that were caught or found by a test rather than by the trap.  Throws the
// fault as a RunFailure (runerror.h), which the top reports through writeFaultReport.
[[noreturn]] void arithmeticFault(int code);

// The report of an arithmetic fault on standard error: "Runtime error N at $XXXXXXXX", the words
// of the code and what the run was doing, an empty line.  Async-signal-safe.
void writeFaultReport(int code);

// For an in-process harness: an uncaught fault, after its report, jumps to `target` (sigsetjmp)
// with the exit status as value instead of ending the process.  Null restores the default.
void setFaultReturn(sigjmp_buf* target);

namespace faults_detail {
sigjmp_buf*& threadCatcher();
bool& threadArmed();
void rearm();
}  // namespace faults_detail

// Runs fn() with the faults unmasked on this thread.  Returns 0 when fn() completed, or the code
// of the fault that stopped it.  A fault leaves fn() where it stood, without running destructors
// of its locals: everything fn() builds must live in objects owned outside it.
template <class Fn>
int catchArithmeticFaults(Fn&& fn) {
    // The signal mask is not saved (that would cost a system call every time): the way back from
    // the handler unblocks the signal itself.
    // A failure thrown by fn() leaves through here too: the catcher of the caller is put back
    // either way, so that no later fault jumps into this frame once it is gone.
    struct Restore {
        sigjmp_buf* outer;
        ~Restore() { faults_detail::threadCatcher() = outer; }
    } restore{faults_detail::threadCatcher()};
    sigjmp_buf here;
    if (!faults_detail::threadArmed()) faults_detail::rearm();
    int fault = sigsetjmp(here, 0);
    if (fault == 0) {
        faults_detail::threadCatcher() = &here;
        fn();
    } else {
        faults_detail::rearm();
    }
    return fault;
}
