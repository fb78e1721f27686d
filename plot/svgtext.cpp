/*
 * Builds SVG text in a memory buffer and provides the measuring that lays text out. Numbers and
 * strings are appended through the stream operators of Svg; with a file the buffer is written out
 * whenever a string takes it past the limit, and end() writes the rest. Text from outside passes
 * through escaped() first, and the measuring, shortening and wrapping work on that markup,
 * counting an escape as one character. Flow holds a moving position from which legend items get
 * their places.
 */
#include "plot/svgtext.h"

#include <charconv>

namespace {

const char* const kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";

// Characters of UTF-8 markup (escapes count as one).
int characters(std::string_view s) {
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, so "&amp;"
    // and "é" each count as one.
    int n = 0;
    bool inEntity = false;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (inEntity) {
            if (c == ';') inEntity = false;
            continue;
        }
        if (c == '&') {
            inEntity = true;
            ++n;
        } else if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

}  // namespace

Svg::Svg(TextFile* file) : file_(file) {
    // The room beyond the flush limit lets the string that crosses it be appended without the
    // buffer growing, as long as it is below 64 KiB.
    if (file_) text_.reserve(kFlushAt + (1 << 16));
}

// Does not test the flush limit itself; the next string appended does.
Svg& Svg::operator<<(long v) {
    char t[24];
    auto r = std::to_chars(t, t + sizeof t, v);
    text_.append(t, r.ptr);
    return *this;
}

Svg& Svg::operator<<(Tenths t) {
    long v = t.value;
    // The sign is written separately because -5 / 10 is 0 and would lose it: -5 gives "-0.5", 1805
    // gives "180.5" and 1800 gives "180".
    if (v < 0) {
        text_ += '-';
        v = -v;
    }
    *this << v / 10;
    if (v % 10 != 0) {
        text_ += '.';
        text_ += static_cast<char>('0' + v % 10);
    }
    return *this;
}

void Svg::flush() {
    // Without a file the text must stay in the buffer, where raw() hands it to the caller.
    if (!file_) return;
    writeBytes(*file_, text_);
    text_.clear();
}

// A width of 1800 units becomes 180mm, while the viewBox keeps 1800. The pattern "notest" is
// defined here for fills of url(#notest); its short corner strokes continue the diagonal across
// the edges of neighbouring tiles. titleMarkup must already be escaped.
void Svg::begin(int width, int height, const std::string& titleMarkup) {
    *this << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
          << "width=\"" << Tenths{width} << "mm\" height=\"" << Tenths{height} << "mm\" viewBox=\"0 0 " << width << " "
          << height << "\" font-family=\"" << kFont << "\">\n"
          << "<title>" << titleMarkup << "</title>\n"
          << "<defs><pattern id=\"notest\" patternUnits=\"userSpaceOnUse\" width=\"8\" height=\"8\">"
          << "<rect width=\"8\" height=\"8\" fill=\"#d9d9d9\"/>"
          << "<path d=\"M-1 1L1 -1M0 8L8 0M7 9L9 7\" stroke=\"#969696\" stroke-width=\"1.2\"/></pattern></defs>\n"
          << "<rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height << "\" fill=\"#ffffff\"/>\n";
}

void Svg::end() {
    *this << "</svg>\n";
    // What was added since the last flush is still in the buffer and would otherwise not reach the
    // file.
    flush();
}

// The markup and extra are inserted as they are: the markup must be escaped already, and extra
// holds whole attributes with a leading space. y is the baseline of the text, whereas a swatch is
// placed by its top left corner.
void Svg::text(int x, int y, int size, const std::string& markup, const char* extra) {
    *this << "<text x=\"" << x << "\" y=\"" << y << "\" font-size=\"" << size << "\"" << extra << ">" << markup
          << "</text>\n";
}

void Svg::swatch(int x, int y, int side, const std::string& fill) {
    *this << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << side << "\" height=\"" << side << "\" fill=\""
          << fill << "\" stroke=\"#969696\" stroke-width=\"2\"/>\n";
}

std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t k = 0;
    while (k < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Tab and newline are replaced by U+FFFD too, so an escaped value stays on one
                // line.
                if (c < 0x20 || c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += static_cast<char>(c);
            }
            ++k;
            continue;
        }
        std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        bool valid = len > 0 && k + len <= s.size();
        for (std::size_t t = 1; valid && t < len; ++t) valid = (static_cast<unsigned char>(s[k + t]) & 0xC0) == 0x80;
        if (valid && len == 3) {
            unsigned char c1 = static_cast<unsigned char>(s[k + 1]);
            // After E0 a second byte below A0 would be an overlong form, and after ED one from A0
            // on would be a surrogate; UTF-8 allows neither.
            valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (valid && len == 4) {
            unsigned char c1 = static_cast<unsigned char>(s[k + 1]);
            // In the same way F0 needs at least 90 to avoid an overlong form, and F4 less than 90
            // to stay within U+10FFFF.
            valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (valid) {
            out.append(s.substr(k, len));
            k += len;
        } else {
            // The single byte is recoded as the Latin-1 character of that number: E9 becomes C3
            // A9, "é". Only one byte is consumed, so the next may start a valid sequence again.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++k;
        }
    }
    return out;
}

// Adding 9 before dividing rounds up: 7 characters at size 22 are 92.4 units and give 93.
int textWidth(std::string_view markup, int fontSize) { return (characters(markup) * fontSize * 6 + 9) / 10; }

std::string fitText(const std::string& markup, int fontSize, int width, bool bold) {
    auto measure = [&](std::string_view t) { return bold ? textWidth(t, fontSize) * 11 / 10 : textWidth(t, fontSize); };
    if (measure(markup) <= width) return markup;
    const std::string ellipsis = "\xE2\x80\xA6";
    // Character starts, escapes taken whole.
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < markup.size();) {
        starts.push_back(k);
        unsigned char c = static_cast<unsigned char>(markup[k]);
        if (c == '&') {
            std::size_t semi = markup.find(';', k);
            k = semi == std::string::npos ? markup.size() : semi + 1;
        } else {
            ++k;
            while (k < markup.size() && (static_cast<unsigned char>(markup[k]) & 0xC0) == 0x80) ++k;
        }
    }
    // The most characters that fit, a third from the start and the rest from the end: names that differ
    // at their end ("... valley 1", "... valley 2") stay apart.
    const std::size_t n = starts.size();
    auto cut = [&](std::size_t keep) {
        // Of 7 kept characters 3 come from the start and 4 from the end.
        std::size_t head = (keep + 2) / 3, tail = keep - head;
        return markup.substr(0, head < n ? starts[head] : markup.size()) + ellipsis +
               (tail == 0 ? std::string() : markup.substr(starts[n - tail]));
    };
    // The whole text is known not to fit, so the search begins one character short of it. If
    // nothing fits beside the ellipsis, the ellipsis alone is returned, even where it is wider
    // than width.
    std::size_t keep = n - 1;
    while (keep > 0 && measure(cut(keep)) > width) --keep;
    return cut(keep);
}

std::vector<std::string> wrapText(const std::string& markup, int fontSize, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start <= markup.size()) {
        std::size_t space = markup.find(' ', start);
        std::string word = markup.substr(start, space == std::string::npos ? std::string::npos : space - start);
        std::string joined = line.empty() ? word : line + " " + word;
        // A line is closed only if it holds something, so a word wider than the line is placed
        // whole instead of producing an empty line before it.
        if (!line.empty() && textWidth(joined, fontSize) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = joined;
        }
        if (space == std::string::npos) break;
        start = space + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string shortest(double v) {
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the buffer suffices.
    char t[32];
    auto r = std::to_chars(t, t + sizeof t, v);
    return std::string(t, r.ptr);
}

std::pair<int, int> Flow::place(int width, int gapAfter) {
    // An item wider than the line stays where it is when the line is still empty, since a new line
    // would give it no more room. The gap after an item is not counted against the right edge.
    if (x_ > left_ && x_ + width > right_) newLine();
    std::pair<int, int> at{x_, y_};
    x_ += width + gapAfter;
    return at;
}

int Flow::newLine() {
    // Moves down only if something was placed on the line, so repeated calls leave no blank lines.
    if (x_ > left_) y_ += line_;
    x_ = left_;
    return y_;
}
