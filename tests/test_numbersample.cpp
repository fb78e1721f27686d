// The fast number formatting against the reference algorithm on a seeded sample of floats, for
// each decimals count the reports use: any bit pattern, magnitudes that print digits, values at
// and next to the rounding ties of the last decimal, and round values.  bench/numberformat_check compares the
// two over every bit pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "textio/numberformat.h"

namespace {

// Floats per decimals count: 10^7 in an optimised gcc build; fewer where each comparison is many
// times slower: under the sanitizers, at -O0, and with clang, whose strict floating-point
// exception semantics keep the reference algorithm's extended arithmetic from being optimised.
#if defined(__clang__)
#if __has_feature(address_sanitizer) || !defined(__OPTIMIZE__)
constexpr int64_t kSamples = 2'000'000;
#else
constexpr int64_t kSamples = 3'000'000;
#endif
#elif defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int64_t kSamples = 2'000'000;
#else
constexpr int64_t kSamples = 10'000'000;
#endif

float floatOf(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The sample: one in ten any bit pattern; half of random significand and sign, with an exponent
// from just below the magnitudes that print a non-zero digit with `decimals` decimals to above
// 2^30, where the fast path hands over to the algorithm; four in ten (R + 1/2) / 10^decimals for
// an integer R of one to eight digits, rounded to float and moved by up to two units of the last
// place, of either sign.
float sampleFloat(std::mt19937_64& rng, int decimals) {
    const uint64_t kind = rng() % 10;
    const uint64_t r = rng();
    if (kind == 0) return floatOf(static_cast<uint32_t>(r));
    if (kind <= 5) {
        const uint32_t lowest = 127u - 6u - 4u * static_cast<uint32_t>(decimals);  // 2^-6 10^-decimals and less
        const uint32_t exponent = lowest + static_cast<uint32_t>((r >> 24) % (127u + 33u - lowest));
        return floatOf((static_cast<uint32_t>(r >> 32) & 0x80000000u) | (exponent << 23) |
                       (static_cast<uint32_t>(r) & 0x7fffffu));
    }
    uint64_t limit = 1;
    for (uint64_t i = 0, digits = 1 + r % 8; i < digits; ++i) limit *= 10;
    long double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    float v = static_cast<float>((static_cast<long double>((r >> 8) % limit) + 0.5L) / scale);
    const int steps = static_cast<int>((r >> 3) % 5) - 2;
    for (int i = 0; i < steps; ++i) v = std::nextafter(v, INFINITY);
    for (int i = 0; i > steps; --i) v = std::nextafter(v, 0.0f);
    return (r >> 63) != 0 ? -v : v;
}

// Round values, where the digit count of the text changes: 1, 2 and 5 times every power of ten
// from 10^-12 to 10^10, each with its neighbours up to three units of the last place away, of
// both signs.
std::vector<float> roundValues() {
    std::vector<float> values;
    for (int e = -12; e <= 10; ++e) {
        for (const long double m : {1.0L, 2.0L, 5.0L}) {
            const float v = static_cast<float>(m * std::pow(10.0L, static_cast<long double>(e)));
            float up = v, down = v;
            values.push_back(v);
            for (int i = 0; i < 3; ++i) {
                up = std::nextafter(up, INFINITY);
                down = std::nextafter(down, 0.0f);
                values.push_back(up);
                values.push_back(down);
            }
        }
    }
    const std::size_t positive = values.size();
    for (std::size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
    return values;
}

class NumberSample : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(NumberSample, FastTextEqualsTheAlgorithm) {
    const int decimals = GetParam();
    std::mt19937_64 rng(0x6c64737562u + static_cast<uint64_t>(decimals));
    char fast[kMaxRealText];
    int64_t differences = 0;
    const std::vector<float> round = roundValues();
    const int64_t total = kSamples + static_cast<int64_t>(round.size());
    for (int64_t s = 0; s < total; ++s) {
        const float v = s < kSamples ? sampleFloat(rng, decimals) : round[static_cast<std::size_t>(s - kSamples)];
        const std::string reference = formatReal(v, decimals);
        const int n = formatRealInto(fast, v, decimals);
        if (std::string_view(fast, static_cast<std::size_t>(n)) == reference) continue;
        if (++differences <= 5) {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            ADD_FAILURE() << "bits 0x" << std::hex << bits << std::dec << ": formatReal \"" << reference
                          << "\", formatRealInto \"" << std::string_view(fast, static_cast<std::size_t>(n)) << "\"";
        }
    }
    EXPECT_EQ(differences, 0) << "of " << total << " floats with " << decimals << " decimals";
}

INSTANTIATE_TEST_SUITE_P(Decimals, NumberSample, testing::Range(0, 6));
