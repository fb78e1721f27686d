#include "textio/runerror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/outputfile.h"
#include "textio/textfile.h"

namespace {

std::string& failureWhat() {
    static std::string what;
    return what;
}

ExitHook exitHook = nullptr;
std::string& modeName() {
    static std::string name;
    return name;
}

// "opening x for reading: ..." as "cannot open x for reading: ...": the verbs of the details.
struct Verb {
    const char* gerund;
    const char* infinitive;
};
constexpr Verb kVerbs[] = {{"opening ", "open "},    {"creating ", "create "}, {"writing ", "write "},
                           {"reading ", "read "},    {"closing ", "close "},   {"emptying ", "empty "},
                           {"renaming ", "rename "}, {"giving ", "give "}};

std::string inWords(int value, const std::string& detail) {
    for (const Verb& v : kVerbs)
        if (detail.rfind(v.gerund, 0) == 0)
            return "cannot " + std::string(v.infinitive) + detail.substr(std::strlen(v.gerund));
    return std::string(runErrorText(value)) + ": " + detail;
}

struct CodeText {
    RunError code;
    const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {RunError::fileNotFound, "file not found"},
    {RunError::pathNotFound, "path not found"},
    {RunError::accessDenied, "access denied"},
    {RunError::diskWrite, "disk write error"},
    {RunError::fileNotOpen, "file not open"},
    {RunError::notOpenForInput, "file not open for input"},
    {RunError::notOpenForOutput, "file not open for output"},
    {RunError::invalidNumber, "invalid numeric format"},
    {RunError::divisionByZero, "division by zero"},
    {RunError::heapOverflow, "heap overflow"},
    {RunError::floatOverflow, "floating-point overflow"},
    {RunError::invalidOperation, "invalid floating-point operation"},
};

}  // namespace

int ioPendingCode = 0;

const char* runErrorText(int value) {
    for (const CodeText& c : kCodeTexts)
        if (code(c.code) == value) return c.text;
    return "operating system error";
}

int pendingFailure() { return ioPendingCode; }

const std::string& pendingFailureWhat() { return failureWhat(); }

void clearPendingFailure() {
    ioPendingCode = 0;
    failureWhat().clear();
}

void setFailure(int value, const std::string& what) {
    if (ioPendingCode != 0) return;
    ioPendingCode = value;
    failureWhat() = what;
}

void raisePendingFailure() {
    int value = ioPendingCode;
    std::string what = failureWhat();
    clearPendingFailure();
    runtimeError(value, what);
}

void setRunErrorMode(const std::string& mode) { modeName() = mode; }

void runtimeError(int value, const std::string& detail) {
    flushOpenOutputs();
    if (!modeName().empty()) {
        std::fprintf(stderr, "ldsub %s: %s\n", modeName().c_str(), inWords(value, detail).c_str());
        std::fflush(stderr);
        endProcess(value);
    }
    std::fprintf(stderr, "Runtime error %d at $%08X\n%s: %s\n\n", value, 0x00010000u + static_cast<unsigned>(value),
                 runErrorText(value), detail.c_str());
    std::fflush(stderr);
    endProcess(value);
}

void refuseRun(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    endProcess(1);
}

void usageError(const char* mode, const std::string& message) {
    std::fprintf(stderr, "ldsub %s: %s\nRun 'ldsub %s --help' for the usage.\n", mode, message.c_str(), mode);
    std::fflush(stderr);
    endProcess(kExitUsage);
}

void endProcess(int status) {
    removeUncommittedOutputs();
    if (exitHook != nullptr) exitHook(status);
    std::_Exit(status);
}

void setExitHook(ExitHook hook) { exitHook = hook; }
