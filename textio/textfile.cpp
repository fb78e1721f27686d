/*
 * Moves text between TextFile buffers and descriptors, and throws through runtimeError when an
 * operation fails. Reading starts at peekByte, which calls refillAndPeek once the buffer is used
 * up; that takes the next line from refillConsole or the next block from refillFile. Writing
 * passes checkWritable, then appendBytes, which fills the buffer and sends it on through
 * flushOutput, writeOut and writeAll, and ends in endWrite. Two tables shared by all files,
 * openOutputs and openFds, are kept up to date by the open and close functions, so that
 * flushOpenOutputs and abandonOpenFiles can work without being handed a file.
 */
#include "textio/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// 65536 bytes: the least size of a read block and of an output buffer. Buffers are grown to it and
// not shrunk, so one taken over from openReadInMemory may be larger.
constexpr std::size_t kBlockSize = 1 << 16;

// Output files currently open for writing, written out when a run-time error ends the run.
constexpr int kMaxOpenOutputs = 16;
// Pointers that are not owned; a null slot is free. A file has to leave the table before its
// TextFile goes, which closeFile and discardFile see to.
TextFile* openOutputs[kMaxOpenOutputs] = {};

// Takes the first free slot. With all 16 taken the file still works, but flushOpenOutputs does not
// know of it.
void registerOutput(TextFile* f) {
    for (auto& slot : openOutputs)
        if (slot == nullptr) {
            slot = f;
            return;
        }
}

// Does nothing for a file that is not in the table, so discardFile can call it for an input too.
void unregisterOutput(TextFile* f) {
    for (auto& slot : openOutputs)
        if (slot == f) slot = nullptr;
}

// Descriptors opened by openRead / openWrite and not closed yet, for abandonOpenFiles.
int openFds[kMaxOpenOutputs * 2] = {};
// Entries 0 to openFdCount - 1 are live; what lies beyond them is stale.
int openFdCount = 0;

// With the 32 entries used up the descriptor goes unrecorded: closeFile still closes it, but
// abandonOpenFiles cannot.
void trackFd(int fd) {
    if (openFdCount < static_cast<int>(sizeof openFds / sizeof openFds[0])) openFds[openFdCount++] = fd;
}

// Called before the close, so the table does not hold a number that the system may already have
// given to another file.
void untrackFd(int fd) {
    for (int i = 0; i < openFdCount; ++i)
        if (openFds[i] == fd) {
            // The last entry fills the hole, so order is not kept: removing 5 from 5, 6, 7 leaves
            // 7, 6.
            openFds[i] = openFds[--openFdCount];
            return;
        }
}

// A failed write or close: a full device (or quota, or file size limit) is the disk write error.
int writeErrorCode(int e) { return (e == ENOSPC || e == EDQUOT || e == EFBIG) ? code(RunError::diskWrite) : e; }

// Writes n bytes to fd with plain write calls (async-signal-safe).  Returns 0 or the failure code.
int writeAll(int fd, const char* bytes, std::size_t n) {
    // A write may take fewer bytes than asked: if 60000 of 100000 go out, the next call starts at
    // byte 60000.
    std::size_t done = 0;
    while (done < n) {
        ssize_t k = ::write(fd, bytes + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return writeErrorCode(errno);
        // No progress and no errno to report; trying again could loop forever, so it counts as a
        // disk write error.
        if (k == 0) return code(RunError::diskWrite);
        done += static_cast<std::size_t>(k);
    }
    return 0;
}

// Writes out the buffer of f (also used on the way out of a run-time error).  Returns 0 or the
// failure code; the buffer is empty afterwards either way.
int writeOut(TextFile& f) {
    const int failed = writeAll(f.fd, reinterpret_cast<const char*>(f.buffer.data()), f.pos);
    // Reset even after a failure, so that a later close or flushOpenOutputs does not send the same
    // bytes again.
    f.pos = 0;
    return failed;
}

// `failed` is either the diskWrite code, which has its own wording, or a plain errno value that
// strerror can explain.
[[noreturn]] void writeFailure(const TextFile& f, int failed) {
    runtimeError(failed, "writing " + displayName(f) +
                             (failed == code(RunError::diskWrite) ? ": the device is full or the write was cut short"
                                                                  : ": " + std::string(std::strerror(failed))));
}

void flushOutput(TextFile& f) {
    if (f.pos == 0) return;
    if (int failed = writeOut(f); failed != 0) writeFailure(f, failed);
}

// Console input: hand over the next line of standard input, its line end replaced by CR LF.
void refillConsole(TextFile& f) {
    // In console mode the buffer holds one line at a time; whatever else a read brought in waits
    // in f.raw. If one read returns two lines, the second is handed over by the next call without
    // touching the descriptor.
    f.pos = 0;
    f.fill = 0;
    f.buffer.clear();
    for (;;) {
        if (f.rawPos == f.rawFill) {
            // Once the end has been seen the descriptor is not read again; on a terminal another
            // read would wait for more typing.
            if (f.rawDone) break;
            if (f.raw.size() < kBlockSize) f.raw.resize(kBlockSize);
            ssize_t n = ::read(f.fd, f.raw.data(), f.raw.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                runtimeError(errno, "reading standard input: " + std::string(std::strerror(errno)));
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
            // Input that already ends in CR LF would otherwise come out as CR CR LF. A CR
            // elsewhere in the line is kept.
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
        // Set when there was nothing left to hand over. After an unfinished last line this takes
        // one more call, which finds rawDone set and the buffer empty.
        f.sourceDone = true;
    }
    f.fill = f.buffer.size();
}

void refillFile(TextFile& f) {
    f.pos = 0;
    f.fill = 0;
    // The vector's size is the room for a read; f.fill tells how much of it is valid.
    if (f.buffer.size() < kBlockSize) f.buffer.resize(kBlockSize);
    for (;;) {
        ssize_t n = ::read(f.fd, f.buffer.data(), f.buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because building the message may itself change errno.
            int e = errno;
            runtimeError(e == EISDIR ? code(RunError::accessDenied) : e,
                         "reading " + displayName(f) + ", line " + std::to_string(f.line) + ": " + std::strerror(e));
        }
        // With fill at 0 and sourceDone set, refillAndPeek returns -1 from now on without another
        // read.
        if (n == 0) f.sourceDone = true;
        f.fill = static_cast<std::size_t>(n);
        return;
    }
}

// Tells a closed file from one open for reading, which get different run-time errors.
void checkWritable(const TextFile& f) {
    if (f.mode == TextFile::Mode::writing) return;
    RunError e = f.mode == TextFile::Mode::closed ? RunError::fileNotOpen : RunError::notOpenForOutput;
    runtimeError(e, "writing " + displayName(f) + ": the file is not open for writing");
}

void appendBytes(TextFile& f, const char* s, std::size_t n) {
    // A long run of bytes leaves in the same writes as through the buffer (a full buffer is
    // written when more bytes follow it), but the whole blocks in its middle are written from
    // where they are instead of being copied first.
    const std::size_t size = f.buffer.size();
    // Taken when, after the buffer has been topped up and written, more than one whole buffer
    // remains. With size 65536, pos 1000 and n 200000: 64536 bytes top up the buffer, 131072 go
    // straight from s, and 4392 are left for the loop below. A size of 0 must not get here, as it
    // divides below.
    if (size > 0 && n > size && f.pos + n > 2 * size) {
        const std::size_t room = size - f.pos;
        std::memcpy(f.buffer.data() + f.pos, s, room);
        f.pos = size;
        s += room;
        n -= room;
        flushOutput(f);
        // The n - 1 keeps back 1 to size bytes: an exact 131072 sends 65536 and leaves 65536 to be
        // buffered, as the loop below would.
        const std::size_t whole = (n - 1) / size * size;
        if (whole > 0) {
            if (int failed = writeAll(f.fd, s, whole); failed != 0) writeFailure(f, failed);
            s += whole;
            n -= whole;
        }
    }
    while (n > 0) {
        // A full buffer is written when another byte needs its room, so one filled exactly stays
        // until the next write, flush or close.
        if (f.pos == f.buffer.size()) flushOutput(f);
        std::size_t room = f.buffer.size() - f.pos;
        std::size_t k = n < room ? n : room;
        std::memcpy(f.buffer.data() + f.pos, s, k);
        f.pos += k;
        s += k;
        n -= k;
    }
}

// Pads in runs of at most 64, so 150 blanks go as 64, 64 and 22. A count of zero or less writes
// nothing.
void appendBlanks(TextFile& f, int count) {
    static const char blanks[] = "                                                                ";
    while (count > 0) {
        int k = count < 64 ? count : 64;
        appendBytes(f, blanks, static_cast<std::size_t>(k));
        count -= k;
    }
}

void endWrite(TextFile& f) {
    if (f.writeThrough) flushOutput(f);
}

// Turns the errno of a failed open into a run-time error code; a value without a case below is
// passed on as it is.
int openErrorCode(int e, const std::string& name, bool forWriting) {
    switch (e) {
    case ENOENT: {
        // Creating a file does not need the file to exist, so ENOENT here points at its directory.
        if (forWriting) return code(RunError::pathNotFound);
        std::string::size_type slash = name.rfind('/');
        if (slash == std::string::npos) return code(RunError::fileNotFound);
        // For "data/in.txt" the directory looked up is "data": if it is there, the file is what is
        // missing, otherwise the path. A name such as "/in.txt" would give an empty directory,
        // hence the "/".
        std::string dir = slash == 0 ? "/" : name.substr(0, slash);
        struct stat st;
        return (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? code(RunError::fileNotFound)
                                                                      : code(RunError::pathNotFound);
    }
    case ENOTDIR: return code(RunError::pathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return code(RunError::accessDenied);
    default: return e;
    }
}

}  // namespace

// --- Console --------------------------------------------------------------------------------

TextFile& consoleIn() {
    static TextFile f;
    // TextFile cannot be copied, so the static object is filled in place; initialising `ready`
    // makes that happen once, at the first call.
    static const bool ready = [] {
        f.mode = TextFile::Mode::reading;
        f.fd = 0;
        f.standardStream = true;
        f.console = true;
        return true;
    }();
    (void)ready;
    return f;
}

TextFile& consoleOut() {
    static TextFile f;
    static const bool ready = [] {
        f.mode = TextFile::Mode::writing;
        f.fd = 1;
        f.standardStream = true;
        f.writeThrough = true;
        // appendBytes needs a buffer of non-zero size, since with no room its loop would make no
        // progress. This file is not registered, because each write operation already empties its
        // buffer.
        f.buffer.resize(kBlockSize);
        return true;
    }();
    (void)ready;
    return f;
}

void clearScreen() {
    // Keeps the escape codes out of output that goes to a file or a pipe.
    if (!::isatty(1)) return;
    TextFile& out = consoleOut();
    appendBytes(out, "\x1b[2J\x1b[H", 7);
    endWrite(out);
}

// --- Opening and closing --------------------------------------------------------------------

void bindFile(TextFile& f, const std::string& name) {
    // Expects f to be closed: the mode is set without writing out a buffer or closing a
    // descriptor.
    f.name = name;
    f.mode = TextFile::Mode::closed;
}

void openRead(TextFile& f) {
    if (f.mode != TextFile::Mode::closed) closeFile(f);
    f.pos = f.fill = 0;
    f.sourceDone = false;
    f.line = 1;
    f.lastWasCR = false;
    if (f.name.empty()) {
        f.fd = 0;
        f.standardStream = true;
        f.console = true;
        // Drops bytes read ahead during an earlier opening and lets an input that had ended be
        // read again.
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
        runtimeError(openErrorCode(e, f.name, false), "opening " + f.name + " for reading: " + std::strerror(e));
    }
    struct stat st;
    // Opening a directory for reading can succeed and would fail at the first read instead. The
    // descriptor is closed here because f does not hold it yet.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        runtimeError(RunError::accessDenied, "opening " + f.name + " for reading: it is a directory");
    }
    f.fd = fd;
    trackFd(fd);
    // Set last, so a failure above leaves f closed and its destructor has nothing to do.
    f.mode = TextFile::Mode::reading;
}

void openReadInMemory(TextFile& f, const std::string& name, std::vector<unsigned char> bytes) {
    if (f.mode != TextFile::Mode::closed) closeFile(f);
    f.name = name;
    f.fd = -1;
    f.standardStream = false;
    f.console = false;
    f.buffer = std::move(bytes);
    f.pos = 0;
    f.fill = f.buffer.size();
    // Makes refillAndPeek report the end after these bytes instead of reading from descriptor -1.
    f.sourceDone = true;
    f.line = 1;
    f.lastWasCR = false;
    f.mode = TextFile::Mode::reading;
}

std::vector<unsigned char> readRemainingBytes(TextFile& f) {
    checkReadable(f, "reading");
    std::vector<unsigned char> bytes;
    struct stat st;
    // The file size is just a hint that saves reallocations; pipes, standard input from a terminal
    // and in-memory input go without it.
    if (f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    while (peekByte(f) >= 0) {
        bytes.insert(bytes.end(), f.buffer.begin() + static_cast<std::ptrdiff_t>(f.pos),
                     f.buffer.begin() + static_cast<std::ptrdiff_t>(f.fill));
        // Takes the whole block at once without consumeByte, so f.line is not advanced.
        f.pos = f.fill;
    }
    return bytes;
}

std::vector<unsigned char> readTextInputBytes(TextFile& f) {
    checkReadable(f, "reading");
    std::vector<unsigned char> bytes;
    struct stat st;
    if (f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    bool binary = false;
    // The first peek fills the buffer, so the leading bytes can be compared in place before
    // anything is taken.
    if (peekByte(f) >= 0) {
        const unsigned char* begin = f.buffer.data() + f.pos;
        const std::size_t held = static_cast<std::size_t>(f.fill - f.pos);
        binary =
            (held >= 2 && begin[0] == 0x1f && begin[1] == 0x8b) || (held >= 4 && std::memcmp(begin, "BCF\2", 4) == 0);
    }
    while (peekByte(f) >= 0) {
        const unsigned char* begin = f.buffer.data() + f.pos;
        const unsigned char* end = f.buffer.data() + f.fill;
        if (!binary && std::memchr(begin, 0, static_cast<std::size_t>(end - begin)) != nullptr) {
            // The line of the first NUL byte, counted over what came before it.
            std::size_t before = bytes.size();
            bytes.insert(bytes.end(), begin, end);
            const std::size_t at = static_cast<std::size_t>(
                std::find(bytes.begin() + static_cast<std::ptrdiff_t>(before), bytes.end(), 0) - bytes.begin());
            long line = 1;
            for (std::size_t k = 0; k < at; ++k)
                if (bytes[k] == '\n' || (bytes[k] == '\r' && (k + 1 >= bytes.size() || bytes[k + 1] != '\n'))) ++line;
            refuseRun(displayName(f) + ": line " + std::to_string(line) +
                      ": a NUL byte, which a text file does not hold; is this the genotype file, saved as text?");
        }
        bytes.insert(bytes.end(), begin, end);
        f.pos = f.fill;
    }
    return bytes;
}

namespace {

// Comes after the descriptor is in place: once registered, the file may be written out by
// flushOpenOutputs.
void setWriting(TextFile& f) {
    f.console = false;
    f.mode = TextFile::Mode::writing;
    registerOutput(&f);
}

void prepareWrite(TextFile& f) {
    if (f.mode != TextFile::Mode::closed) closeFile(f);
    f.pos = f.fill = 0;
    if (f.buffer.size() < kBlockSize) f.buffer.resize(kBlockSize);
}

// From here on f owns fd, and closeFile or discardFile closes it.
void useDescriptor(TextFile& f, int fd) {
    f.fd = fd;
    trackFd(fd);
    f.standardStream = false;
    f.writeThrough = false;
}

OwnFile ownFileKind(const struct stat& st) {
    // A link can show up here after lstat; after fstat on an open descriptor it cannot.
    if (S_ISLNK(st.st_mode)) return OwnFile::symbolicLink;
    if (!S_ISREG(st.st_mode)) return OwnFile::notPlainFile;
    return st.st_nlink > 1 ? OwnFile::otherLinks : OwnFile::usable;
}

}  // namespace

void openWrite(TextFile& f) {
    // Closes f first if it is open, so a failed open below leaves it closed.
    prepareWrite(f);
    if (f.name.empty()) {
        f.fd = 1;
        f.standardStream = true;
        f.writeThrough = true;
    } else {
        int fd = ::open(f.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            int e = errno;
            runtimeError(openErrorCode(e, f.name, true), "creating " + f.name + ": " + std::strerror(e));
        }
        useDescriptor(f, fd);
    }
    setWriting(f);
}

void openWriteDescriptor(TextFile& f, int fd) {
    // The descriptor belongs to this call from the start, so it is closed even when closing the
    // earlier file or growing the buffer throws.
    try {
        prepareWrite(f);
    } catch (...) {
        ::close(fd);
        throw;
    }
    useDescriptor(f, fd);
    setWriting(f);
}

OwnFile checkOwnFile(const std::string& name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return OwnFile::usable;  // absent, or the open will say why not
    return ownFileKind(st);
}

OwnFile openWriteOwnFile(TextFile& f) {
    prepareWrite(f);
    // Not truncated by the open: the file is emptied once it is known to be a plain file of its
    // own.  O_NONBLOCK keeps a planted FIFO from blocking the open.
    int fd = ::open(f.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        int e = errno;
        // What O_NOFOLLOW gives for a symbolic link as the last part of the name.
        if (e == ELOOP) return OwnFile::symbolicLink;
        // ENXIO is a FIFO with no reader. One that has a reader opens, and is caught by the check
        // on st below.
        if (e == EISDIR || e == ENXIO) return OwnFile::notPlainFile;
        runtimeError(openErrorCode(e, f.name, true), "creating " + f.name + ": " + std::strerror(e));
    }
    struct stat st;
    // Looks at the open descriptor and not at the name, so the file checked is the very one that
    // is emptied and written.
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        runtimeError(e, "creating " + f.name + ": " + std::strerror(e));
    }
    if (OwnFile kind = ownFileKind(st); kind != OwnFile::usable) {
        ::close(fd);
        return kind;
    }
    // Setting the flags to 0 takes O_NONBLOCK off again, so later writes wait instead of failing
    // with EAGAIN.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        int e = errno;
        ::close(fd);
        runtimeError(openErrorCode(e, f.name, true), "emptying " + f.name + ": " + std::strerror(e));
    }
    useDescriptor(f, fd);
    setWriting(f);
    return OwnFile::usable;
}

void closeFile(TextFile& f) {
    if (f.mode == TextFile::Mode::closed)
        runtimeError(RunError::fileNotOpen, "closing " + displayName(f) + ": the file is not open");
    // The file is closed even when writing out its buffer fails; the first failure is reported.
    int failed = 0;
    int closeErrno = 0;
    const bool writing = f.mode == TextFile::Mode::writing;
    if (writing) {
        // Uses writeOut and not flushOutput, which would throw before the descriptor is closed.
        if (f.pos > 0) failed = writeOut(f);
        unregisterOutput(&f);
    }
    if (!f.standardStream && f.fd >= 0) {
        untrackFd(f.fd);
        // A close can report a late write failure, which matters for an output; an earlier failure
        // takes precedence.
        if (::close(f.fd) != 0 && failed == 0 && writing) closeErrno = errno;
    }
    // f is fully reset before anything is thrown, so its destructor does not close the descriptor
    // a second time.
    f.fd = -1;
    f.mode = TextFile::Mode::closed;
    f.pos = f.fill = 0;
    if (failed != 0) writeFailure(f, failed);
    if (closeErrno != 0)
        runtimeError(writeErrorCode(closeErrno), "closing " + displayName(f) + ": " + std::strerror(closeErrno));
}

// A closed file is left alone, so calling this twice does no harm. Errors of the close are
// ignored.
void discardFile(TextFile& f) noexcept {
    if (f.mode == TextFile::Mode::closed) return;
    unregisterOutput(&f);
    if (!f.standardStream && f.fd >= 0) {
        untrackFd(f.fd);
        ::close(f.fd);
    }
    f.fd = -1;
    f.mode = TextFile::Mode::closed;
    f.pos = f.fill = 0;
}

TextFile::~TextFile() { discardFile(*this); }

void flushFile(TextFile& f) {
    if (f.mode != TextFile::Mode::writing)
        runtimeError(RunError::notOpenForOutput, "writing " + displayName(f) + ": the file is not open for output");
    flushOutput(f);
}

void writeFailed(const TextFile& f, int error) { writeFailure(f, writeErrorCode(error)); }

void emptyFile(TextFile& f) {
    if (f.mode != TextFile::Mode::writing || f.standardStream || f.fd < 0)
        runtimeError(RunError::notOpenForOutput, "emptying " + displayName(f) + ": the file is not open for output");
    // Drops bytes not yet written; otherwise they would turn up at the start of the emptied file.
    f.pos = 0;
    // ftruncate does not move the write position: after 100 bytes, the next one would land at
    // offset 100 behind a gap of zeros.
    if (::ftruncate(f.fd, 0) != 0 || ::lseek(f.fd, 0, SEEK_SET) != 0) {
        int e = errno;
        runtimeError(writeErrorCode(e), "emptying " + displayName(f) + ": " + std::strerror(e));
    }
}

std::string displayName(const TextFile& f) {
    if (f.name.empty()) return f.mode == TextFile::Mode::writing ? "standard output" : "standard input";
    return f.name;
}

// Relies on writeOut, which neither allocates nor throws.
void flushOpenOutputs() {
    for (TextFile* f : openOutputs)
        if (f != nullptr && f->mode == TextFile::Mode::writing && f->pos > 0) writeOut(*f);
}

void abandonOpenFiles() {
    // The pointers are forgotten without being followed, as the objects behind them may be gone
    // with the abandoned run.
    for (auto& slot : openOutputs) slot = nullptr;
    for (int i = 0; i < openFdCount; ++i) ::close(openFds[i]);
    openFdCount = 0;
}

// --- Reading support ------------------------------------------------------------------------

int refillAndPeek(TextFile& f) {
    // Repeats the test of peekByte, so a direct call with bytes still waiting does not throw them
    // away.
    if (f.pos < f.fill) return f.buffer[f.pos];
    if (f.sourceDone) return -1;
    if (f.console)
        refillConsole(f);
    else
        refillFile(f);
    if (f.pos < f.fill) return f.buffer[f.pos];
    return -1;
}

// `operation` opens the message, as in "reading" followed by the file's name.
void checkReadable(const TextFile& f, const char* operation) {
    if (f.mode == TextFile::Mode::reading) return;
    RunError e = f.mode == TextFile::Mode::closed ? RunError::fileNotOpen : RunError::notOpenForInput;
    runtimeError(e, std::string(operation) + " " + displayName(f) + ": the file is not open for reading");
}

// --- Writing --------------------------------------------------------------------------------

void writeBytes(TextFile& f, const char* bytes, std::size_t count) {
    checkWritable(f);
    appendBytes(f, bytes, count);
    endWrite(f);
}

void writeString(TextFile& f, std::string_view s, int width) {
    checkWritable(f);
    // "abc" in a width of 5 gets two blanks in front; a width of 0, or one no larger than the
    // text, adds none.
    if (width > static_cast<int>(s.size())) appendBlanks(f, width - static_cast<int>(s.size()));
    appendBytes(f, s.data(), s.size());
    endWrite(f);
}

void writeLineEnd(TextFile& f) {
    checkWritable(f);
    appendBytes(f, "\r\n", 2);
    endWrite(f);
}
