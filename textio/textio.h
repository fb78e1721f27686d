// Sequential text files: the genotype input, the reports, the scratch file and the console.
//
// Every operation first looks at the pending failure and does nothing while one is set; a failing
// operation sets it.  ioCheck() turns a pending failure into a run-time error that ends the run.
// Reading treats every byte 0..32 as a blank, a byte 26 as the end of the input, and LF, CR or
// CR LF as a line end.  Every line written ends with CR LF.
#pragma once

#include <cstddef>
#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

struct TextFile {
    enum class Mode { closed, reading, writing };

    std::string name;            // bound name; empty means standard input / standard output
    Mode mode = Mode::closed;
    int fd = -1;
    bool standardStream = false; // fd 0 or 1, never closed
    bool console = false;        // standard input read a line at a time, each line ending in CR LF
    bool writeThrough = false;   // bytes leave at the end of every write operation

    std::vector<unsigned char> buffer;
    std::size_t pos = 0;         // next byte to read or write
    std::size_t fill = 0;        // valid bytes when reading
    bool sourceDone = false;     // the source has no bytes beyond the buffer

    long line = 1;               // line of the next byte to read (for messages)
    bool lastWasCR = false;

    // Console input only: bytes read from standard input and not yet handed over as lines.
    std::vector<unsigned char> raw;
    std::size_t rawPos = 0;
    std::size_t rawFill = 0;
    bool rawDone = false;
};

// The console: keyboard input a line at a time, output shown at every write operation.
TextFile& consoleIn();
TextFile& consoleOut();

void bindFile(TextFile& f, const std::string& name);
void openRead(TextFile& f);
void openWrite(TextFile& f);
void closeFile(TextFile& f);

int32_t readInt(TextFile& f);
long double readReal(TextFile& f);
char readChar(TextFile& f);
std::string readString(TextFile& f, int maxLength);
void skipLine(TextFile& f);
bool atEnd(TextFile& f);
// Moves every byte from the read position of `from` up to its end (the physical end or a byte 26)
// onto `to`, block by block, exactly as a readChar / writeChar loop would.  Returns the last byte
// moved, or 0 when there was none.
char copyToEnd(TextFile& from, TextFile& to);

// Passes over the blanks of the current line (not its line end) and tells whether nothing else
// stands before the line end, a byte 26 or the end of the input.  A non-blank byte is not consumed.
bool lineRestIsBlank(TextFile& f);

void writeString(TextFile& f, const std::string& s, int width = 0);
void writeInt(TextFile& f, long long n, int width = 0);
void writeReal(TextFile& f, float v, int width, int decimals);
void writeChar(TextFile& f, char c, int width = 0);
void writeLineEnd(TextFile& f);
void clearScreen();

// The pending failure code (0 = none); set only through setFailure.
extern int ioPendingCode;
[[noreturn]] void raisePendingFailure();

// Ends the run with a run-time error when a failure is pending.  Called after every primitive,
// so the test itself is inline.
inline void ioCheck() {
    if (ioPendingCode != 0) raisePendingFailure();
}

// The write operations each followed by ioCheck, as the reports and the console use them.
inline void putText(TextFile& f, const std::string& s, int width = 0) {
    writeString(f, s, width);
    ioCheck();
}
inline void putInt(TextFile& f, long long n, int width = 0) {
    writeInt(f, n, width);
    ioCheck();
}
inline void putReal(TextFile& f, float v, int width, int decimals) {
    writeReal(f, v, width, decimals);
    ioCheck();
}
inline void putLineEnd(TextFile& f) {
    writeLineEnd(f);
    ioCheck();
}
inline void putLine(TextFile& f, const std::string& s) {
    putText(f, s);
    putLineEnd(f);
}

// The text writeReal produces for v with the given decimals, before it is padded to a width.
std::string formatReal(float v, int decimals);

// --- Failures -------------------------------------------------------------------------------

// Pending failure code (0 = none) and what the failing operation was doing.
int pendingFailure();
void clearPendingFailure();
// Sets the pending failure unless one is set already; `what` says in words what failed.
void setFailure(int code, const std::string& what);

// Name of a file as a user reads it in a message: its name, or standard input / output.
std::string displayName(const TextFile& f);

// Words for a run-time error code ("file not found", "invalid numeric format", ...).
const char* runtimeErrorText(int code);

// Writes the run-time error report on standard error, writes out every open output file, and
// ends the process with the code as exit status.
[[noreturn]] void runtimeError(int code, const std::string& detail);

// A refusal before any file is touched: one line on standard error, exit status 1.
[[noreturn]] void refuseRun(const std::string& message);

// Called with the exit status in place of ending the process, after the report has been written;
// it must not return (an in-process test harness throws from it).  Null restores the default.
using ExitHook = void (*)(int status);
void setExitHook(ExitHook hook);
// For the same harness: an arithmetic fault, after its report, jumps to `target` (sigsetjmp) with
// the exit status as value instead of ending the process.  Null restores the default.
void setFaultReturn(sigjmp_buf* target);

// For an in-process harness after a run that ended through the exit hook: closes every file the
// run left open and forgets them, and clears the pending failure.
void abandonOpenFiles();

// Unmasks division by zero, invalid operation and overflow; a fault then ends the run with
// run-time error 200, 207 or 205.  Underflow and inexact stay masked.
void enableArithmeticFaults();
// Ends the run as an arithmetic fault of the given code (200, 205 or 207) would, with the same
// report; for faults that are found by a test rather than by the trap.
[[noreturn]] void arithmeticFault(int code);
// What the run is doing, for the report of an arithmetic fault (kept in a fixed buffer).
void setFaultContext(const std::string& context);
