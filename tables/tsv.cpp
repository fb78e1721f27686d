#include "tables/tsv.h"

std::string_view tableName(std::string_view name) {
    std::size_t a = name.find_first_not_of(' ');
    if (a == std::string_view::npos) return std::string_view();
    std::size_t b = name.find_last_not_of(' ');
    return name.substr(a, b - a + 1);
}

std::string escapedCell(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out.push_back(c);
        }
    return out;
}
