// Tab-separated rows for R's read.delim and pandas' read_csv(sep="\t"): cells separated by tabs,
// LF line ends, NA for a value that does not exist.  Values the program holds as 32-bit floats
// are written as the shortest text that reads back as the same float; p-values with 6
// significant digits.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Writes v with 6 significant digits into buf (at least 32 bytes), exactly as printf's %.6g and
// std::to_chars(general, 6) write it, and returns the end.
char* writeSignificant(double v, char* buf);
// The same text as a string.
inline std::string significantText(double v) {
    char buf[32];
    return std::string(buf, writeSignificant(v, buf));
}

// One row of cells, added to `out` at end(): a row without end() adds nothing.  (Nothing is
// added in the destructor, which must not allocate: memory running out must leave as the
// exception it is, not end the process from a destructor.)
class TsvRow {
public:
    explicit TsvRow(std::string& out) : out_(out) {}
    TsvRow(const TsvRow&) = delete;
    TsvRow& operator=(const TsvRow&) = delete;

    TsvRow& text(std::string_view s) {
        separate();
        if (s.size() > kLongText) {
            flush();
            out_.append(s);
        } else {
            room(s.size());
            std::memcpy(buf_ + len_, s.data(), s.size());
            len_ += s.size();
        }
        return *this;
    }
    TsvRow& na() { return text("NA"); }
    TsvRow& integer(long long v) {
        separate();
        room(24);
        len_ = static_cast<std::size_t>(std::to_chars(buf_ + len_, buf_ + len_ + 24, v).ptr - buf_);
        return *this;
    }
    // The shortest text that reads back as v.
    TsvRow& shortest(float v) {
        separate();
        room(32);
        len_ = static_cast<std::size_t>(std::to_chars(buf_ + len_, buf_ + len_ + 32, v).ptr - buf_);
        return *this;
    }
    // The shortest text that reads back as the double v.
    TsvRow& shortestDouble(double v) {
        separate();
        room(32);
        len_ = static_cast<std::size_t>(std::to_chars(buf_ + len_, buf_ + len_ + 32, v).ptr - buf_);
        return *this;
    }
    // v with 6 significant digits (as printf's %.6g).
    TsvRow& significant(double v) {
        separate();
        room(32);
        len_ = static_cast<std::size_t>(writeSignificant(v, buf_ + len_) - buf_);
        return *this;
    }
    // Ends the row; the text so far is in the string from here on.
    void end() {
        room(1);
        buf_[len_++] = '\n';
        first_ = true;
        flush();
    }

private:
    // The cells are gathered here and added to the string a row (or a buffer) at a time.
    static constexpr std::size_t kBuffer = 512, kLongText = 256;

    void separate() {
        room(1);
        if (!first_) buf_[len_++] = '\t';
        first_ = false;
    }
    void room(std::size_t n) {
        if (len_ + n > kBuffer) flush();
    }
    void flush() {
        const std::size_t n = len_;
        len_ = 0;
        out_.append(buf_, n);
    }
    std::string& out_;
    bool first_ = true;
    std::size_t len_ = 0;
    char buf_[kBuffer];
};

// A name as a table cell: the blanks that pad it in the program's own format removed.
std::string_view tableName(std::string_view name);

// Text of any origin (a file name, a command line) as one cell: a backslash, tab, line feed or
// carriage return is written as \\, \t, \n or \r, so that the row keeps its columns.
std::string escapedCell(std::string_view s);
