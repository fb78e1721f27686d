// Fixed-notation text of 32-bit reals, digit for digit as the reports have always printed them.
//
// The digits come from a fixed algorithm in 80-bit extended arithmetic: half a unit of the last
// place is added before the digits are cut, at most ten significant digits are computed, and a
// negative zero keeps its sign.  formatReal is that algorithm as written; formatRealInto gives
// the same text for every float and decimals count without allocating, mostly by exact integer
// arithmetic (bench/numberformat_check compares the two over every 32-bit pattern).  A NaN is
// written "NaN" and an infinity "Inf" or "-Inf", whatever the decimals count.
#pragma once

#include <string>

// "00" to "99", two characters each: the decimal digits of k at kDigitPairs + 2 k.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Room for the longest text formatRealInto can produce.
constexpr int kMaxRealText = 128;

// The text of v with `decimals` decimals (0..10; more are taken as 10), before any padding.
std::string formatReal(float v, int decimals);

// The same text written to out (at least kMaxRealText bytes, no terminator; bytes beyond the text
// may be overwritten); returns its length.
int formatRealInto(char* out, float v, int decimals);
