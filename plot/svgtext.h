// The pieces every picture of `ldsub plot` is written with: an SVG text buffer handed to the
// output file a megabyte at a time, markup escaping that always gives well-formed UTF-8, the
// estimated width of a text, word wrapping, and the print units.
//
// Pictures are laid out in tenths of a millimetre: the viewBox counts these units and the
// width and height attributes give the same size in millimetres, so every length of the file is
// an integer (or a tenth of one) and a text's size in points follows from its font-size alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textio/textfile.h"

// The printed size the picture must take: its width, the most height it may take, and (when
// above 0) the columns of its grid of panels.
struct PrintSize {
    int widthMm = 180;
    int heightMm = 240;
    int columns = 0;
};

// Units of the layout per millimetre.
constexpr int kUnitsPerMm = 10;
// The smallest font size of any text: 6.2 pt (6 pt is 21.2 units).
constexpr int kMinFont = 22;

// A value in tenths of a unit, written with at most one decimal.
struct Tenths {
    long value;
};

class Svg {
public:
    // Text for `file`, or (without one) gathered for another Svg.
    explicit Svg(TextFile* file);
    Svg& operator<<(std::string_view s) {
        text_ += s;
        if (text_.size() >= kFlushAt) flush();
        return *this;
    }
    Svg& operator<<(const char* s) { return *this << std::string_view(s); }
    Svg& operator<<(const std::string& s) { return *this << std::string_view(s); }
    Svg& operator<<(long v);
    Svg& operator<<(int v) { return *this << static_cast<long>(v); }
    Svg& operator<<(Tenths t);
    std::string& raw() { return text_; }
    void flush();

    // The document's start: size in millimetres, viewBox in units, white background, title.
    void begin(int width, int height, const std::string& titleMarkup);
    void end();
    void text(int x, int y, int size, const std::string& markup, const char* extra = "");
    // A legend key of the size of a text line: a square of `fill` ("#rrggbb" or "url(#id)").
    void swatch(int x, int y, int side, const std::string& fill);

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    TextFile* file_;
    std::string text_;
};

// Text for markup: & < > " escaped; bytes that are not UTF-8 taken as Latin-1 (names written by
// older programs), control characters replaced, so that the file is always well-formed.
std::string escaped(std::string_view s);

// Width of markup text at `fontSize`, as an average glyph of 0.6 em gives it (escapes count as
// one character).
int textWidth(std::string_view markup, int fontSize);

// `markup` shortened to at most `width` at `fontSize` (bold: 1.1 times as wide) by a "…" in its
// middle (a third before it, the rest after), at character boundaries and never inside an escape.
std::string fitText(const std::string& markup, int fontSize, int width, bool bold);

// `markup` cut at spaces into lines of at most `width` at `fontSize` (a word wider than that
// stands on its own line).
std::vector<std::string> wrapText(const std::string& markup, int fontSize, int width);

// The shortest text that reads back as v.
std::string shortest(double v);

// Keys of a legend laid out left to right, wrapping at the right edge.
class Flow {
public:
    Flow(int left, int right, int top, int lineHeight)
        : left_(left), right_(right), x_(left), y_(top), line_(lineHeight) {}
    // Where an item of `width` goes (its top left), moving on.
    std::pair<int, int> place(int width, int gapAfter);
    // Starts a new line; returns its top.
    int newLine();
    // The bottom of the last line.
    int bottom() const { return y_ + line_; }

private:
    int left_, right_, x_, y_, line_;
};
