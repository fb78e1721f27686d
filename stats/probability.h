// Chi-square and normal probabilities.
#pragma once

#include <cstdint>

// base raised to exponent through logarithms; the sign of the base is ignored; power(0, e) = 1.
double power(double base, double exponent);

// P(Z <= z) for a standard normal Z (Ibbetson's polynomial approximation).
double normalProbability(double z);

// P(X <= x) for a chi-square X with df degrees of freedom.
float chiSquareDistribution(int32_t df, double x);

// The reported upper tail |1 - F|, raised to 0.0001 when smaller.
float chiSquareProbability(int32_t df, double x);
