#include "tables/tsv.h"

std::string_view tableName(std::string_view name) {
    std::size_t a = name.find_first_not_of(' ');
    if (a == std::string_view::npos) return std::string_view();
    std::size_t b = name.find_last_not_of(' ');
    return name.substr(a, b - a + 1);
}
