// UTF-8 text: the test of whether bytes are UTF-8, and the reading of bytes that are not as
// Latin-1 (ISO 8859-1), the encoding of names written by older programs.
#pragma once

#include <string>
#include <string_view>

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view s);

// `s` as UTF-8: its well-formed UTF-8 sequences as they are, every other byte read as the Latin-1
// character of that value.
std::string asUtf8(std::string_view s);
