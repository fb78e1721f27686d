#include "textio/numberformat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using X = long double;
constexpr X kEps = 1.1920928955E-07L;
constexpr X kTenth = 0.1L;
constexpr X kNearOne = 1.0L - kEps;  // above it a value has integer digits

// The digits produced so far: a guard digit (0 unless a carry reaches it), then the digits in
// order.  A digit of 10 carries into the one before it.
struct DigitRun {
    int D[80];
    int nd = 0;

    DigitRun() { D[nd++] = 0; }

    void carryFrom(int idx) {
        while (idx > 0 && D[idx] >= 10) {
            D[idx] -= 10;
            D[idx - 1] += 1;
            --idx;
        }
        if (idx == 0 && D[0] >= 10) D[0] -= 10;  // cannot happen for finite 32-bit values
    }
    void append(X value) {
        int digit = static_cast<int>(value);
        if (nd < 80) {
            D[nd++] = digit;
            carryFrom(nd - 1);
        }
    }
    void incrementLast() {
        D[nd - 1] += 1;
        carryFrom(nd - 1);
    }
};

// The integer digits of x > kNearOne, found from its successive tenths, at most ten of them; a
// cut-off digit of 5 or more rounds the last one up.  Sets e to the count less one and returns
// the significant digits left for the fraction (-1 when the integer part used them all).
int integerDigits(DigitRun& run, X x, int& e) {
    X q[64];
    int n = 0;
    q[++n] = x;
    for (;;) {
        X next = q[n] / 10;
        if (next > kNearOne && n < 63)
            q[++n] = next;
        else
            break;
    }
    e = n - 1;
    int b = 10;
    X c = 0;
    int k = n;
    for (;;) {
        run.append(std::trunc(q[k] - c));
        --b;
        c = std::trunc(q[k]) * 10;
        if (k == 1 || b == 0) break;
        --k;
    }
    if (b == 0 && k > 1) {
        b = -1;
        if (std::trunc(q[k - 1] - c) >= 5) run.incrementLast();
    }
    return b;
}

// A value below one scaled by tens until it reaches a tenth; each step lowers the exponent e and
// the decimals b left to compute.
X scaleFraction(X x, int& e, int& b) {
    while (x < kTenth - kEps) {
        x = x * 10;
        --e;
        --b;
    }
    --e;
    return x;
}

// The b digits of the fraction x after half a unit of the last place is added; a carry into the
// units place increments the last integer digit.
void fractionDigits(DigitRun& run, X x, int b) {
    X p = 1;
    for (int i = 0; i < b; ++i) p = p * 10;
    X h = 0.5L / p;
    if (x >= h) x = x + h;
    if (std::trunc(x) == 1) {
        run.incrementLast();
        x = x - std::trunc(x);
    }
    for (int i = 0; i < b; ++i) {
        if (x > 1) x = x - std::trunc(x);
        x = x * 10;
        run.append(std::trunc(x));
    }
}

// The text of the digits with d decimals, e the exponent of the first digit (after the guard).
int layOut(char* out, bool neg, const DigitRun& run, int e, int d) {
    int first = 0;
    if (run.D[0] == 0)
        first = 1;
    else
        ++e;

    char digits[96];
    int nDigits = 0;
    for (int i = first; i < run.nd; ++i) digits[nDigits++] = static_cast<char>('0' + run.D[i]);

    int len = 0;
    if (neg) out[len++] = '-';
    if (e >= 0) {
        while (nDigits < e + 1 + d) digits[nDigits++] = '0';
        int start = (e + 1 > 1 && digits[0] == '0') ? 1 : 0;
        for (int i = start; i < e + 1; ++i) out[len++] = digits[i];
        if (d > 0) {
            out[len++] = '.';
            for (int i = 0; i < d; ++i) out[len++] = digits[e + 1 + i];
        }
    } else if (d == 0) {
        out[len++] = '0';
    } else {
        out[len++] = '0';
        out[len++] = '.';
        int placed = 0;
        for (int i = 0; i < -e - 1 && placed < d; ++i, ++placed) out[len++] = '0';
        for (int i = 0; i < nDigits && placed < d; ++i, ++placed) out[len++] = digits[i];
        for (; placed < d; ++placed) out[len++] = '0';
    }
    return len;
}

// The digits of a 32-bit value in fixed notation, produced the way the reports have always
// printed them: half a unit of the last place is added in 80-bit extended arithmetic before the
// digits are cut, and at most ten significant digits are computed.  Finite values only.
int formatDigits(char* out, float v, int d) {
    const bool neg = std::signbit(v);
    X x = std::fabs(static_cast<X>(v));
    if (d < 0) d = 0;
    if (d > 10) d = 10;

    DigitRun run;
    int e = 0;
    int b = 10;
    const bool hasInteger = x > kNearOne;
    if (hasInteger) {
        b = integerDigits(run, x, e);
        x = x - std::trunc(x);
    }
    if (d < b) b = d;
    if (!hasInteger && x != 0) x = scaleFraction(x, e, b);
    if (b >= 0) fractionDigits(run, x, b);
    return layOut(out, neg, run, e, d);
}

// The fast path.  For |v| below 2^30 the algorithm's text is that of the exact rounding
//     R = floor(|v| * 10^b + 1/2),
// R written with b digits after the point and padded with zeros to `d` decimals, where b is d,
// or fewer where the ten significant digits run out in the integer part: b = min(d, 10 - n) for n
// integer digits as the algorithm counts them.  The extended arithmetic can only part from the
// exact rounding where |v| * 10^b + 1/2 is an integer (a tie) or within its rounding errors of
// one.  Those values, and values of 2^30 and more, take the algorithm itself.
//
// With |v| = M / 2^k, the distance of |v| * 10^b + 1/2 from an integer is a multiple of 2^-k,
// and of every 10^i (|v| + h) in the digit loop a multiple of 1 / (2^k 10^(b-i)); the errors of
// the 64-bit significands stay far below that while 2^k 10^b < 2^kExactBits.
constexpr int kExactBits = 61;
constexpr uint32_t kFastBelow = 0x4e800000;  // 2^30

constexpr uint64_t kPow10[20] = {1,
                                 10,
                                 100,
                                 1000,
                                 10000,
                                 100000,
                                 1000000,
                                 10000000,
                                 100000000,
                                 1000000000,
                                 10000000000,
                                 100000000000,
                                 1000000000000,
                                 10000000000000,
                                 100000000000000,
                                 1000000000000000,
                                 10000000000000000,
                                 100000000000000000,
                                 1000000000000000000,
                                 10000000000000000000u};

// The number of decimal digits of r (1 for 0).
int decimalDigits(uint64_t r) {
    const int t = static_cast<int>((std::bit_width(r | 1) * 1233) >> 12);  // log10(2^bits), low by at most one
    return t + (r >= kPow10[t] ? 1 : 0);
}

// Writes the last `count` decimal digits of r so that they end at `end`, removes them from r, and
// returns where they begin.
char* putDigits(char* end, uint64_t& r, int count) {
    for (; count >= 2; count -= 2) {
        const uint64_t rest = r / 100;
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (r - 100 * rest), 2);
        r = rest;
    }
    if (count != 0) {
        *--end = static_cast<char>('0' + r % 10);
        r /= 10;
    }
    return end;
}

struct Tables {
    uint32_t integerFrom = 0;       // least float bits the algorithm gives integer digits (above 1 - eps)
    float moreDigitsFrom[11] = {};  // [j]: least float with more than j integer digits
    int maxShift[11] = {};          // [b]: largest k with 2^k 10^b below 2^kExactBits
    float zeroBelow[11] = {};       // [d]: below this every digit is zero (|v| 10^d < 1/4)
};

// The thresholds of the algorithm's integer part, found with its own extended arithmetic: the
// digit count n is the number of successive tenths of |v| above 1 - eps, monotonic in |v|.
Tables makeTables() {
    auto least = [](uint32_t lo, uint32_t hi, auto above) {  // least bits in [lo, hi] with above()
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (above(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    auto valueOf = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    Tables t;
    t.integerFrom = least(0, 0x3f800000, [&](uint32_t bits) { return static_cast<X>(valueOf(bits)) > kNearOne; });
    for (int j = 1; j <= 10; ++j) {
        uint32_t bits = least(0x3f800000, 0x7f000000, [&](uint32_t b) {
            X q = static_cast<X>(valueOf(b));
            for (int i = 0; i < j; ++i) {
                q = q / 10;
                if (!(q > kNearOne)) return false;
            }
            return true;
        });
        t.moreDigitsFrom[j] = valueOf(bits);
    }
    for (int b = 0; b <= 10; ++b) {
        int bits = static_cast<int>(std::bit_width(kPow10[b]));
        t.maxShift[b] = kExactBits - bits;
        t.zeroBelow[b] = static_cast<float>(0.25 / static_cast<double>(kPow10[b]));
    }
    return t;
}

const Tables kTables = makeTables();

int nonFiniteText(char* out, uint32_t bits) {
    const char* text = (bits & 0x7fffffu) != 0 ? "NaN" : (bits >> 31) != 0 ? "-Inf" : "Inf";
    int n = static_cast<int>(std::strlen(text));
    std::memcpy(out, text, static_cast<std::size_t>(n));
    return n;
}

}  // namespace

std::string formatReal(float v, int d) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
    char text[kMaxRealText];
    const int n = formatDigits(text, v, d);
    return std::string(text, static_cast<std::size_t>(n));
}

int formatRealInto(char* out, float v, int decimals) {
    int d = decimals < 0 ? 0 : decimals > 10 ? 10 : decimals;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool neg = (bits >> 31) != 0;
    const uint32_t abits = bits & 0x7fffffffu;
    if (abits >= 0x7f800000u) return nonFiniteText(out, bits);
    if (abits >= kFastBelow) return formatDigits(out, v, d);

    const float x = std::fabs(v);
    char* p = out;
    if (neg) *p++ = '-';
    if (x < kTables.zeroBelow[d]) {
        *p++ = '0';
        if (d > 0) {
            *p++ = '.';
            std::memset(p, '0', static_cast<std::size_t>(d));
            p += d;
        }
        return static_cast<int>(p - out);
    }

    int b = d;
    if (abits >= kTables.integerFrom) {
        int n = 1;
        while (n < 10 && x >= kTables.moreDigitsFrom[n]) ++n;
        if (10 - n < b) b = 10 - n;
    }
    const uint32_t biased = abits >> 23;
    const uint64_t m = biased == 0 ? (abits & 0x7fffffu) : ((abits & 0x7fffffu) | 0x800000u);
    const int k = biased == 0 ? 149 : 150 - static_cast<int>(biased);  // |v| = m / 2^k
    uint64_t r;
    if (k <= 0) {
        r = (m << -k) * kPow10[b];
    } else {
        if (k > kTables.maxShift[b]) return formatDigits(out, v, d);
        const uint64_t scaled = m * kPow10[b] + (uint64_t{1} << (k - 1));
        if ((scaled & ((uint64_t{1} << k) - 1)) == 0) return formatDigits(out, v, d);  // a tie
        r = scaled >> k;
    }

    const int integerDigits = std::max(decimalDigits(r) - b, 1);
    char* end = p + integerDigits;
    if (d > 0) {
        end += 1 + b;
        std::memcpy(end, "0000000000", 10);  // the zeros beyond the computed digits (d - b of them)
        char* q = putDigits(end, r, b);
        *--q = '.';
        end += d - b;
    }
    putDigits(p + integerDigits, r, integerDigits);
    return static_cast<int>(end - out);
}
