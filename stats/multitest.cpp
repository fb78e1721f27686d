#include "stats/multitest.h"

#include <algorithm>
#include <numeric>
#include <vector>

void bonferroni(const double* p, std::size_t m, double* out) {
    const double count = static_cast<double>(m);
    for (std::size_t i = 0; i < m; ++i) out[i] = std::min(1.0, count * p[i]);
}

void benjaminiHochberg(const double* p, std::size_t m, double* out) {
    if (m == 0) return;
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Largest p first; equal p's get equal q-values whatever their order.
    std::stable_sort(order.begin(), order.end(), [p](std::size_t a, std::size_t b) { return p[a] > p[b]; });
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
