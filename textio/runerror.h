// Run-time errors: the codes a run can end with and their words, the pending failure that the
// text primitives set, and the two ways a run ends early (a run-time error report, a refusal).
//
// Every text primitive first looks at the pending failure and does nothing while one is set; a
// failing primitive sets it.  ioCheck() turns a pending failure into a run-time error.  A failure
// of the operating system that has no code of its own keeps its errno value as code.
#pragma once

#include <string>

enum class RunError : int {
    none = 0,
    fileNotFound = 2,
    pathNotFound = 3,
    accessDenied = 5,
    diskWrite = 101,
    fileNotOpen = 103,
    notOpenForInput = 104,
    notOpenForOutput = 105,
    invalidNumber = 106,
    divisionByZero = 200,
    heapOverflow = 203,
    floatOverflow = 205,
    invalidOperation = 207,
};

constexpr int code(RunError e) { return static_cast<int>(e); }

// Exit statuses beside the run-time codes: a refused input or name, and (command-line modes) a
// usage error.
constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 64;

// Words for a code ("file not found", "invalid numeric format", ...); "operating system error"
// for a code of the operating system.
const char* runErrorText(int code);

// The pending failure code (0 = none); set only through setFailure.
extern int ioPendingCode;
int pendingFailure();
// What the pending failure was doing, in words.
const std::string& pendingFailureWhat();
void clearPendingFailure();
// Sets the pending failure unless one is set already; `what` says in words what failed.
void setFailure(int code, const std::string& what);
inline void setFailure(RunError e, const std::string& what) { setFailure(code(e), what); }

[[noreturn]] void raisePendingFailure();

// Ends the run with a run-time error when a failure is pending.  Called after every primitive,
// so the test itself is inline.
inline void ioCheck() {
    if (ioPendingCode != 0) raisePendingFailure();
}

// Writes the run-time error report on standard error ("Runtime error N at $...", the words and
// the detail, an empty line), writes out every open output file, and ends the process with the
// code as exit status.
[[noreturn]] void runtimeError(int code, const std::string& detail);
[[noreturn]] inline void runtimeError(RunError e, const std::string& detail) { runtimeError(code(e), detail); }

// A refusal before any file is touched: one line on standard error, exit status 1.
[[noreturn]] void refuseRun(const std::string& message);

// A usage error of the command-line mode `mode` ("table", "plot", ...): the message and a pointer
// to the mode's --help on standard error, exit status 64.
[[noreturn]] void usageError(const char* mode, const std::string& message);

// Ends the process with `status`, through the exit hook when one is set.
[[noreturn]] void endProcess(int status);

// Called with the exit status in place of ending the process, after the report has been written;
// it must not return (an in-process test harness throws from it).  Null restores the default.
// The command-line modes report a run-time error as one line that starts with the mode and what
// failed in words ("ldsub table: cannot open x.gen for reading: No such file or directory"),
// with the same exit status; the interactive program keeps "Runtime error N at $...".  `mode`
// is the mode's name; empty restores the interactive form.
void setRunErrorMode(const std::string& mode);

using ExitHook = void (*)(int status);
void setExitHook(ExitHook hook);
