// The ends of a text without its padding: one helper for every reader, writer and list parser.
//
// Each caller names the bytes that pad its texts (a space alone, space and tab, the blanks within
// a line); the views returned point into the text given, nothing is copied.
#pragma once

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
