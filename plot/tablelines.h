// What the readers of the tables of `ldsub table` (plot/pairstable.cpp, plot/summarytable.cpp)
// share: the file read line by line in large blocks, a line longer than 1 MiB refused; the
// refusals naming the file, the line and the column; the hints for a header that a spreadsheet
// or R's write.table has changed; the columns found by name; tab splitting; the loci put in
// drawing order where the table places them.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plot/locusorder.h"
#include "textio/runerror.h"
#include "textio/textfile.h"

namespace tablelines {

// A line longer than this is not a row of a table (a binary file, a wrong file).
constexpr std::size_t kMaxLine = 1 << 20;
constexpr std::size_t kReadBlock = 4 << 20;

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Names to their indexes, looked up by string_view without a copy.
using NameIndex = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

bool endsWith(const std::string& s, const std::string& suffix);
// The input's name without its directories.
std::string fileLabel(const std::string& path);

// "ldsub: FILE, line N: WHAT" (status 1).
[[noreturn]] void refuseLine(const std::string& file, long line, const std::string& what);
// "ldsub: FILE, line N, column NAME: WHAT" (status 1).
[[noreturn]] void refuseCell(const std::string& file, long line, const std::string& column, const std::string& what);
// A "line longer than 1 MiB" refusal; `table` says what the file is not ("a pairs table").
[[noreturn]] void refuseLongLine(const std::string& file, long line, std::string_view table);

// Refuses the first line of a file that begins with a byte-order mark or with a quoted name.
void refuseEditedHeader(const std::string& file, std::string_view text);
// The fields of a line between its tabs.
void splitTabs(std::string_view text, std::vector<std::string_view>& fields);
// The column of the header named `name`, or -1; a name found twice is refused on line 1.
int findColumn(const std::vector<std::string>& header, const char* name, const std::string& file);
// The places of the loci are four columns together: where some but not all are found (a column
// at -1), the first missing one is refused on line 1.
void checkPlaceColumns(int chromA, int chromB, int posA, int posB, const std::string& file);
// `loci` and their `places` (by file index) put into the order of `order` (where it is mapped):
// `loci` reordered, the places appended to `drawnPlaces`.
void takeDrawingOrder(const LocusOrder& order, std::vector<std::string>& loci, std::vector<LocusPlace>& places,
                      std::vector<LocusPlace>& drawnPlaces);

// Calls `line(text)` for each line of the file, without its line end (\n or \r\n), counting the
// lines in `number`; only the first line with `firstOnly`.  A line is handed over where it
// stands in the block read, copied only where it runs across two blocks.
template <class F>
void forEachLine(const std::string& path, long& number, std::string_view table, F&& line, bool firstOnly = false) {
    TextFile f;
    bindFile(f, path);
    openRead(f);
    f.buffer.resize(kReadBlock);
    std::string carry;
    auto handle = [&](std::string_view text) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        line(text);
    };
    bool done = false;
    while (!done) {
        f.line = number + 1;
        if (refillAndPeek(f) < 0) {
            break;
        }
        const char* b = reinterpret_cast<const char*>(f.buffer.data()) + f.pos;
        const char* e = reinterpret_cast<const char*>(f.buffer.data()) + f.fill;
        while (b < e) {
            const char* nl = static_cast<const char*>(std::memchr(b, '\n', static_cast<std::size_t>(e - b)));
            if (nl == nullptr) {
                carry.append(b, e);
                break;
            }
            if (carry.empty()) {
                if (static_cast<std::size_t>(nl - b) > kMaxLine) refuseLongLine(path, number + 1, table);
                handle(std::string_view(b, static_cast<std::size_t>(nl - b)));
            } else {
                carry.append(b, nl);
                if (carry.size() > kMaxLine) refuseLongLine(path, number + 1, table);
                handle(carry);
                carry.clear();
            }
            b = nl + 1;
            if (firstOnly) {
                done = true;
                break;
            }
        }
        if (carry.size() > kMaxLine) refuseLongLine(path, number + 1, table);
        f.pos = f.fill;
    }
    if (!done && !carry.empty()) handle(carry);
    closeFile(f);
}

}  // namespace tablelines
