// Text built in memory with the field rules of the text files: a report is formatted into a
// TextBuffer, by any thread, and its bytes are then written to a file in one operation.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "textio/numberformat.h"

class TextBuffer {
public:
    // s right-aligned in a field of `width` characters (never cut).
    void text(std::string_view s, int width = 0) {
        if (width > static_cast<int>(s.size())) bytes_.append(static_cast<std::size_t>(width) - s.size(), ' ');
        bytes_.append(s);
    }
    void integer(long long n, int width = 0) {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, n);
        text(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)), width);
    }
    // v in fixed notation with `decimals` decimals, right-aligned in `width` (numberformat.h).
    void real(float v, int width, int decimals) {
        char digits[kMaxRealText];
        int n = formatRealInto(digits, v, decimals);
        text(std::string_view(digits, static_cast<std::size_t>(n)), width);
    }
    void blanks(int count) {
        if (count > 0) bytes_.append(static_cast<std::size_t>(count), ' ');
    }
    void lineEnd() { bytes_.append("\r\n", 2); }
    void line(std::string_view s) {
        bytes_.append(s);
        lineEnd();
    }

    const std::string& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void clear() { bytes_.clear(); }

private:
    std::string bytes_;
};
