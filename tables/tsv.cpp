#include "tables/tsv.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "textio/numberformat.h"
#include "textio/words.h"

namespace {

// 10^-22 to 10^22 as the nearest doubles: kPowers[i] is 10^(i - 22), exact from 10^0 on.
constexpr double kPowers[] = {1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
                              1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
                              1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
                              1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22};

double tenTo(int e) { return kPowers[e + 22]; }

// v (positive, finite) times 10^k in one rounding, for |k| <= 22.
double scaled(double v, int k) { return k >= 0 ? v * tenTo(k) : v / tenTo(-k); }

// The six digits of v rounded to 6 significant digits, as an integer from 10^5 to 10^6 - 1, and
// the decimal exponent of the rounded value; false where this cannot be told by one rounding in
// double: the scaled value within 2^-30 of a half (an exact tie included), or a power of ten
// beyond 10^22.  The scaled value is below 2^20, so that its rounding moved it by at most 2^-34.
bool sixDigits(double v, int& digits, int& exponent) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int e2 = static_cast<int>(bits >> 52) - 1023;  // v >= 2^e2 (subnormals: below)
    // floor(e2 log10 2): 10^e <= v < 10^(e + 1) for this estimate or the next above it, which
    // the comparison with 10^(e + 1) picks (where that power is at hand).
    int e = (e2 * 78913) >> 18;
    if (e >= -23 && e <= 21) e += v >= tenTo(e + 1) ? 1 : 0;
    for (int tries = 0; tries < 3; ++tries) {
        const int k = 5 - e;
        if (k < -22 || k > 22) return false;
        const double y = scaled(v, k);
        if (y < 1e5) {
            --e;
            continue;
        }
        if (y >= 1e6) {
            ++e;
            continue;
        }
        const double whole = static_cast<double>(static_cast<int32_t>(y));  // y is positive
        const double fraction = y - whole;
        if (std::fabs(fraction - 0.5) <= 0x1p-30) return false;
        int n = static_cast<int>(whole) + (fraction > 0.5 ? 1 : 0);
        if (n == 1000000) {
            n = 100000;
            ++e;
        }
        digits = n;
        exponent = e;
        return true;
    }
    return false;
}

}  // namespace

char* writeSignificant(double v, char* buf) {
    // 1 is by far the most frequent value (nearly every p_bonferroni of a large family).
    if (v == 1) {
        *buf = '1';
        return buf + 1;
    }
    int digits = 0, exponent = 0;
    if (!(std::isfinite(v) && v != 0) || !sixDigits(std::fabs(v), digits, exponent))
        return std::to_chars(buf, buf + 32, v, std::chars_format::general, 6).ptr;
    // The six digits two at a time; the last one written is the last that is not zero.
    const unsigned n = static_cast<unsigned>(digits);
    char d[6];
    std::memcpy(d, kDigitPairs + 2 * (n / 10000), 2);
    std::memcpy(d + 2, kDigitPairs + 2 * (n / 100 % 100), 2);
    std::memcpy(d + 4, kDigitPairs + 2 * (n % 100), 2);
    const int last = 5 - (n % 10 == 0) - (n % 100 == 0) - (n % 1000 == 0) - (n % 10000 == 0) - (n % 100000 == 0);
    char* p = buf;
    if (v < 0) *p++ = '-';
    if (exponent < -4 || exponent >= 6) {
        *p++ = d[0];
        if (last > 0) {
            *p++ = '.';
            std::memcpy(p, d + 1, static_cast<std::size_t>(last));
            p += last;
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        int x = exponent < 0 ? -exponent : exponent;
        if (x >= 100) {
            *p++ = static_cast<char>('0' + x / 100);
            x %= 100;
        }
        *p++ = static_cast<char>('0' + x / 10);
        *p++ = static_cast<char>('0' + x % 10);
    } else if (exponent >= 0) {
        // exponent + 1 digits before the point, the rest after it.
        std::memcpy(p, d, static_cast<std::size_t>(exponent) + 1);
        p += exponent + 1;
        if (last > exponent) {
            *p++ = '.';
            std::memcpy(p, d + exponent + 1, static_cast<std::size_t>(last - exponent));
            p += last - exponent;
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int z = -1; z > exponent; --z) *p++ = '0';
        std::memcpy(p, d, static_cast<std::size_t>(last) + 1);
        p += last + 1;
    }
    return p;
}

std::string_view tableName(std::string_view name) { return trimEnds(name); }

std::string escapedCell(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out.push_back(c);
        }
    return out;
}
