// Sequential text files: the genotype input, the reports, the scratch file and the console.
//
// A file is bound to a name, opened for reading or created for writing, and closed.  Bytes move
// through a 64 KiB buffer; output to a file reaches it when the buffer is full and at closeFile,
// while the console and reports written to the standard output are written out at the end of
// every write operation.  Every line written ends with CR LF.  A failing primitive throws the
// run-time error (RunFailure of runerror.h) at once, naming the file and what failed.  The
// reading primitives are in tokens.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/runerror.h"

struct TextFile {
    enum class Mode { closed, reading, writing };

    TextFile() = default;
    // A file still open when it goes (a run ended by a failure) is closed without writing out
    // its buffer.
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    std::string name;  // bound name; empty means standard input / standard output
    Mode mode = Mode::closed;
    int fd = -1;
    bool standardStream = false;  // fd 0 or 1, never closed
    bool console = false;         // standard input read a line at a time, each line ending in CR LF
    bool writeThrough = false;    // bytes leave at the end of every write operation

    std::vector<unsigned char> buffer;
    std::size_t pos = 0;      // next byte to read or write
    std::size_t fill = 0;     // valid bytes when reading
    bool sourceDone = false;  // the source has no bytes beyond the buffer

    long line = 1;  // line of the next byte to read (for messages)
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
// Blanks the console window and puts the cursor at its top left corner (only on a terminal).
void clearScreen();

void bindFile(TextFile& f, const std::string& name);
void openRead(TextFile& f);
// Opens f for reading bytes already in memory; `name` is the file they came from, for messages.
void openReadInMemory(TextFile& f, const std::string& name, std::vector<unsigned char> bytes);
// The bytes of f from its read position to the physical end (byte 26 included), read in large
// blocks.
std::vector<unsigned char> readRemainingBytes(TextFile& f);
// readRemainingBytes for an input of the command-line modes: a NUL byte, which no text file
// holds, is refused (exit status 1, with its line) as soon as the block holding it is read.  The
// binary forms of VCF, which begin with the gzip magic (bgzipped VCF, BCF) or with "BCF\2"
// (uncompressed BCF), are read as they are.
std::vector<unsigned char> readTextInputBytes(TextFile& f);
void openWrite(TextFile& f);
// openWrite on a descriptor already open for writing (a file made without a name, say); f owns
// it from then on and closes it at closeFile.
void openWriteDescriptor(TextFile& f, int fd);
void closeFile(TextFile& f);
// Closes f without writing out what its buffer holds (an output being thrown away).
void discardFile(TextFile& f) noexcept;
// For a file written again and again while it stays open (the scratch file): flushFile writes out
// what its buffer holds, as closeFile would; emptyFile then truncates it to nothing, and the next
// bytes are written from its start, as if it had been opened for writing anew.
void flushFile(TextFile& f);
void emptyFile(TextFile& f);
// Throws the run-time error of a write to f that failed with errno `error`, as a failing write
// primitive does (101 for a full device, a quota or a file size limit).
[[noreturn]] void writeFailed(const TextFile& f, int error);

// What stands at the name of a file that may be written only as a plain file of its own (the
// scratch file, in a directory others may write to).
enum class OwnFile { usable, symbolicLink, notPlainFile, otherLinks };

// What stands at `name`, the name itself looked at (a symbolic link is not followed): usable when
// nothing is there, or a plain file with no other hard link.
OwnFile checkOwnFile(const std::string& name);

// openWrite for such a file: never through a symbolic link, and emptied only once it is known to
// be a plain file of its own.  Anything else at the name (a link planted after checkOwnFile, say)
// is returned, with the file left as it was and f closed; every other failure is thrown as
// openWrite throws it.
OwnFile openWriteOwnFile(TextFile& f);

// Name of a file as a user reads it in a message: its name, or standard input / output.
std::string displayName(const TextFile& f);

// Write operations: s right-aligned in a field of `width` characters; a text wider than its field
// widens it, nothing is ever cut.  Numbers are formatted into a TextBuffer (textbuffer.h).
void writeBytes(TextFile& f, const char* bytes, std::size_t count);
void writeString(TextFile& f, std::string_view s, int width = 0);
void writeLineEnd(TextFile& f);

inline void writeBytes(TextFile& f, std::string_view bytes) { writeBytes(f, bytes.data(), bytes.size()); }
// s and a line end.
inline void writeLine(TextFile& f, std::string_view s) {
    writeString(f, s);
    writeLineEnd(f);
}

// Writes out what every open output file holds in its buffer, ignoring failures: what a run had
// written stays when a run-time error ends it (failurereport.h, and the handler of arithmetic
// faults).  Async-signal-safe.
void flushOpenOutputs();

// For an in-process harness after a run left by a jump out of the arithmetic fault handler
// (setFaultReturn of faults.h), which runs no destructor: closes every file the run left open
// and forgets them.
void abandonOpenFiles();

// --- For the reading primitives (tokens.cpp) ------------------------------------------------

// Refills the buffer of f when it is used up; then as peekByte.
int refillAndPeek(TextFile& f);
// The next byte without consuming it, or -1 at the physical end.
inline int peekByte(TextFile& f) { return f.pos < f.fill ? f.buffer[f.pos] : refillAndPeek(f); }
// Moves past the byte that peekByte returned, counting lines.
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
// Throws the run-time error unless f is open for reading.
void checkReadable(const TextFile& f, const char* operation);
