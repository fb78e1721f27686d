// Lines and blank-separated words of a text held in memory, for the readers of Genepop and FSTAT
// files.
//
// A line ends with LF, CR or CR LF; a byte 26 ends the text, as it ends every read of the text
// layer.  Lines are views into the text: nothing is copied.  Blank lines at the end of the text
// are not lines of it (`lastLine`), so that a reader can refuse a blank line that stands inside
// the data and still accept a file that ends with a few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "textio/words.h"

// Blanks within a line: space, tab, vertical tab, form feed.
inline bool isLineBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string_view trimBlanks(std::string_view s) { return trimEnds(s, " \t\v\f"); }

inline bool isBlankText(std::string_view s) { return trimBlanks(s).empty(); }

class TextLines {
public:
    TextLines(const unsigned char* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {
        if (const void* end = text_.empty() ? nullptr : std::memchr(text_.data(), '\x1a', text_.size()))
            text_ = text_.substr(0, static_cast<std::size_t>(static_cast<const char*>(end) - text_.data()));
        // The end of the last line that holds anything but blanks.
        std::size_t end = text_.size();
        while (end > 0 && (isLineBlank(text_[end - 1]) || text_[end - 1] == '\r' || text_[end - 1] == '\n')) --end;
        contentEnd_ = end;
    }

    // The next line, without its line end; false after the last line with content (a text of
    // nothing but blanks has no lines).
    bool next(std::string_view& line) {
        if (pos_ >= contentEnd_) return false;
        std::size_t start = pos_;
        std::size_t i = start;
        while (i < text_.size() && text_[i] != '\n' && text_[i] != '\r') ++i;
        line = text_.substr(start, i - start);
        if (i < text_.size()) {
            if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
            ++i;
        }
        pos_ = i;
        ++number_;
        return true;
    }

    // The number of the line last handed out (1-based).
    long number() const { return number_; }
    // True when no line with content follows the one last handed out.
    bool atLastLine() const { return pos_ >= contentEnd_; }
    // True when the text holds nothing but blanks and line ends.
    bool empty() const { return contentEnd_ == 0; }

private:
    std::string_view text_;
    std::size_t contentEnd_ = 0;
    std::size_t pos_ = 0;
    long number_ = 0;
};

// The blank-separated words of a line, one at a time.
class LineWords {
public:
    explicit LineWords(std::string_view line) : line_(line) {}
    bool next(std::string_view& word) {
        while (pos_ < line_.size() && isLineBlank(line_[pos_])) ++pos_;
        if (pos_ == line_.size()) return false;
        std::size_t start = pos_;
        while (pos_ < line_.size() && !isLineBlank(line_[pos_])) ++pos_;
        word = line_.substr(start, pos_ - start);
        return true;
    }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

// The value of a word of decimal digits; false for any other word or one of more than 18 digits.
inline bool parseDigits(std::string_view word, uint64_t& value) {
    return word.size() <= 18 && parseDigits(word, UINT64_MAX, value);
}
