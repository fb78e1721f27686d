// Tab-separated rows for R's read.delim and pandas' read_csv(sep="\t"): cells separated by tabs,
// LF line ends, NA for a value that does not exist.  Values the program holds as 32-bit floats
// are written as the shortest text that reads back as the same float; p-values with 6
// significant digits.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// Writes v with 6 significant digits into buf (at least 32 bytes), exactly as printf's %.6g and
// std::to_chars(general, 6) write it, and returns the end.
char* writeSignificant(double v, char* buf);

class TsvRow {
public:
    explicit TsvRow(std::string& out) : out_(out) {}

    TsvRow& text(std::string_view s) {
        separate();
        out_.append(s);
        return *this;
    }
    TsvRow& na() { return text("NA"); }
    TsvRow& integer(long long v) {
        separate();
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return *this;
    }
    // The shortest text that reads back as v.
    TsvRow& shortest(float v) {
        separate();
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return *this;
    }
    // The shortest text that reads back as the double v.
    TsvRow& shortestDouble(double v) {
        separate();
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return *this;
    }
    // v with 6 significant digits (as printf's %.6g).
    TsvRow& significant(double v) {
        separate();
        char buf[32];
        out_.append(buf, static_cast<std::size_t>(writeSignificant(v, buf) - buf));
        return *this;
    }
    void end() {
        out_.push_back('\n');
        first_ = true;
    }

private:
    void separate() {
        if (!first_) out_.push_back('\t');
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

// A name as a table cell: the blanks that pad it in the program's own format removed.
std::string_view tableName(std::string_view name);

// Text of any origin (a file name, a command line) as one cell: a backslash, tab, line feed or
// carriage return is written as \\, \t, \n or \r, so that the row keeps its columns.
std::string escapedCell(std::string_view s);
