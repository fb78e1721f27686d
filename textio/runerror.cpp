/*
 * Maps run-time codes to their words and ends a run by throwing a RunFailure, whose kind and
 * status depend on which function was called.
 */
#include "textio/runerror.h"

namespace {

struct CodeText {
    RunError code;
    const char* text;
};

// Searched from the top, so each code needs just one row, in any order.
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

const char* runErrorText(int value) {
    for (const CodeText& c : kCodeTexts)
        if (code(c.code) == value) return c.text;
    // Reached by a value with no row, such as 28, and also by 0, since RunError::none has none.
    return "operating system error";
}

// The value is kept unchanged as the status; its words are not added to the detail here.
void runtimeError(int value, const std::string& detail) { throw RunFailure::runtime(value, detail); }

void refuseRun(const std::string& message) { throw RunFailure::message(kExitRefused, message); }

// `mode` must not be null, as a std::string is built from it. The text has two lines and no final
// line end, as Kind::message expects: "ldsub plot: ...", then "Run 'ldsub plot --help' for the
// usage."
void usageError(const char* mode, const std::string& message) {
    throw RunFailure::message(kExitUsage, "ldsub " + std::string(mode) + ": " + message + "\nRun 'ldsub " +
                                              std::string(mode) + " --help' for the usage.");
}
