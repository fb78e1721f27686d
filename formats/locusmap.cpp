/*
 * Reads a locus map into entries and writes their places onto the loci of a data set, matched by
 * name. readLocusMap checks each line on its own and against the names before it, with
 * parsePosition judging the number; applyLocusMap then checks the entries against the data. Each
 * entry keeps its line number, so that the second step can still name the line it refuses.
 */
#include "formats/locusmap.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "formats/textlines.h"
#include "textio/runerror.h"

// The form is checked by hand because strtod alone would also take leading blanks, hexadecimal,
// inf and nan, and would stop quietly at trailing text. So `.5`, `5.` and `1.5e3` (1500) pass,
// while `.`, `1e` and `12 kb` do not.
bool parsePosition(std::string_view text, double& value) {
    std::size_t i = 0;
    bool digits = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
    }
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        bool exponent = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, exponent = true;
        if (!exponent) return false;
    }
    if (i != text.size()) return false;
    const std::string copy(text);
    // strtod sets errno when a number is out of range but does not clear it on success, so an
    // older error would refuse a good number. `1e999` is refused this way.
    errno = 0;
    value = std::strtod(copy.c_str(), nullptr);
    return errno == 0 && std::isfinite(value);
}

LocusMap readLocusMap(const std::string& file, const std::vector<unsigned char>& bytes) {
    LocusMap map;
    map.file = file;
    TextLines lines(bytes.data(), bytes.size());
    std::unordered_map<std::string, long> seen;
    auto refuse = [&](long line, const std::string& what) {
        refuseRun(file + ": line " + std::to_string(line) + ": " + what);
    };
    const char* layout = "a locus map has lines of a locus name, a chromosome and a position, separated by tabs";
    std::string_view line;
    while (lines.next(line)) {
        const long n = lines.number();
        // Left in place, the carriage return would end the position field and make it no number.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view field[3];
        std::size_t start = 0;
        int count = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // The test stands before the store, so a fourth field is refused before it could be
            // written past field[2]. A blank line counts as one empty field and is refused below
            // for its count.
            if (count == 3) refuse(n, std::string("more than three fields; ") + layout);
            field[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (count < 3) refuse(n, std::to_string(count) + (count == 1 ? " field; " : " fields; ") + layout);
        if (n == 1 && field[0] == "locus" && field[1] == "chromosome" && field[2] == "position") continue;
        if (trimBlanks(field[0]).empty()) refuse(n, "an empty locus name");
        if (trimBlanks(field[1]).empty()) refuse(n, "an empty chromosome for locus " + quoted(field[0]));
        double value = 0;
        if (!parsePosition(field[2], value))
            refuse(n, "the position " + quoted(field[2]) + " of locus " + quoted(field[0]) +
                          " is not a number (bases or cM)");
        // emplace leaves an existing entry alone, so for a repeated name at->second is the line of
        // its first use.
        auto [at, added] = seen.emplace(std::string(field[0]), n);
        if (!added)
            refuse(n, "locus " + quoted(field[0]) + " is named a second time (first on line " +
                          std::to_string(at->second) + ")");
        map.entries.push_back({std::string(field[0]), std::string(field[1]), std::string(field[2]), value, n});
    }
    return map;
}

void applyLocusMap(DataSet& data, const LocusMap& map, InputSummary& summary) {
    // Locus name as the tables write it (the own format pads names to 5 characters) -> locus; -1
    // when the name repeats.
    std::unordered_map<std::string_view, int> index;
    for (int l = 0; l < data.locusCount(); ++l) {
        // The keys are views of the names in data.loci, which must stay unchanged while index is
        // in use.
        auto [at, added] = index.emplace(trimBlanks(data.loci[static_cast<std::size_t>(l)].name), l);
        if (!added) at->second = -1;
    }
    // Loci the map does not name are cleared too, so places from two sources do not mix.
    for (Locus& l : data.loci) {
        l.chromosome.clear();
        l.position.clear();
        l.positionValue = 0;
    }
    for (const LocusMap::Entry& e : map.entries) {
        auto at = index.find(e.locus);
        const std::string where = map.file + ": line " + std::to_string(e.line) + ": locus " + quoted(e.locus);
        if (at == index.end()) refuseRun(where + " is not a locus of the data; remove the line or correct the name");
        // A repeated name is refused only when the map uses it; otherwise such loci just stay
        // unplaced.
        if (at->second < 0) refuseRun(where + " names more than one locus of the data; give the loci unique names");
        Locus& l = data.loci[static_cast<std::size_t>(at->second)];
        l.chromosome = e.chromosome;
        l.position = e.position;
        l.positionValue = e.value;
    }
    int unplaced = 0;
    for (const Locus& l : data.loci)
        if (!l.mapped()) ++unplaced;
    if (unplaced > 0)
        summary.notes.push_back(std::to_string(unplaced) + (unplaced == 1 ? " locus is" : " loci are") +
                                " not in the locus map " + map.file + " and " + (unplaced == 1 ? "has" : "have") +
                                " no place");
}
