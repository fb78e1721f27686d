/*
 * Checks text for well-formed UTF-8 and converts what is not; both public functions step through
 * it by the length sequenceAt returns, where 0 marks a bad byte.
 */
#include "textio/utf8.h"

namespace {

// The length of the well-formed UTF-8 sequence at s[k], or 0.
std::size_t sequenceAt(std::string_view s, std::size_t k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c < 0x80) return 1;
    const std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // Keeps the reads of the following bytes inside s when a sequence is cut short.
    if (len == 0 || k + len > s.size()) return 0;
    for (std::size_t t = 1; t < len; ++t)
        if ((static_cast<unsigned char>(s[k + t]) & 0xC0) != 0x80) return 0;
    const unsigned char c1 = static_cast<unsigned char>(s[k + 1]);
    // Refuses overlong forms and surrogates; the next line refuses overlong forms and values above
    // U+10FFFF.
    if (len == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0;
    if (len == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return 0;
    return len;
}

}  // namespace

bool isUtf8(std::string_view s) {
    for (std::size_t k = 0; k < s.size();) {
        const std::size_t len = sequenceAt(s, k);
        if (len == 0) return false;
        k += len;
    }
    return true;
}

std::string asUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 4);
    for (std::size_t k = 0; k < s.size();) {
        const std::size_t len = sequenceAt(s, k);
        if (len > 0) {
            out.append(s.substr(k, len));
            k += len;
            continue;
        }
        // A bad byte becomes the code point of the same number, so 0xE9 turns into C3 A9. Just one
        // byte is passed, and the next is tried afresh.
        const unsigned char c = static_cast<unsigned char>(s[k++]);
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}
