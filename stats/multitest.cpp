#include "stats/multitest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

double bonferroni(double p, std::size_t m) { return std::min(1.0, static_cast<double>(m) * p); }

void bonferroni(const double* p, std::size_t m, double* out) {
    for (std::size_t i = 0; i < m; ++i) out[i] = bonferroni(p[i], m);
}

namespace {

// The positions 0..m-1 of p ordered by p, largest first.
std::vector<uint32_t> byDescendingP(const double* p, std::size_t m) {
    std::vector<uint32_t> order(m);
    std::iota(order.begin(), order.end(), uint32_t{0});
    // For p at or above +0 (no -0, no NaN) the bits read as an unsigned number order the p's as
    // numbers, and a radix sort of them is the cheap way to order a large family.
    bool bitsOrder = m >= 4096 && m <= UINT32_MAX;
    for (std::size_t i = 0; i < m && bitsOrder; ++i) bitsOrder = p[i] >= 0 && !std::signbit(p[i]);
    if (!bitsOrder) {
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return p[a] > p[b]; });
        return order;
    }
    std::vector<uint64_t> keys(m), keysOut(m);
    std::vector<uint32_t> orderOut(m);
    for (std::size_t i = 0; i < m; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &p[i], sizeof bits);
        keys[i] = ~bits;  // largest p first
    }
    constexpr int kDigit = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigit;
    std::vector<std::size_t> start(kBuckets);
    for (int shift = 0; shift < 64; shift += kDigit) {
        std::fill(start.begin(), start.end(), 0);
        for (std::size_t i = 0; i < m; ++i) ++start[(keys[i] >> shift) & (kBuckets - 1)];
        if (start[(keys[0] >> shift) & (kBuckets - 1)] == m) continue;  // one digit throughout
        std::size_t at = 0;
        for (std::size_t& b : start) at += std::exchange(b, at);
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t to = start[(keys[i] >> shift) & (kBuckets - 1)]++;
            keysOut[to] = keys[i];
            orderOut[to] = order[i];
        }
        keys.swap(keysOut);
        order.swap(orderOut);
    }
    return order;
}

}  // namespace

void benjaminiHochberg(const double* p, std::size_t m, double* out) {
    if (m == 0) return;
    // Largest p first.  Equal p's get equal q-values whatever their order (the running minimum
    // carries the first of them to the rest), so any sort will do.
    const std::vector<uint32_t> order = byDescendingP(p, m);
    const double count = static_cast<double>(m);
    std::vector<double> q(m);
    double running = 1;
    for (std::size_t r = 0; r < m; ++r) {
        const double rank = static_cast<double>(m - r);
        // (m / rank) p, in the order R's p.adjust forms it.
        running = std::min(running, (count / rank) * p[order[r]]);
        q[order[r]] = running;
    }
    std::copy(q.begin(), q.end(), out);
}
