// Provisional p-value functions of the table mode (to be replaced by stats/pvalue.h and
// stats/multitest.h).
#pragma once

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>
#include <algorithm>
#include <numeric>

namespace provisional {

// Upper tail of the chi-square distribution, taken as the regularized gamma function Q(df / 2,
// chisq / 2).
inline double chiSquareUpperTail(double chisq, int64_t df) {
    using namespace boost::math::policies;
    using Quiet = policy<domain_error<ignore_error>, pole_error<ignore_error>, overflow_error<ignore_error>,
                         underflow_error<ignore_error>, evaluation_error<ignore_error>, promote_double<false>>;
    // The negated test also catches NaN, so zero, negative and NaN statistics give p = 1 without
    // reaching Boost.
    if (!(chisq > 0)) return 1.0;
    // Saving and restoring the floating-point environment keeps flags raised inside Boost out of
    // the caller's.
    fenv_t env;
    feholdexcept(&env);
    double p = boost::math::gamma_q(static_cast<double>(df) / 2, chisq / 2, Quiet());
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&env);
    return p;
}

struct Combination {
    double chisq;
    int64_t df;
    double p;
};

// Two p-values of 0.05 give chisq 11.98, df 4 and p about 0.017.
inline Combination fisherCombination(const double* p, std::size_t k) {
    long double sum = 0;
    // The floor keeps the logarithm finite for p = 0.
    for (std::size_t i = 0; i < k; ++i) sum += std::log(std::max(p[i], 1e-300));
    double chisq = static_cast<double>(-2 * sum);
    return {chisq, static_cast<int64_t>(2 * k), chiSquareUpperTail(chisq, static_cast<int64_t>(2 * k))};
}

inline std::vector<double> bonferroni(const std::vector<double>& p) {
    std::vector<double> out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) out[i] = std::min(1.0, p[i] * static_cast<double>(p.size()));
    return out;
}

// Goes from the largest p down, carrying the smallest p * m / rank so far, so q never falls as p
// rises: 0.01, 0.04, 0.03 give 0.03, 0.04, 0.04. The sort needs p free of NaN.
inline std::vector<double> benjaminiHochberg(const std::vector<double>& p) {
    const std::size_t m = p.size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] > p[b]; });
    std::vector<double> q(m);
    double running = 1.0;
    for (std::size_t r = 0; r < m; ++r) {
        std::size_t i = order[r];
        double rank = static_cast<double>(m - r);
        running = std::min(running, p[i] * static_cast<double>(m) / rank);
        q[i] = running;
    }
    return q;
}

}  // namespace provisional
