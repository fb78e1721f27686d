// Words of a text: its ends without padding, a number of decimal digits, a word quoted for a
// message, a count with its noun and an ordinal for a summary.  One helper each for every reader,
// writer, list parser, option and summary.
//
// The trims take the bytes that pad the caller's texts (a space alone, space and tab, the blanks
// within a line); the views they return point into the text given, nothing is copied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// s without the bytes of `pad` at its start and at its end; empty when s is nothing but pad.
inline std::string_view trimEnds(std::string_view s, std::string_view pad = " ") {
    const std::size_t a = s.find_first_not_of(pad);
    if (a == std::string_view::npos) return std::string_view();
    return s.substr(a, s.find_last_not_of(pad) - a + 1);
}

// s without the bytes of `pad` at its end.
inline std::string_view trimEnd(std::string_view s, std::string_view pad = " ") {
    const std::size_t b = s.find_last_not_of(pad);
    return b == std::string_view::npos ? std::string_view() : s.substr(0, b + 1);
}

// The value of a word of decimal digits only (no sign, blank or base prefix), at most `max`;
// false for any other word, the value left as it was.
inline bool parseDigits(std::string_view word, uint64_t max, uint64_t& value) {
    if (word.empty()) return false;
    uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// A word in double quotes, for messages.
inline std::string quoted(std::string_view word) {
    std::string q;
    q.reserve(word.size() + 2);
    q += '"';
    q += word;
    q += '"';
    return q;
}

// "1 locus", "2 loci": a count and its noun (`many` empty: `one` with an s).
template <typename Count>
std::string counted(Count n, const std::string& one, const std::string& many = "") {
    return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

// "1st", "2nd", "3rd", "4th", "11th", "21st".
inline std::string ordinal(long long n) {
    const long long tens = n % 100, ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1              ? "st"
                         : ones == 2              ? "nd"
                         : ones == 3              ? "rd"
                                                  : "th";
    return std::to_string(n) + suffix;
}
