// Power, normal and chi-square probabilities against their reference digits.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "stats/probability.h"
#include "textio/textio.h"

namespace {

// Rounds through printf, so expected values can be written as decimal text and a case fails only
// when a digit it lists changes.
std::string fixed(double v, int decimals) {
    // Room for 63 characters; snprintf cuts off anything longer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

struct DoubleCase {
    const char* what;
    double value;
    // Digits to compare: 10 where the result is pinned closely, 7 for some normal values.
    int decimals;
    const char* expected;
};

// The base's sign is dropped: -8 gives the same 1.9999999986 as 8. The normal values are an
// approximation's, so z = 5.99 lands 4.56e-8 above 1 and -5.99 the same amount below 0.
TEST(Probability, PowerAndNormalDigits) {
    const DoubleCase cases[] = {
        {"power(0, 2)", power(0, 2), 10, "1.0000000000"},
        {"power(0, -1)", power(0, -1), 10, "1.0000000000"},
        {"power(-2, 2)", power(-2, 2), 10, "4.0000000000"},
        {"power(8, 0.333333333)", power(8, 0.333333333), 10, "1.9999999986"},
        {"power(-8, 0.333333333)", power(-8, 0.333333333), 10, "1.9999999986"},
        {"normal(0)", normalProbability(0), 10, "0.5000000000"},
        {"normal(1.96)", normalProbability(1.96), 7, "0.9750021"},
        {"normal(-1.96)", normalProbability(-1.96), 7, "0.0249979"},
        {"normal(5.99)", normalProbability(5.99), 10, "1.0000000456"},
        {"normal(-5.99)", normalProbability(-5.99), 10, "-0.0000000456"},
        {"normal(5e-7)", normalProbability(5e-7), 7, "0.4999998"},
    };
    for (const DoubleCase& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.expected) << c.what;

    // From |z| = 6 outward the result is exactly 0 or 1, hence no rounding in these comparisons.
    EXPECT_EQ(normalProbability(6), 1.0);
    EXPECT_EQ(normalProbability(7.5), 1.0);
    EXPECT_EQ(normalProbability(-6), 0.0);
    EXPECT_EQ(normalProbability(-7.5), 0.0);
    EXPECT_LT(normalProbability(1e-6), 0.5);  // the sign test is z > 1e-6
}

TEST(Probability, ChiSquareProbabilityAsPrinted) {
    struct Case {
        int16_t df;
        double x;
        const char* printed;  // 4 decimals, as the reports show it
    };
    // At 31 df the expected 0.0499 is the approximation's digit; the exact tail is 0.05000000287.
    // Zero df with x = 3 gives exp(-1.5) = 0.2231, the tail for 2 df.
    const Case cases[] = {
        {1, 3.841459, "0.0500"},   {2, 5.991465, "0.0500"},   {3, 7.814728, "0.0500"}, {30, 43.772972, "0.0500"},
        {31, 44.985343, "0.0499"}, {40, 55.758479, "0.0500"}, {1, 6.634897, "0.0100"}, {1, 0.5, "0.4795"},
        {4, 200, "0.0001"},        {1, 250, "0.0001"},        {2, 200, "0.0001"},      {3, 199.9, "0.0001"},
        {40, 1e-6, "1.0000"},      {1, 0, "1.0000"},          {0, 3, "0.2231"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatReal(chiSquareProbability(c.df, c.x), 4), c.printed) << c.df << " " << c.x;
}

TEST(Probability, DistributionBoundsAndFloor) {
    for (int16_t df : std::initializer_list<int16_t>{1, 2, 3, 30, 31, 40}) {
        EXPECT_EQ(chiSquareDistribution(df, 1e-6), 0.0f) << df;
        EXPECT_EQ(chiSquareProbability(df, 1e-7), 1.0f) << df;
    }
    for (int16_t df : std::initializer_list<int16_t>{1, 2, 3, 17, 30})
        EXPECT_EQ(chiSquareDistribution(df, 200), 1.0f) << df;
    // The distribution has already reached 1 here, so its plain complement would be 0; the
    // probability below returns the floor instead.
    EXPECT_EQ(chiSquareDistribution(3, 199.9), 1.0f);
    EXPECT_EQ(chiSquareProbability(3, 199.9), 0.0001f);
    EXPECT_EQ(chiSquareProbability(1, 60), 0.0001f);    // tail far below the floor, never 0
    EXPECT_EQ(chiSquareProbability(50, 500), 0.0001f);  // normal approximation beyond |z| = 6
}

}  // namespace
