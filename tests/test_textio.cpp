#include <gtest/gtest.h>

#include "tests/support.h"
#include "textio/textio.h"

TEST(WriteReal, ExamplesDigitForDigit) {
    struct Case {
        float v;
        int w, d;
        const char* text;
    } cases[] = {
        {0.5f, 5, 3, "0.500"},      {0.0625f, 5, 3, "0.063"},  {0.125f, 5, 2, " 0.12"},
        {0.25f, 6, 1, "   0.3"},    {0.001234f, 7, 5, "0.00123"}, {-0.000001f, 8, 5, "-0.00000"},
        {-0.25f, 8, 5, "-0.25000"}, {12.345f, 4, 2, "12.35"},  {0.9999f, 5, 3, "1.000"},
        {0.0f, 6, 4, "0.0000"},     {0.00005f, 6, 4, "0.0000"}, {0.00006f, 6, 4, "0.0001"},
        {10.0f, 5, 1, " 10.0"},     {123456.789f, 7, 5, "123456.78910"}, {99999.99f, 7, 2, "99999.99"},
    };
    for (const Case& c : cases) {
        std::string text = formatReal(c.v, c.d);
        std::string padded = std::string(c.w > (int)text.size() ? c.w - text.size() : 0, ' ') + text;
        EXPECT_EQ(padded, c.text) << c.v << ":" << c.w << ":" << c.d;
    }
}
