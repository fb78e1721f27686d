#include "textio/numberformat.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// The digits of a 32-bit value in fixed notation, produced the way the reports have always
// printed them: half a unit of the last place is added in 80-bit extended arithmetic before the
// digits are cut, and at most ten significant digits are computed.
std::string formatReal(float v, int d) {
    using X = long double;
    const X eps = 1.1920928955E-07L;
    const X tenth = 0.1L;
    const X L = 1.0L - eps;

    bool neg = std::signbit(v);
    X x = std::fabs(static_cast<X>(v));
    if (d < 0) d = 0;
    if (d > 10) d = 10;
    int b = 10;

    int D[80];
    int nd = 0;
    D[nd++] = 0;  // guard digit
    int e = 0;

    auto carryFrom = [&](int idx) {
        while (idx > 0 && D[idx] >= 10) {
            D[idx] -= 10;
            D[idx - 1] += 1;
            --idx;
        }
        if (idx == 0 && D[0] >= 10) D[0] -= 10;  // cannot happen for finite 32-bit values
    };
    auto appendDigit = [&](X value) {
        int digit = static_cast<int>(value);
        if (nd < 80) {
            D[nd++] = digit;
            carryFrom(nd - 1);
        }
    };
    auto incrementLast = [&] {
        D[nd - 1] += 1;
        carryFrom(nd - 1);
    };

    bool integerDigits = false;
    if (x > L) {
        X q[64];
        int n = 0;
        q[++n] = x;
        for (;;) {
            X next = q[n] / 10;
            if (next > L && n < 63)
                q[++n] = next;
            else
                break;
        }
        e = n - 1;
        X c = 0;
        int k = n;
        for (;;) {
            appendDigit(std::trunc(q[k] - c));
            --b;
            c = std::trunc(q[k]) * 10;
            if (k == 1 || b == 0) break;
            --k;
        }
        if (b == 0 && k > 1) {
            b = -1;
            if (std::trunc(q[k - 1] - c) >= 5) incrementLast();
        }
        x = x - std::trunc(x);
        integerDigits = true;
    }

    if (d < b) b = d;

    if (!integerDigits && x != 0) {
        while (x < tenth - eps) {
            x = x * 10;
            --e;
            --b;
        }
        --e;
    }

    if (b >= 0) {
        X p = 1;
        for (int i = 0; i < b; ++i) p = p * 10;
        X h = 0.5L / p;
        if (x >= h) x = x + h;
        if (std::trunc(x) == 1) {
            incrementLast();
            x = x - std::trunc(x);
        }
        for (int i = 0; i < b; ++i) {
            if (x > 1) x = x - std::trunc(x);
            x = x * 10;
            appendDigit(std::trunc(x));
        }
    }

    int first = 0;
    if (D[0] == 0)
        first = 1;
    else
        ++e;

    char digits[96];
    int nDigits = 0;
    for (int i = first; i < nd; ++i) digits[nDigits++] = static_cast<char>('0' + D[i]);

    char text[128];
    int len = 0;
    if (neg) text[len++] = '-';
    if (e >= 0) {
        while (nDigits < e + 1 + d) digits[nDigits++] = '0';
        int start = (e + 1 > 1 && digits[0] == '0') ? 1 : 0;
        for (int i = start; i < e + 1; ++i) text[len++] = digits[i];
        if (d > 0) {
            text[len++] = '.';
            for (int i = 0; i < d; ++i) text[len++] = digits[e + 1 + i];
        }
    } else if (d == 0) {
        text[len++] = '0';
    } else {
        text[len++] = '0';
        text[len++] = '.';
        int placed = 0;
        for (int i = 0; i < -e - 1 && placed < d; ++i, ++placed) text[len++] = '0';
        for (int i = 0; i < nDigits && placed < d; ++i, ++placed) text[len++] = digits[i];
        for (; placed < d; ++placed) text[len++] = '0';
    }
    return std::string(text, static_cast<std::size_t>(len));
}

namespace {

// The algorithm of formatReal writing into a caller's buffer.
int formatDigits(char* out, float v, int d) {
    using X = long double;
    const X eps = 1.1920928955E-07L;
    const X tenth = 0.1L;
    const X L = 1.0L - eps;

    bool neg = std::signbit(v);
    X x = std::fabs(static_cast<X>(v));
    if (d < 0) d = 0;
    if (d > 10) d = 10;
    int b = 10;

    int D[80];
    int nd = 0;
    D[nd++] = 0;  // guard digit
    int e = 0;

    auto carryFrom = [&](int idx) {
        while (idx > 0 && D[idx] >= 10) {
            D[idx] -= 10;
            D[idx - 1] += 1;
            --idx;
        }
        if (idx == 0 && D[0] >= 10) D[0] -= 10;
    };
    auto appendDigit = [&](X value) {
        int digit = static_cast<int>(value);
        if (nd < 80) {
            D[nd++] = digit;
            carryFrom(nd - 1);
        }
    };
    auto incrementLast = [&] {
        D[nd - 1] += 1;
        carryFrom(nd - 1);
    };

    bool integerDigits = false;
    if (x > L) {
        X q[64];
        int n = 0;
        q[++n] = x;
        for (;;) {
            X next = q[n] / 10;
            if (next > L && n < 63)
                q[++n] = next;
            else
                break;
        }
        e = n - 1;
        X c = 0;
        int k = n;
        for (;;) {
            appendDigit(std::trunc(q[k] - c));
            --b;
            c = std::trunc(q[k]) * 10;
            if (k == 1 || b == 0) break;
            --k;
        }
        if (b == 0 && k > 1) {
            b = -1;
            if (std::trunc(q[k - 1] - c) >= 5) incrementLast();
        }
        x = x - std::trunc(x);
        integerDigits = true;
    }

    if (d < b) b = d;

    if (!integerDigits && x != 0) {
        while (x < tenth - eps) {
            x = x * 10;
            --e;
            --b;
        }
        --e;
    }

    if (b >= 0) {
        X p = 1;
        for (int i = 0; i < b; ++i) p = p * 10;
        X h = 0.5L / p;
        if (x >= h) x = x + h;
        if (std::trunc(x) == 1) {
            incrementLast();
            x = x - std::trunc(x);
        }
        for (int i = 0; i < b; ++i) {
            if (x > 1) x = x - std::trunc(x);
            x = x * 10;
            appendDigit(std::trunc(x));
        }
    }

    int first = 0;
    if (D[0] == 0)
        first = 1;
    else
        ++e;

    char digits[96];
    int nDigits = 0;
    for (int i = first; i < nd; ++i) digits[nDigits++] = static_cast<char>('0' + D[i]);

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

// A direct-mapped cache of formatted values, one per thread.
struct CacheEntry {
    uint64_t key = 0;  // 0: empty
    uint8_t length = 0;
    char text[23];
};
constexpr int kCacheBits = 16;
thread_local std::unique_ptr<CacheEntry[]> cache;

}  // namespace

int formatRealInto(char* out, float v, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 10) decimals = 10;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const uint64_t key = (static_cast<uint64_t>(bits) << 4 | static_cast<uint64_t>(decimals)) + 1;
    if (!cache) cache.reset(new CacheEntry[std::size_t{1} << kCacheBits]);
    CacheEntry& entry = cache[(key * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits)];
    if (entry.key == key) {
        std::memcpy(out, entry.text, entry.length);
        return entry.length;
    }
    int length = formatDigits(out, v, decimals);
    if (length <= static_cast<int>(sizeof entry.text)) {
        entry.key = key;
        entry.length = static_cast<uint8_t>(length);
        std::memcpy(entry.text, out, static_cast<std::size_t>(length));
    }
    return length;
}
