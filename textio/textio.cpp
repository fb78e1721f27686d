/*
 * Reads and writes text files by tokens, characters and lines, and ends the run with a numbered
 * report when something fails. A failing operation does not stop the program at once: setFailure
 * stores the first code and its words, and the file operations then do nothing until
 * clearPendingFailure or raisePendingFailure takes the failure away. Input flows from
 * refillConsole or refillFile through peekByte and consumeByte to the readers; output flows
 * through putBytes and flushOutput to writeOut. Arithmetic faults take a separate path from
 * faultHandler to reportFault, which uses fixed buffers and plain writes.
 */
#include "textio/textio.h"

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 65536 bytes, used as the least size of read blocks and output buffers.
constexpr std::size_t kBlockSize = 1 << 16;
// Treated as the end of the text by most readers here, even when more bytes follow; it is also
// what readChar returns at the physical end.
constexpr unsigned char kEndByte = 26;
// A longer run of non-blank bytes is split: 300 of them are read as a token of 255 and then one of
// 45.
constexpr std::size_t kMaxToken = 255;

// What the pending failure was doing, in words; its code is ioPendingCode.
std::string& failureWhat() {
    // Built at the first call, so it can be used whatever the order in which static objects are
    // initialised.
    static std::string what;
    return what;
}

// Output files currently open for writing, written out when a run-time error ends the run.
constexpr int kMaxOpenOutputs = 16;
// Null slots are free. The pointers are not owned, so a file must be taken out before its TextFile
// goes.
TextFile* openOutputs[kMaxOpenOutputs] = {};

// With no slot free the file is left out: it works as usual, but its buffer is not written out by
// runtimeError or reportFault.
void registerOutput(TextFile* f) {
    for (auto& slot : openOutputs)
        if (slot == nullptr) {
            slot = f;
            return;
        }
}

void unregisterOutput(TextFile* f) {
    for (auto& slot : openOutputs)
        if (slot == f) slot = nullptr;
}

// Descriptors opened by openRead / openWrite and not closed yet.
int openFds[kMaxOpenOutputs * 2] = {};
// Just the first openFdCount entries of openFds count.
int openFdCount = 0;

// A descriptor that finds the table full is not recorded, and abandonOpenFiles then leaves it
// open.
void trackFd(int fd) {
    if (openFdCount < static_cast<int>(sizeof openFds / sizeof openFds[0])) openFds[openFdCount++] = fd;
}

void untrackFd(int fd) {
    for (int i = 0; i < openFdCount; ++i)
        if (openFds[i] == fd) {
            // Moves the last entry into the gap, so the order of the table changes but no hole is
            // left.
            openFds[i] = openFds[--openFdCount];
            return;
        }
}

// Covers tabs, CR, LF and other control bytes, and byte 26 as well, so callers test for kEndByte
// or a line end before this.
bool isBlank(unsigned char b) { return b <= 32; }

// A failed write or close: a full device (or quota, or file size limit) is the disk write error.
int writeErrorCode(int e) { return (e == ENOSPC || e == EDQUOT || e == EFBIG) ? 101 : e; }

// Writes out the buffer of f with plain write calls (also used from the fault handler).
// Returns 0 or the failure code.
int writeOut(TextFile& f) {
    std::size_t done = 0;
    // f.pos is the number of bytes waiting and must stay unchanged until the loop is over; `done`
    // moves on after a partial write.
    while (done < f.pos) {
        ssize_t n = ::write(f.fd, f.buffer.data() + done, f.pos - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            // The bytes are given up, so a later attempt to write out this file does not fail on
            // them again.
            f.pos = 0;
            return writeErrorCode(e);
        }
        // Nothing was taken and errno says nothing; treated as a disk write error rather than
        // retried without end.
        if (n == 0) {
            f.pos = 0;
            return 101;
        }
        done += static_cast<std::size_t>(n);
    }
    f.pos = 0;
    return 0;
}

void flushOutput(TextFile& f) {
    if (f.pos == 0) return;
    int code = writeOut(f);
    // Records the failure and returns. The buffer is empty by now, so callers have to look at
    // ioPendingCode to learn that its bytes were lost.
    if (code != 0)
        setFailure(code, "writing " + displayName(f) + (code == 101 ? ": the device is full or the write was cut short" : ": " + std::string(std::strerror(code))));
}

// Console input: hand over the next line of standard input, its line end replaced by CR LF.
void refillConsole(TextFile& f) {
    f.pos = 0;
    f.fill = 0;
    f.buffer.clear();
    for (;;) {
        // One read may bring several lines; the rest stay in f.raw, and later calls take them from
        // there before reading again.
        if (f.rawPos == f.rawFill) {
            if (f.rawDone) break;
            if (f.raw.size() < kBlockSize) f.raw.resize(kBlockSize);
            ssize_t n = ::read(f.fd, f.raw.data(), f.raw.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                setFailure(errno, "reading standard input: " + std::string(std::strerror(errno)));
                // A failed read is handled as the end of input: what was gathered of the line is
                // still handed over, and the failure stays pending.
                f.rawDone = true;
                break;
            }
            f.rawPos = 0;
            f.rawFill = static_cast<std::size_t>(n);
            if (n == 0) {
                f.rawDone = true;
                break;
            }
        }
        unsigned char b = f.raw[f.rawPos++];
        if (b == '\n') {
            // Keeps a line that came with CR LF from ending in CR CR LF.
            if (!f.buffer.empty() && f.buffer.back() == '\r') f.buffer.pop_back();
            f.buffer.push_back('\r');
            f.buffer.push_back('\n');
            f.fill = f.buffer.size();
            return;
        }
        f.buffer.push_back(b);
    }
    // End of standard input: a last line without its line end still counts as a line.
    if (!f.buffer.empty()) {
        if (f.buffer.back() == '\r') f.buffer.pop_back();
        f.buffer.push_back('\r');
        f.buffer.push_back('\n');
    } else {
        // Reached when the input ended with nothing gathered. An unfinished last line is handed
        // over first, and the next call gets here.
        f.sourceDone = true;
    }
    f.fill = f.buffer.size();
}

void refillFile(TextFile& f) {
    f.pos = 0;
    f.fill = 0;
    // The size of the vector is the room offered to read; f.fill says how many bytes of it are
    // valid.
    if (f.buffer.size() < kBlockSize) f.buffer.resize(kBlockSize);
    for (;;) {
        ssize_t n = ::read(f.fd, f.buffer.data(), f.buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            setFailure(e == EISDIR ? 5 : e,
                       "reading " + displayName(f) + ", line " + std::to_string(f.line) + ": " + std::strerror(e));
            // Makes peekByte return -1, so loops over the input stop even though they do not test
            // for a failure.
            f.sourceDone = true;
            return;
        }
        if (n == 0) f.sourceDone = true;
        f.fill = static_cast<std::size_t>(n);
        return;
    }
}

// The next byte without consuming it, or -1 at the physical end.
inline int peekByte(TextFile& f) {
    if (f.pos < f.fill) return f.buffer[f.pos];
    // Checked before a refill, so a source that has ended is not read again.
    if (f.sourceDone) return -1;
    if (f.console)
        refillConsole(f);
    else
        refillFile(f);
    if (f.pos < f.fill) return f.buffer[f.pos];
    return -1;
}

// Must follow a peekByte that returned a byte. CR ends a line, and an LF right after it does not
// count again, so CR LF, CR and LF each add one.
inline void consumeByte(TextFile& f) {
    unsigned char b = f.buffer[f.pos++];
    if (b == '\r') {
        ++f.line;
        f.lastWasCR = true;
    } else {
        if (b == '\n' && !f.lastWasCR) ++f.line;
        f.lastWasCR = false;
    }
}

bool checkReadable(TextFile& f, const char* operation) {
    // With a failure pending the operation is skipped without a new message, so the first cause is
    // the one reported.
    if (ioPendingCode != 0) return false;
    if (f.mode == TextFile::Mode::reading) return true;
    int code = f.mode == TextFile::Mode::closed ? 103 : 104;
    setFailure(code, std::string(operation) + " " + displayName(f) + ": the file is not open for reading");
    return false;
}

// Besides testing the mode, returns false while a failure is pending, which turns the write
// operations into no-ops.
bool checkWritable(TextFile& f) {
    if (ioPendingCode != 0) return false;
    if (f.mode == TextFile::Mode::writing) return true;
    int code = f.mode == TextFile::Mode::closed ? 103 : 105;
    setFailure(code, "writing " + displayName(f) + ": the file is not open for writing");
    return false;
}

void putBytes(TextFile& f, const char* s, std::size_t n) {
    while (n > 0) {
        // Written when another byte needs the room, not as soon as it is full. The buffer must
        // have a non-zero size or the loop makes no progress.
        if (f.pos == f.buffer.size()) {
            flushOutput(f);
            // After a failed write the rest of the bytes is dropped instead of being buffered.
            if (ioPendingCode != 0) return;
        }
        std::size_t room = f.buffer.size() - f.pos;
        std::size_t k = n < room ? n : room;
        std::memcpy(f.buffer.data() + f.pos, s, k);
        f.pos += k;
        s += k;
        n -= k;
    }
}

// Writes runs of at most 64: a count of 150 goes as 64, 64 and 22, and zero or less writes
// nothing.
void putBlanks(TextFile& f, int count) {
    static const char blanks[] = "                                                                ";
    while (count > 0) {
        int k = count < 64 ? count : 64;
        putBytes(f, blanks, static_cast<std::size_t>(k));
        count -= k;
    }
}

void endWrite(TextFile& f) {
    if (f.writeThrough) flushOutput(f);
}

// Reads the next token: skips blanks across line ends, then takes up to 255 bytes up to a blank,
// the physical end or a byte 26.  Returns false when the input ended before a non-blank byte.
// `endedAtStart` tells whether the input had already ended when the read began.
bool readToken(TextFile& f, std::string& token, bool& endedAtStart, long& tokenLine) {
    token.clear();
    int b = peekByte(f);
    // Lets readReal tell an input that had nothing left from one that still held some blanks.
    endedAtStart = (b < 0 || b == kEndByte);
    // Byte 26 is itself within the range of isBlank, so it has to be tested first or the loop
    // would run past the end mark.
    while (b >= 0 && b != kEndByte && isBlank(static_cast<unsigned char>(b))) {
        consumeByte(f);
        b = peekByte(f);
    }
    // Taken after the blanks and before the token, so a message names the line on which the token
    // stands.
    tokenLine = f.line;
    if (b < 0 || b == kEndByte) return false;
    // The byte that ends the token is left in place: after a number at the end of a line, skipLine
    // still finds that line's end.
    while (b >= 0 && b != kEndByte && !isBlank(static_cast<unsigned char>(b)) && token.size() < kMaxToken) {
        token.push_back(static_cast<char>(b));
        consumeByte(f);
        b = peekByte(f);
    }
    return true;
}

// Makes any token printable on one line: a byte outside 32 to 126 is shown in hexadecimal, so byte
// 127 becomes \x7F.
std::string quoted(const std::string& token) {
    std::string out = "\"";
    for (unsigned char c : token) {
        if (c >= 32 && c < 127) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string lineText(const TextFile& f, long line) {
    return displayName(f) + ", line " + std::to_string(line);
}

// Accepts an optional sign and decimal digits, with nothing else around them. `value` is left
// alone when the text is refused.
bool parseInt32(const std::string& t, int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    // Refuses an empty text and a sign by itself.
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        // Checked at each digit, so v cannot overflow however long the token is. The limit is one
        // above the largest positive value, to let -2147483648 through.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    // Here the sign decides: 2147483648 is refused, -2147483648 is accepted.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Used before strtold, which by itself would also take hexadecimal, "inf" and "nan", and would
// ignore text after the number. Passes "5.", ".5" and "1e-3".
bool isRealSyntax(const std::string& t) {
    std::size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point will do, but a lone "." or "-" has none.
    if (digits == 0) return false;
    if (i < n && (t[i] == 'E' || t[i] == 'e')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
        // An exponent letter needs at least one digit after it, so "1e" and "1e+" are refused.
        if (expDigits == 0) return false;
    }
    return i == n;
}

// Gives 2, 3 or 5, whose words are in runtimeErrorText, or the errno itself when no case fits.
int openErrorCode(int e, const std::string& name, bool forWriting) {
    switch (e) {
    case ENOENT: {
        // The open would have created a missing file, so what is missing is its directory.
        if (forWriting) return 3;
        std::string::size_type slash = name.rfind('/');
        if (slash == std::string::npos) return 2;
        // When reading, the directory decides: for "data/in.txt", code 2 if "data" is a directory
        // and 3 if not. A slash at position 0 stands for the root, which substr would turn into an
        // empty name.
        std::string dir = slash == 0 ? "/" : name.substr(0, slash);
        struct stat st;
        return (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 2 : 3;
    }
    case ENOTDIR:
        return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return 5;
    default:
        return e;
    }
}

// --- Arithmetic faults ----------------------------------------------------------------------

char faultContext[512] = "";
// Called by endProcess with the exit status; null means that the process ends directly.
ExitHook exitHook = nullptr;
// Where an arithmetic fault returns to when an in-process harness runs the program; the handler
// cannot throw, so it jumps back with the exit status instead of ending the process.
sigjmp_buf* faultReturn = nullptr;

[[noreturn]] void endProcess(int status) {
    if (exitHook != nullptr) exitHook(status);
    // Reached without a hook, or when the hook returns. No destructors or atexit handlers run, so
    // callers flush stderr themselves beforehand.
    std::_Exit(status);
}

// Gives up silently when a write fails, as the report being written is itself the last resort.
void writeAll(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, s, n);
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            return;
        }
        s += k;
        n -= static_cast<std::size_t>(k);
    }
}

void writeStr(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

const char* faultWords(int code) {
    switch (code) {
    case 200: return "division by zero";
    case 205: return "floating-point overflow";
    default: return "invalid floating-point operation";
    }
}

// The report of an arithmetic fault, then every open output written out.  Async-signal-safe: the
// text is built by hand, as snprintf is not.
void reportFault(int code) {
    // Room enough: the two fixed texts, a three-digit code, eight hexadecimal digits and a newline
    // come to 31 characters. No terminator is added, so the length k goes along.
    char head[64];
    const char* digits = "0123456789ABCDEF";
    int k = 0;
    for (const char* p = "Runtime error "; *p; ++p) head[k++] = *p;
    char num[8];
    int m = 0;
    // Digits come out last first: 205 gives 5, 0, 2, and the loop below copies them in reverse.
    for (int v = code; v > 0; v /= 10) num[m++] = static_cast<char>('0' + v % 10);
    while (m > 0) head[k++] = num[--m];
    for (const char* p = " at $"; *p; ++p) head[k++] = *p;
    unsigned address = 0x00010000u + static_cast<unsigned>(code);
    // Takes four bits at a time from the top, which always gives eight digits: code 205 is printed
    // as 000100CD.
    for (int shift = 28; shift >= 0; shift -= 4) head[k++] = digits[(address >> shift) & 15];
    head[k++] = '\n';
    writeAll(2, head, static_cast<std::size_t>(k));
    writeStr(2, faultWords(code));
    if (faultContext[0] != '\0') {
        writeStr(2, " ");
        writeStr(2, faultContext);
    }
    writeStr(2, "\n\n");
    // Comes after the report, so the message is out even if writing a file hangs or fails. Results
    // are ignored.
    for (TextFile* f : openOutputs)
        if (f != nullptr && f->mode == TextFile::Mode::writing && f->pos > 0) writeOut(*f);
}

// Runs inside a signal handler, so it and what it calls must not allocate, throw or use stdio.
void faultHandler(int, siginfo_t* info, void*) {
    // Stands for every cause not listed below, an invalid operation among them.
    int code = 207;
    if (info != nullptr) {
        switch (info->si_code) {
        case FPE_FLTDIV:
        case FPE_INTDIV:
            code = 200;
            break;
        case FPE_FLTOVF:
        case FPE_INTOVF:
            code = 205;
            break;
        default:
            break;
        }
    }
    reportFault(code);
    // Leaves by a jump, because returning would go back to the instruction that faulted. The
    // target must still be an active frame.
    if (faultReturn != nullptr) siglongjmp(*faultReturn, code);
    // Ends the process directly; the exit hook is not called on this path.
    _exit(code);
}

}  // namespace

// --- Failure state --------------------------------------------------------------------------

int pendingFailure() { return ioPendingCode; }

// Clears code and words together, so that old words cannot go with a new code.
void clearPendingFailure() {
    ioPendingCode = 0;
    failureWhat().clear();
}

void setFailure(int code, const std::string& what) {
    // The first failure wins: when the last write of a file fails and its close fails too, the
    // write is reported.
    if (ioPendingCode != 0) return;
    ioPendingCode = code;
    failureWhat() = what;
}

std::string displayName(const TextFile& f) {
    if (f.name.empty()) return f.mode == TextFile::Mode::writing ? "standard output" : "standard input";
    return f.name;
}

// Words for the codes set here; other codes are errno values passed through by openErrorCode and
// writeErrorCode, and fall to the default.
const char* runtimeErrorText(int code) {
    switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 5: return "access denied";
    case 101: return "disk write error";
    case 103: return "file not open";
    case 104: return "file not open for input";
    case 105: return "file not open for output";
    case 106: return "invalid numeric format";
    case 200: return "division by zero";
    case 203: return "heap overflow";
    case 205: return "floating-point overflow";
    case 207: return "invalid floating-point operation";
    default: return "operating system error";
    }
}

// Saves what the open outputs hold, reports, and ends with the code as exit status. Write failures
// here are ignored so that the original error is the one shown.
void runtimeError(int code, const std::string& detail) {
    for (TextFile* f : openOutputs)
        if (f != nullptr && f->mode == TextFile::Mode::writing && f->pos > 0) writeOut(*f);
    // The number after the dollar sign is a fixed base plus the code: 106 gives 0001006A.
    std::fprintf(stderr, "Runtime error %d at $%08X\n%s: %s\n\n", code, 0x00010000u + static_cast<unsigned>(code),
                 runtimeErrorText(code), detail.c_str());
    std::fflush(stderr);
    endProcess(code);
}

// Ends with status 1 and a plain message. Unlike runtimeError, it does not write out the open
// outputs.
void refuseRun(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    endProcess(1);
}

void setExitHook(ExitHook hook) { exitHook = hook; }

// With null, a fault ends the process. The caller must take the target back before the frame that
// set it returns.
void setFaultReturn(sigjmp_buf* target) { faultReturn = target; }

// Puts the shared state back to its starting values, the pending failure included. The TextFile
// pointers are dropped without being followed, since their objects may no longer exist.
void abandonOpenFiles() {
    for (auto& slot : openOutputs) slot = nullptr;
    for (int i = 0; i < openFdCount; ++i) ::close(openFds[i]);
    openFdCount = 0;
    clearPendingFailure();
}

// Zero means no failure. Tested at the start of the operations above, so it has to be set through
// setFailure to get its words as well.
int ioPendingCode = 0;

void raisePendingFailure() {
    int code = ioPendingCode;
    // Copied before the clearing, which empties the original.
    std::string what = failureWhat();
    clearPendingFailure();
    runtimeError(code, what);
}

void enableArithmeticFaults() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = faultHandler;
    // Needed for the handler to receive the siginfo_t from which it reads the cause.
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
    // Flags left by earlier arithmetic are cleared first, as one still set could trap once
    // trapping is on.
    std::feclearexcept(FE_ALL_EXCEPT);
    // Underflow and inexact results stay untrapped; rounding happens all the time in ordinary
    // arithmetic.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
}

// For faults found by a test in the code rather than by the processor: the same report, but ended
// through endProcess, so the exit hook is called.
void arithmeticFault(int code) {
    std::fflush(stderr);
    reportFault(code);
    endProcess(code);
}

// Copied into a fixed array that the signal handler can read without allocating. Text beyond 511
// bytes is cut, and an empty text leaves the context out of the report.
void setFaultContext(const std::string& context) {
    std::size_t n = context.size() < sizeof faultContext - 1 ? context.size() : sizeof faultContext - 1;
    std::memcpy(faultContext, context.data(), n);
    faultContext[n] = '\0';
}

// --- Console --------------------------------------------------------------------------------

TextFile& consoleIn() {
    static TextFile f = [] {
        TextFile t;
        t.mode = TextFile::Mode::reading;
        t.fd = 0;
        t.standardStream = true;
        t.console = true;
        return t;
    }();
    return f;
}

TextFile& consoleOut() {
    static TextFile f = [] {
        TextFile t;
        t.mode = TextFile::Mode::writing;
        t.fd = 1;
        t.standardStream = true;
        t.writeThrough = true;
        // putBytes relies on a buffer that already has its size. This file is not registered, as
        // each write operation empties it.
        t.buffer.resize(kBlockSize);
        return t;
    }();
    return f;
}

void clearScreen() {
    if (ioPendingCode != 0) return;
    // Output sent to a file or a pipe does not get the escape codes.
    if (!::isatty(1)) return;
    TextFile& out = consoleOut();
    putBytes(out, "\x1b[2J\x1b[H", 7);
    endWrite(out);
}

// --- Opening and closing --------------------------------------------------------------------

void bindFile(TextFile& f, const std::string& name) {
    // For a closed file: changes name and mode without closing a descriptor or writing out a
    // buffer.
    f.name = name;
    f.mode = TextFile::Mode::closed;
}

void openRead(TextFile& f) {
    if (ioPendingCode != 0) return;
    if (f.mode != TextFile::Mode::closed) closeFile(f);
    // Closing the earlier file may itself have failed, in which case nothing is opened.
    if (ioPendingCode != 0) return;
    f.pos = f.fill = 0;
    f.sourceDone = false;
    f.line = 1;
    f.lastWasCR = false;
    if (f.name.empty()) {
        f.fd = 0;
        f.standardStream = true;
        f.console = true;
        // Forgets bytes read ahead earlier and the end seen then, so standard input is read
        // afresh.
        f.raw.clear();
        f.rawPos = f.rawFill = 0;
        f.rawDone = false;
        f.mode = TextFile::Mode::reading;
        return;
    }
    f.standardStream = false;
    f.console = false;
    int fd = ::open(f.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        setFailure(openErrorCode(e, f.name, false), "opening " + f.name + " for reading: " + std::strerror(e));
        return;
    }
    struct stat st;
    // Catches a directory at the open, where the message can say so, instead of at the first read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setFailure(5, "opening " + f.name + " for reading: it is a directory");
        return;
    }
    f.fd = fd;
    trackFd(fd);
    // Set once everything has succeeded; until then f counts as closed.
    f.mode = TextFile::Mode::reading;
}

void openWrite(TextFile& f) {
    if (ioPendingCode != 0) return;
    if (f.mode != TextFile::Mode::closed) closeFile(f);
    if (ioPendingCode != 0) return;
    f.pos = f.fill = 0;
    if (f.buffer.size() < kBlockSize) f.buffer.resize(kBlockSize);
    if (f.name.empty()) {
        f.fd = 1;
        // Keeps closeFile from closing descriptor 1.
        f.standardStream = true;
        f.writeThrough = true;
    } else {
        int fd = ::open(f.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            int e = errno;
            setFailure(openErrorCode(e, f.name, true), "creating " + f.name + ": " + std::strerror(e));
            return;
        }
        f.fd = fd;
        trackFd(fd);
        f.standardStream = false;
        // Set explicitly, since f may have been bound to standard output before.
        f.writeThrough = false;
    }
    f.console = false;
    f.mode = TextFile::Mode::writing;
    registerOutput(&f);
}

void closeFile(TextFile& f) {
    // With a failure pending the file stays open and registered, so runtimeError still writes out
    // what its buffer holds.
    if (ioPendingCode != 0) return;
    if (f.mode == TextFile::Mode::closed) {
        setFailure(103, "closing " + displayName(f) + ": the file is not open");
        return;
    }
    if (f.mode == TextFile::Mode::writing) {
        // A failure here is recorded but does not stop the rest: the descriptor is still closed
        // and f is reset.
        flushOutput(f);
        unregisterOutput(&f);
    }
    if (!f.standardStream && f.fd >= 0) {
        untrackFd(f.fd);
        // A failing close is reported for an output that has no earlier failure; for an input it
        // makes no difference to the data read.
        if (::close(f.fd) != 0 && ioPendingCode == 0 && f.mode == TextFile::Mode::writing) {
            int e = errno;
            setFailure(writeErrorCode(e), "closing " + displayName(f) + ": " + std::strerror(e));
        }
    }
    f.fd = -1;
    f.mode = TextFile::Mode::closed;
    f.pos = f.fill = 0;
}

// --- Reading --------------------------------------------------------------------------------

int32_t readInt(TextFile& f) {
    if (!checkReadable(f, "reading an integer from")) return 0;
    std::string token;
    bool endedAtStart = false;
    long tokenLine = 0;
    // Input that ends before a token gives 0 without a failure, so callers that must tell this
    // from a typed 0 can use atEnd.
    if (!readToken(f, token, endedAtStart, tokenLine)) return 0;
    int32_t value = 0;
    if (!parseInt32(token, value)) {
        setFailure(106, lineText(f, tokenLine) + ": " + quoted(token) + " is not a whole number from -2147483648 to 2147483647");
        return 0;
    }
    return value;
}

long double readReal(TextFile& f) {
    if (!checkReadable(f, "reading a number from")) return 0;
    std::string token;
    bool endedAtStart = false;
    long tokenLine = 0;
    if (!readToken(f, token, endedAtStart, tokenLine)) {
        // Only a file that ends after blanks gives 0; the end of the console's input is the end of
        // the answers, so no number was typed.
        if (endedAtStart || f.console || peekByte(f) == kEndByte)
            setFailure(106, lineText(f, tokenLine) + ": a number was expected but the input has ended");
        return 0;
    }
    if (!isRealSyntax(token)) {
        setFailure(106, lineText(f, tokenLine) + ": " + quoted(token) + " is not a number");
        return 0;
    }
    // strtold sets errno on a range error but does not reset it on success.
    errno = 0;
    long double v = std::strtold(token.c_str(), nullptr);
    // ERANGE is also given for a number too small to hold; that result is accepted, and just an
    // infinite one is refused.
    if (errno == ERANGE && (v == HUGE_VALL || v == -HUGE_VALL)) {
        setFailure(106, lineText(f, tokenLine) + ": " + quoted(token) + " is too large");
        return 0;
    }
    return v;
}

// Returns line ends as ordinary characters, CR and LF one by one. A byte 26 in the text is
// consumed, while at the physical end 26 is returned with nothing consumed.
char readChar(TextFile& f) {
    if (!checkReadable(f, "reading from")) return static_cast<char>(kEndByte);
    int b = peekByte(f);
    if (b < 0) return static_cast<char>(kEndByte);
    consumeByte(f);
    return static_cast<char>(b);
}

// Stops in front of a line end or byte 26 without consuming it, so repeated calls give empty
// strings until skipLine. A line longer than maxLength keeps its rest for the next read.
std::string readString(TextFile& f, int maxLength) {
    std::string s;
    if (!checkReadable(f, "reading from")) return s;
    while (static_cast<int>(s.size()) < maxLength) {
        int b = peekByte(f);
        if (b < 0 || b == '\r' || b == '\n' || b == kEndByte) break;
        s.push_back(static_cast<char>(b));
        consumeByte(f);
    }
    return s;
}

void skipLine(TextFile& f) {
    if (!checkReadable(f, "reading from")) return;
    for (;;) {
        int b = peekByte(f);
        if (b < 0 || b == kEndByte) return;
        consumeByte(f);
        if (b == '\n') return;
        if (b == '\r') {
            // Takes CR LF as one end; left behind, the LF would read as an extra empty line. At
            // the console the LF is already in the buffer, so this peek does not wait for typing.
            if (peekByte(f) == '\n') consumeByte(f);
            return;
        }
    }
}

bool atEnd(TextFile& f) {
    // Answers true when the file cannot be read or a failure is pending, so a loop that runs until
    // the end stops.
    if (!checkReadable(f, "testing the end of")) return true;
    int b = peekByte(f);
    return b < 0 || b == kEndByte;
}

// Copies up to byte 26 or the physical end, a buffer at a time, and leaves the end byte unread.
// Returns the last byte copied, or 0 if there was none, from which a caller can see whether the
// text ended in a line end.
char copyToEnd(TextFile& from, TextFile& to) {
    char last = 0;
    if (!checkReadable(from, "reading from") || !checkWritable(to)) return last;
    for (;;) {
        if (peekByte(from) < 0) break;
        const unsigned char* start = from.buffer.data() + from.pos;
        std::size_t n = from.fill - from.pos;
        const void* stop = std::memchr(start, kEndByte, n);
        // Without an end byte the whole rest of the buffer is copied, and the next peekByte
        // refills it.
        std::size_t span = stop ? static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - start) : n;
        if (span > 0) {
            putBytes(to, reinterpret_cast<const char*>(start), span);
            last = static_cast<char>(start[span - 1]);
            from.pos += span;  // line numbers of a copied file are not needed
            from.lastWasCR = false;
        }
        // A failure of the read or the write ends the copy.
        if (stop != nullptr || ioPendingCode != 0) break;
    }
    endWrite(to);
    return last;
}

// Consumes the blanks it passes and stops at the line end or at the first other byte, which is
// left for the next read.
bool lineRestIsBlank(TextFile& f) {
    if (!checkReadable(f, "reading from")) return true;
    for (;;) {
        int b = peekByte(f);
        // Line ends and byte 26 are within the range of isBlank, so they are tested before it.
        if (b < 0 || b == kEndByte || b == '\r' || b == '\n') return true;
        if (!isBlank(static_cast<unsigned char>(b))) return false;
        consumeByte(f);
    }
}

// --- Writing --------------------------------------------------------------------------------

void writeString(TextFile& f, const std::string& s, int width) {
    if (!checkWritable(f)) return;
    // "abc" in a width of 5 is preceded by two blanks; a text wider than its field is written
    // whole.
    if (width > static_cast<int>(s.size())) putBlanks(f, width - static_cast<int>(s.size()));
    putBytes(f, s.data(), s.size());
    endWrite(f);
}

void writeInt(TextFile& f, long long n, int width) { writeString(f, std::to_string(n), width); }

void writeChar(TextFile& f, char c, int width) {
    if (!checkWritable(f)) return;
    if (width > 1) putBlanks(f, width - 1);
    putBytes(f, &c, 1);
    endWrite(f);
}

void writeLineEnd(TextFile& f) {
    if (!checkWritable(f)) return;
    putBytes(f, "\r\n", 2);
    endWrite(f);
}

void writeReal(TextFile& f, float v, int width, int decimals) { writeString(f, formatReal(v, decimals), width); }

// The digits of a 32-bit value in fixed notation, produced the way the reports have always
// printed them: half a unit of the last place is added in 80-bit extended arithmetic before the
// digits are cut, and at most ten significant digits are computed.
std::string formatReal(float v, int d) {
    using X = long double;
    // Slack for comparisons with 1 and 0.1, so that a value a rounding error below either counts
    // as having reached it.
    const X eps = 1.1920928955E-07L;
    const X tenth = 0.1L;
    const X L = 1.0L - eps;

    // Read from the sign bit, so the sign stays even when the digits round to zero: -0.04 with one
    // decimal gives -0.0.
    bool neg = std::signbit(v);
    X x = std::fabs(static_cast<X>(v));
    // Limits d to 0 to 10, which with the size of a 32-bit value keeps the result within the
    // arrays below.
    if (d < 0) d = 0;
    if (d > 10) d = 10;
    // Digits still allowed, counted down from ten as they are produced.
    int b = 10;

    int D[80];
    int nd = 0;
    // Takes a carry out of the first real digit, as when 9.96 becomes 10.0.
    D[nd++] = 0;  // guard digit
    // Power of ten of the first digit: 1 for 12.5 and -2 for 0.05.
    int e = 0;

    // Passes tens to the left: 0, 9, 10 becomes 0, 10, 0 and then 1, 0, 0.
    auto carryFrom = [&](int idx) {
        while (idx > 0 && D[idx] >= 10) {
            D[idx] -= 10;
            D[idx - 1] += 1;
            --idx;
        }
        if (idx == 0 && D[0] >= 10) D[0] -= 10;  // cannot happen for finite 32-bit values
    };
    auto appendDigit = [&](X value) {
        int digit = static_cast<int>(value);
        if (nd < 80) {
            D[nd++] = digit;
            carryFrom(nd - 1);
        }
    };
    auto incrementLast = [&] {
        D[nd - 1] += 1;
        carryFrom(nd - 1);
    };

    bool integerDigits = false;
    if (x > L) {
        X q[64];
        int n = 0;
        // q[1] is the value and each further entry a tenth of the one before: 12.5 gives 12.5 and
        // 1.25, so n is 2 and e is 1.
        q[++n] = x;
        for (;;) {
            X next = q[n] / 10;
            // The bound keeps the index within q; a finite 32-bit value needs about 39 entries.
            if (next > L && n < 63)
                q[++n] = next;
            else
                break;
        }
        e = n - 1;
        X c = 0;
        int k = n;
        for (;;) {
            // c is ten times the part already printed. For 12.5: 1.25 gives digit 1 and c = 10,
            // then 12.5 - 10 gives digit 2.
            appendDigit(std::trunc(q[k] - c));
            --b;
            c = std::trunc(q[k]) * 10;
            if (k == 1 || b == 0) break;
            --k;
        }
        // More than ten integer digits: the eleventh rounds the tenth, and zeros fill the rest.
        // 12345678848 has 8 as its eleventh digit and is printed as 12345678850. A b of -1 turns
        // off the fraction below.
        if (b == 0 && k > 1) {
            b = -1;
            if (std::trunc(q[k - 1] - c) >= 5) incrementLast();
        }
        x = x - std::trunc(x);
        integerDigits = true;
    }

    // Decimals to compute: those asked for, or what is left of the ten digits if that is less.
    if (d < b) b = d;

    if (!integerDigits && x != 0) {
        // Shifts a small value until its first digit stands right after the point. 0.05 with two
        // decimals becomes 0.5 with e = -1 and b = 1, and the step after the loop makes e -2.
        while (x < tenth - eps) {
            x = x * 10;
            --e;
            --b;
        }
        --e;
    }

    // Below zero, the value is under a tenth of the last place or the ten digits are used up, so
    // no digit is added. At zero no digit is produced, but rounding can still carry: 0.05 with one
    // decimal gives 0.1.
    if (b >= 0) {
        X p = 1;
        for (int i = 0; i < b; ++i) p = p * 10;
        // Half a unit of the last digit kept: with b = 1 it is 0.05, so 0.96 becomes 1.01.
        X h = 0.5L / p;
        if (x >= h) x = x + h;
        // Rounding went past the point, so the one is added to the digits before it. For 9.96 the
        // 9 turns to 10 and the guard digit to 1.
        if (std::trunc(x) == 1) {
            incrementLast();
            x = x - std::trunc(x);
        }
        for (int i = 0; i < b; ++i) {
            if (x > 1) x = x - std::trunc(x);
            x = x * 10;
            appendDigit(std::trunc(x));
        }
    }

    int first = 0;
    // An unused guard digit is skipped. If it took a carry it is the first digit, and the number
    // is one place longer: 9.96 ends with e = 1 and digits 1, 0, 0.
    if (D[0] == 0)
        first = 1;
    else
        ++e;

    char digits[96];
    int nDigits = 0;
    for (int i = first; i < nd; ++i) digits[nDigits++] = static_cast<char>('0' + D[i]);

    char text[128];
    int len = 0;
    if (neg) text[len++] = '-';
    if (e >= 0) {
        while (nDigits < e + 1 + d) digits[nDigits++] = '0';
        // Drops a leading zero in front of other integer digits. The largest 32-bit value below 10
        // has a tenth just under 1 that passes the test against L, so its digits can begin 0, 9.
        int start = (e + 1 > 1 && digits[0] == '0') ? 1 : 0;
        for (int i = start; i < e + 1; ++i) text[len++] = digits[i];
        if (d > 0) {
            text[len++] = '.';
            for (int i = 0; i < d; ++i) text[len++] = digits[e + 1 + i];
        }
    } else if (d == 0) {
        // A value below 1 that did not round up, with no decimals wanted.
        text[len++] = '0';
    } else {
        text[len++] = '0';
        text[len++] = '.';
        int placed = 0;
        // Zeros between the point and the first digit: one for e = -2, so 0.05 gets its 0 here and
        // its 5 from the next loop. `placed` keeps the three loops together to d decimals.
        for (int i = 0; i < -e - 1 && placed < d; ++i, ++placed) text[len++] = '0';
        for (int i = 0; i < nDigits && placed < d; ++i, ++placed) text[len++] = digits[i];
        for (; placed < d; ++placed) text[len++] = '0';
    }
    return std::string(text, static_cast<std::size_t>(len));
}
