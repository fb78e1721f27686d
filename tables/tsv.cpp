#include "tables/tsv.h"

#include "textio/words.h"

std::string_view tableName(std::string_view name) { return trimEnds(name); }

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
