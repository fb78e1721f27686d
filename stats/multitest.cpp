#include "stats/multitest.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

double bonferroni(double p, std::size_t m) { return std::min(1.0, static_cast<double>(m) * p); }

void bonferroni(const double* p, std::size_t m, double* out) {
    for (std::size_t i = 0; i < m; ++i) out[i] = bonferroni(p[i], m);
}

void benjaminiHochberg(const double* p, std::size_t m, double* out) {
    if (m == 0) return;
    // Largest p first.  Equal p's get equal q-values whatever their order (the running minimum
    // carries the first of them to the rest), so any sort will do.
    std::vector<std::pair<double, std::size_t>> order(m);
    for (std::size_t i = 0; i < m; ++i) order[i] = {p[i], i};
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const double count = static_cast<double>(m);
    std::vector<double> q(m);
    double running = 1;
    for (std::size_t r = 0; r < m; ++r) {
        const double rank = static_cast<double>(m - r);
        // (m / rank) p, in the order R's p.adjust forms it.
        running = std::min(running, (count / rank) * order[r].first);
        q[order[r].second] = running;
    }
    std::copy(q.begin(), q.end(), out);
}
