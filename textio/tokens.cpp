/*
 * Input is taken byte by byte through peekByte and consumeByte, so a number or string read leaves
 * the byte that ended it for the next call. Number reads cut out a token first, then check its
 * whole spelling before its value is used; a bad one goes to runtimeError with file, line and
 * quoted text. The functions share no state but the file's own position, and each public one calls
 * checkReadable before it looks at a byte.
 */
#include "textio/tokens.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned char kEndByte = 26;
constexpr std::size_t kMaxToken = 255;

bool isBlank(unsigned char b) { return b <= 32; }

// One token of at most 255 bytes, held in place: numbers are read without allocating.
struct Token {
    char text[kMaxToken + 1];
    std::size_t size = 0;
    long line = 0;              // line of the token (or of the end of the input)
    bool endedAtStart = false;  // the input had already ended when the read began
};

// Skips blanks across line ends, then takes up to 255 bytes up to a blank, the physical end or a
// byte 26.  Returns false when the input ended before a non-blank byte.
bool readToken(TextFile& f, Token& t) {
    t.size = 0;
    int b = peekByte(f);
    // Noted before blanks are skipped, because readReal treats an input already at its end
    // differently from one that ends after blanks.
    t.endedAtStart = (b < 0 || b == kEndByte);
    while (b >= 0 && b != kEndByte && isBlank(static_cast<unsigned char>(b))) {
        consumeByte(f);
        b = peekByte(f);
    }
    // Taken after the blanks, which may span several lines, so that an error names the line where
    // the token stands.
    t.line = f.line;
    if (b < 0 || b == kEndByte) return false;
    // Stopping at 255 bytes keeps the last place in text for the terminating zero that strtold
    // needs.
    while (b >= 0 && b != kEndByte && !isBlank(static_cast<unsigned char>(b)) && t.size < kMaxToken) {
        t.text[t.size++] = static_cast<char>(b);
        consumeByte(f);
        b = peekByte(f);
    }
    t.text[t.size] = '\0';
    return true;
}

std::string quoted(const Token& t) {
    std::string out = "\"";
    for (std::size_t i = 0; i < t.size; ++i) {
        unsigned char c = static_cast<unsigned char>(t.text[i]);
        if (c >= 32 && c < 127) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            // The unsigned byte keeps this to two hex digits: byte 200 becomes \xC8, which fits
            // buf with its zero.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string lineText(const TextFile& f, long line) { return displayName(f) + ", line " + std::to_string(line); }

bool parseInt32(const Token& t, int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size && (t.text[i] == '+' || t.text[i] == '-')) {
        negative = t.text[i] == '-';
        ++i;
    }
    if (i == t.size) return false;
    long long v = 0;
    for (; i < t.size; ++i) {
        if (t.text[i] < '0' || t.text[i] > '9') return false;
        v = v * 10 + (t.text[i] - '0');
        // Checked after each digit, so v cannot overflow however long the token is. The bound is
        // one above the largest int32_t because the sign comes later: 2147483648 passes here, then
        // fails the range test below unless a minus stood before it.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Needed before strtold, which would also take inf, nan and hexadecimal. A digit on either side of
// the point is enough: "5." and ".5" pass, "." and "1e" fail.
bool isRealSyntax(const Token& t) {
    std::size_t i = 0, n = t.size;
    const char* s = t.text;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == n;
}

}  // namespace

int32_t readInt(TextFile& f) {
    checkReadable(f, "reading an integer from");
    Token t;
    if (!readToken(f, t)) return 0;
    int32_t value = 0;
    if (!parseInt32(t, value)) {
        runtimeError(RunError::invalidNumber,
                     lineText(f, t.line) + ": " + quoted(t) + " is not a whole number from -2147483648 to 2147483647");
    }
    return value;
}

long double readReal(TextFile& f) {
    checkReadable(f, "reading a number from");
    Token t;
    if (!readToken(f, t)) {
        // Only a file that ends after blanks gives 0; the end of the console's input is the end of
        // the answers, so no number was typed.
        if (t.endedAtStart || f.console || peekByte(f) == kEndByte)
            runtimeError(RunError::invalidNumber,
                         lineText(f, t.line) + ": a number was expected but the input has ended");
        return 0;
    }
    if (!isRealSyntax(t)) {
        runtimeError(RunError::invalidNumber, lineText(f, t.line) + ": " + quoted(t) + " is not a number");
    }
    // strtold sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be misread.
    errno = 0;
    long double v = std::strtold(t.text, nullptr);
    // ERANGE may also mean a result too small; testing for infinity lets that one through as v.
    if (errno == ERANGE && (v == HUGE_VALL || v == -HUGE_VALL)) {
        runtimeError(RunError::invalidNumber, lineText(f, t.line) + ": " + quoted(t) + " is too large");
    }
    return v;
}

char readChar(TextFile& f) {
    checkReadable(f, "reading from");
    int b = peekByte(f);
    // Nothing is consumed at the physical end, whereas a byte 26 in the file is consumed below.
    if (b < 0) return static_cast<char>(kEndByte);
    consumeByte(f);
    return static_cast<char>(b);
}

std::string readString(TextFile& f, int maxLength) {
    checkReadable(f, "reading from");
    std::string s;
    // The comparison is signed, so a zero or negative maxLength gives an empty string without
    // looking at the file.
    while (static_cast<int>(s.size()) < maxLength) {
        int b = peekByte(f);
        if (b < 0 || b == '\r' || b == '\n' || b == kEndByte) break;
        s.push_back(static_cast<char>(b));
        consumeByte(f);
    }
    return s;
}

void skipLine(TextFile& f) {
    checkReadable(f, "reading from");
    for (;;) {
        int b = peekByte(f);
        if (b < 0 || b == kEndByte) return;
        consumeByte(f);
        if (b == '\n') return;
        if (b == '\r') {
            // CR LF is one line end; an LF left behind would look like an empty line to the next
            // read.
            if (peekByte(f) == '\n') consumeByte(f);
            return;
        }
    }
}

bool atEnd(TextFile& f) {
    checkReadable(f, "testing the end of");
    int b = peekByte(f);
    return b < 0 || b == kEndByte;
}

bool lineRestIsBlank(TextFile& f) {
    checkReadable(f, "reading from");
    for (;;) {
        int b = peekByte(f);
        // Line ends also count as blanks, so they must be tested before isBlank or the loop would
        // run into the next line.
        if (b < 0 || b == kEndByte || b == '\r' || b == '\n') return true;
        if (!isBlank(static_cast<unsigned char>(b))) return false;
        consumeByte(f);
    }
}
