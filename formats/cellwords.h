// The cell words that R's read.delim and pandas read as a missing value, which no name written to
// a table may be.
#pragma once

#include <string_view>

inline bool readAsMissingValue(std::string_view word) {
    static const char* const kMissing[] = {"",         "NA",     "N/A",     "n/a",     "NaN",     "nan",  "-NaN",
                                           "-nan",     "NULL",   "null",    "None",    "<NA>",    "#N/A", "#NA",
                                           "#N/A N/A", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN"};
    for (const char* m : kMissing)
        if (word == m) return true;
    return false;
}
