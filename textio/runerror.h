// Run-time errors: the codes a run can end with and their words, and the one way a lower layer
// ends a run early: it throws a RunFailure, which the top of the program reports and turns into
// the exit status (failurereport.h).
//
// A failure is one of three kinds: a message said as it stands (a refused input or name, status
// 1; a usage error, status 64), a run-time error of the text layer or the arithmetic (its code
// is the exit status, the report names what failed), or an arithmetic fault that was caught
// (reported with what the run was doing, faults.h).  A failure of the operating system that has
// no code of its own keeps its errno value as code.
#pragma once

#include <exception>
#include <string>
#include <utility>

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

class RunFailure : public std::exception {
public:
    enum class Kind {
        message,  // the text is the whole report, one line or more without the last line end
        runtime,  // the text says in words what failed ("writing x: ...")
        fault,    // an arithmetic fault: the report says what the run was doing
    };

    static RunFailure message(int status, std::string text) { return {Kind::message, status, std::move(text)}; }
    static RunFailure runtime(int code, std::string detail) { return {Kind::runtime, code, std::move(detail)}; }
    static RunFailure fault(int code) { return {Kind::fault, code, {}}; }

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    RunFailure(Kind kind, int status, std::string text) : kind_(kind), status_(status), text_(std::move(text)) {}
    Kind kind_;
    int status_;
    std::string text_;
};

// A run-time error: `detail` says in words what failed.
[[noreturn]] void runtimeError(int code, const std::string& detail);
[[noreturn]] inline void runtimeError(RunError e, const std::string& detail) { runtimeError(code(e), detail); }

// A refusal before any file is touched: the message is one line on standard error, status 1.
[[noreturn]] void refuseRun(const std::string& message);

// A usage error of the command-line mode `mode` ("table", "plot", ...): the message and a pointer
// to the mode's --help on standard error, status 64.
[[noreturn]] void usageError(const char* mode, const std::string& message);
