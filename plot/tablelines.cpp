// The shared line reading and refusals of the readers of ldsub table's tables.
#include "plot/tablelines.h"

#include <utility>

namespace tablelines {

bool endsWith(const std::string& s, const std::string& suffix) {
    // The length is compared first because the subtraction is unsigned and would wrap around for a
    // string shorter than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The part after the last slash: out/a.tsv gives a.tsv, and a path without a slash is returned
// whole.
std::string fileLabel(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void refuseLine(const std::string& file, long line, const std::string& what) {
    refuseRun("ldsub: " + file + ", line " + std::to_string(line) + ": " + what);
}

// Like refuseLine, but also names the column, for faults that lie in a single value.
void refuseCell(const std::string& file, long line, const std::string& column, const std::string& what) {
    refuseRun("ldsub: " + file + ", line " + std::to_string(line) + ", column " + column + ": " + what);
}

void refuseLongLine(const std::string& file, long line, std::string_view table) {
    refuseLine(file, line, "a line longer than 1 MiB: this is not " + std::string(table) + " of ldsub table");
}

// Runs before the header is split: a byte-order mark or quotes would become part of the column
// names, and the reader would then report a column as missing that the user can plainly see.
void refuseEditedHeader(const std::string& file, std::string_view text) {
    // What a spreadsheet or R's write.table makes of a table.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        refuseLine(file, 1,
                   "the file begins with a byte-order mark, which a spreadsheet adds when it saves \"UTF-8 with "
                   "BOM\"; save it as plain UTF-8 text, or plot the table that ldsub table wrote");
    if (!text.empty() && text[0] == '"')
        refuseLine(file, 1,
                   "the names of the header are quoted, as R's write.table writes them by default; write the table "
                   "with quote = FALSE (and row.names = FALSE), or plot the table that ldsub table wrote");
}

// Empty fields are kept, so a row's count can be compared with the header's: two tabs in a row
// enclose an empty field, and an empty line gives one empty field. The views point into text and
// last only as long as it does.
void splitTabs(std::string_view text, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
}

// Gives -1 for an absent column and leaves it to the caller whether that matters. The search goes
// on after a match, because a name that occurs twice would leave open which column is meant.
int findColumn(const std::vector<std::string>& header, const char* name, const std::string& file) {
    int found = -1;
    for (std::size_t k = 0; k < header.size(); ++k)
        if (header[k] == name) {
            if (found >= 0) refuseLine(file, 1, std::string("the column ") + name + " appears twice in the header");
            found = static_cast<int>(k);
        }
    return found;
}

void checkPlaceColumns(int chromA, int chromB, int posA, int posB, const std::string& file) {
    // Each comparison counts as 0 or 1, so the sum is the number of place columns present; a
    // partial set is refused, naming the first one absent.
    const int found = (chromA >= 0) + (chromB >= 0) + (posA >= 0) + (posB >= 0);
    if (found == 0 || found == 4) return;
    refuseLine(file, 1,
               std::string("the column ") +
                   (chromA < 0   ? "chromosome_a"
                    : chromB < 0 ? "chromosome_b"
                    : posA < 0   ? "position_a"
                                 : "position_b") +
                   " is missing; the places of the loci are the columns chromosome_a, chromosome_b, position_a "
                   "and position_b together");
}

// fileIndex gives, for each drawn position, the locus number in the file: with 2, 0, 1 the names
// A, B, C become C, A, B. Names and places are moved out, so each number may occur only once, and
// places holds nothing usable afterwards. drawnPlaces is appended to and must come in empty.
void takeDrawingOrder(const LocusOrder& order, std::vector<std::string>& loci, std::vector<LocusPlace>& places,
                      std::vector<LocusPlace>& drawnPlaces) {
    std::vector<std::string> drawn;
    for (int k : order.fileIndex) {
        drawn.push_back(std::move(loci[static_cast<std::size_t>(k)]));
        drawnPlaces.push_back(std::move(places[static_cast<std::size_t>(k)]));
    }
    loci = std::move(drawn);
}

}  // namespace tablelines
