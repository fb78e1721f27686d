/*
 * Computes normal and chi-square probabilities without iterating to convergence. The normal
 * distribution comes from two polynomials, and the chi-square lower tail builds on it: through a
 * cube-root approximation above 30 degrees of freedom, and as the starting term for odd degrees up
 * to 30. The reported upper tail is the complement of that lower tail. No function keeps state
 * between calls.
 */
#include "stats/probability.h"

#include <cmath>

// Every intermediate is an 80-bit extended value; only the results are rounded to their declared
// types.

double power(double base, double exponent) {
    if (base == 0) return 1;
    long double magnitude = fabsl(static_cast<long double>(base));
    return static_cast<double>(expl(static_cast<long double>(exponent) * logl(magnitude)));
}

namespace {

// Ibbetson's polynomial for 1 < |z|/2 < 3, in t = |z|/2 - 2, highest power first.
constexpr long double kOuterCoefficients[] = {
    -0.000045155659L, +0.000152529290L, -0.000019538132L, -0.000676904986L, +0.001390604284L,
    -0.000794620820L, -0.002034254874L, +0.006549791214L, -0.010557625006L, +0.011630447319L,
    -0.009279453341L, +0.005353579108L, -0.002141268741L, +0.000535310849L, +0.999936657524L,
};

// The polynomial for |z|/2 <= 1, in w = (|z|/2)^2, highest power first.
constexpr long double kInnerCoefficients[] = {
    +0.000124818987L, -0.001075204047L, +0.005198775019L, -0.019198292004L, +0.059054035642L,
    -0.151968751364L, +0.319152932694L, -0.5319230073L,   +0.797884560593L,
};

long double horner(const long double* coefficients, int count, long double t) {
    long double sum = coefficients[0];
    for (int k = 1; k < count; ++k) sum = sum * t + coefficients[k];
    return sum;
}

}  // namespace

// Here x approximates P(|Z| <= |z|), which the sign of z then turns into one tail: |z| = 6 or more
// gives exactly 0 or 1.
double normalProbability(double z) {
    long double y = fabsl(static_cast<long double>(z)) / 2;
    long double x;
    if (y >= 3) {
        x = 1;
    } else if (y > 1) {
        x = horner(kOuterCoefficients, 15, y - 2);
    } else {
        x = horner(kInnerCoefficients, 9, y * y) * y * 2;
    }
    long double result = static_cast<long double>(z) > 1e-6L ? (1 + x) / 2 : (1 - x) / 2;
    return static_cast<double>(result);
}

namespace {

long double chiSquareLowerTail(int32_t df, double xArg) {
    long double x = xArg;
    if (x <= 1e-6L) return 0;
    // Tested before the cutoff at 200, which therefore applies only up to 30 degrees of freedom.
    if (df > 30) {
        // Wilson and Hilferty: the cube root is taken with the decimal exponent 0.333333333.
        double c = power(static_cast<double>(x / df), 0.333333333);
        long long nineDf = 9LL * df;
        // The sign is reversed, so the normal probability below is the upper tail and is
        // complemented.
        long double z = -(static_cast<long double>(c) + 2 / static_cast<long double>(nineDf) - 1) * sqrtl(4.5L * df);
        return 1 - static_cast<long double>(normalProbability(static_cast<double>(z)));
    }
    long double a = x / 2;
    bool even = df % 2 == 0;
    bool large = x >= 200;
    if (df <= 2) {
        if (large) return 1;
        if (even) return 1 - expl(-a);
        return 1 - 2 * static_cast<long double>(normalProbability(static_cast<double>(-sqrtl(x))));
    }
    if (large) return 1;
    // Hill and Pike: the upper tail as a series, complemented.
    long double y = expl(-a);
    // Each pass adds one term while z < limit. For df = 4 the limit is 1.5, so only z = 1 runs, c
    // becomes a, and the result is 1 - exp(-a)(1 + a). For df = 5 the limit is 2, and z = 0.5 and
    // 1.5 run.
    long double limit = static_cast<long double>(df - 1) / 2;
    long double s, e, z;
    if (even) {
        s = y;
        e = 1;
        z = 1;
    } else {
        s = 2 * static_cast<long double>(normalProbability(static_cast<double>(-sqrtl(x))));
        e = 0.564189583548L / sqrtl(a);
        z = 0.5L;
    }
    long double c = 0;
    while (z < limit) {
        e = (a * e) / z;
        c = c + e;
        z = z + 1;
    }
    return 1 - (y * c + s);
}

}  // namespace

float chiSquareDistribution(int32_t df, double x) { return static_cast<float>(chiSquareLowerTail(df, x)); }

// The complement is taken from F already rounded to float, whose spacing just below 1 is about
// 6e-8, far finer than the floor.
float chiSquareProbability(int32_t df, double x) {
    float f = chiSquareDistribution(df, x);
    float p = static_cast<float>(fabsl(1 - static_cast<long double>(f)));
    if (p <= 0.0001L) p = 0.0001f;
    return p;
}
