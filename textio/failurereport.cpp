/*
 * Turns the failure that ended a run into a report on standard error and an exit status. The kind
 * of failure picks the wording, and for run-time errors the mode picks between one line in words
 * and the numbered form. A run-time error flushes the open outputs before its report, a fault
 * after it; uncommitted outputs are removed last, whatever the kind.
 */
#include "textio/failurereport.h"

#include <cstdio>
#include <cstring>

#include "textio/faults.h"
#include "textio/outputfile.h"
#include "textio/textfile.h"

namespace {

// "opening x for reading: ..." as "cannot open x for reading: ...": the verbs of the details.
struct Verb {
    const char* gerund;
    const char* infinitive;
};
constexpr Verb kVerbs[] = {{"opening ", "open "},    {"creating ", "create "}, {"writing ", "write "},
                           {"reading ", "read "},    {"closing ", "close "},   {"emptying ", "empty "},
                           {"renaming ", "rename "}, {"giving ", "give "}};

// Only a verb at the very start of the detail is replaced; a detail that starts with none of them
// gets the words of the error code in front instead.
std::string inWords(int value, const std::string& detail) {
    for (const Verb& v : kVerbs)
        if (detail.rfind(v.gerund, 0) == 0)
            return "cannot " + std::string(v.infinitive) + detail.substr(std::strlen(v.gerund));
    return std::string(runErrorText(value)) + ": " + detail;
}

}  // namespace

int reportFailure(const RunFailure& failure, const std::string& mode) {
    const int status = failure.status();
    switch (failure.kind()) {
    case RunFailure::Kind::message:
        std::fprintf(stderr, "%s\n", failure.text().c_str());
        std::fflush(stderr);
        break;
    case RunFailure::Kind::runtime:
        flushOpenOutputs();
        // The numbered form derives its address from the status: 200 is 0xC8, so it prints
        // $000100C8.
        if (!mode.empty())
            std::fprintf(stderr, "ldsub %s: %s\n", mode.c_str(), inWords(status, failure.text()).c_str());
        else
            std::fprintf(stderr, "Runtime error %d at $%08X\n%s: %s\n\n", status,
                         0x00010000u + static_cast<unsigned>(status), runErrorText(status), failure.text().c_str());
        std::fflush(stderr);
        break;
    case RunFailure::Kind::fault:
        // writeFaultReport writes straight to descriptor 2, so text still buffered in stderr has
        // to go out first to keep its place.
        std::fflush(stderr);
        writeFaultReport(status);
        flushOpenOutputs();
        break;
    }
    removeUncommittedOutputs();
    return status;
}
