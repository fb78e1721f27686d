/*
 * Turns the places that table rows give to loci into a drawing order. notePlace takes in or checks
 * one locus's place per call and has to run before orderLoci, which sorts by the position values
 * it leaves behind. orderLoci groups the loci by chromosome, with chromosomeBefore ranking the
 * names, and pairSources turns the resulting order of loci into an order of pairs, by which values
 * stored in file order can be rearranged.
 */
#include "plot/locusorder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool chromosomeBefore(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = isDigit(a[i]), db = isDigit(b[j]);
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            while (i + 1 < ie && a[i] == '0') ++i;
            while (j + 1 < je && b[j] == '0') ++j;
            // With leading zeros skipped, the longer run is the larger number and runs of equal
            // length compare as text, so no run is too long to compare. For chr2 and chr10 the
            // runs are 2 and 10, of lengths 1 and 2, and chr2 comes first.
            if (ie - i != je - j) return ie - i < je - j;
            int c = a.substr(i, ie - i).compare(b.substr(j, je - j));
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else if (da != db) {
            return da;  // numbers before names: 1, ..., 29, X
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // At least one name is used up here, so the name with nothing left comes first: chr1 before
    // chr1a.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // "01" and "1": apart, in byte order
}

LocusOrder orderLoci(const std::vector<LocusPlace>& places) {
    LocusOrder order;
    const int n = static_cast<int>(places.size());
    std::vector<std::string_view> names;
    for (const LocusPlace& p : places)
        if (!p.chromosome.empty()) names.push_back(p.chromosome);
    if (names.empty()) {
        for (int k = 0; k < n; ++k) order.fileIndex.push_back(k);
        return order;
    }
    order.mapped = true;
    std::sort(names.begin(), names.end(), chromosomeBefore);
    // Different names never tie in chromosomeBefore, so after the sort equal names are neighbours
    // and one of each remains.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::map<std::string_view, std::size_t> rank;
    for (std::size_t k = 0; k < names.size(); ++k) rank.emplace(names[k], k);

    // The extra last bucket takes the loci without a chromosome; it keeps the file order in which
    // it is filled.
    std::vector<std::vector<int>> members(names.size() + 1);
    for (int k = 0; k < n; ++k) {
        const LocusPlace& p = places[static_cast<std::size_t>(k)];
        members[p.chromosome.empty() ? names.size() : rank.at(p.chromosome)].push_back(k);
    }
    for (std::size_t c = 0; c < members.size(); ++c) {
        std::vector<int>& loci = members[c];
        if (loci.empty()) continue;
        if (c < names.size())
            std::stable_sort(loci.begin(), loci.end(), [&places](int x, int y) {
                const LocusPlace &p = places[static_cast<std::size_t>(x)], &q = places[static_cast<std::size_t>(y)];
                if (p.position.empty() || q.position.empty()) return !p.position.empty() && q.position.empty();
                return p.value < q.value;
            });
        ChromosomeBlock block;
        block.unmapped = c == names.size();
        block.name = block.unmapped ? "(unmapped)" : std::string(names[c]);
        block.first = static_cast<int>(order.fileIndex.size());
        block.count = static_cast<int>(loci.size());
        if (block.unmapped) order.unmapped = block.count;
        order.blocks.push_back(std::move(block));
        order.fileIndex.insert(order.fileIndex.end(), loci.begin(), loci.end());
    }
    return order;
}

std::vector<uint32_t> pairSources(const LocusOrder& order) {
    const std::size_t n = order.fileIndex.size();
    std::vector<uint32_t> sources(n < 2 ? 0 : pairIndex(0, n));
    for (std::size_t j = 1; j < n; ++j)
        for (std::size_t i = 0; i < j; ++i) {
            // The drawn order may reverse two loci, and pairIndex needs the smaller index first.
            // With fileIndex {2, 0, 1}, drawn pair (0, 1) joins file loci 2 and 0, so sources[0]
            // is pairIndex(0, 2) = 1.
            std::size_t a = static_cast<std::size_t>(order.fileIndex[i]),
                        b = static_cast<std::size_t>(order.fileIndex[j]);
            sources[pairIndex(i, j)] = static_cast<uint32_t>(pairIndex(std::min(a, b), std::max(a, b)));
        }
    return sources;
}

std::string notePlace(LocusPlace& place, std::string_view chromosome, std::string_view position) {
    if (chromosome == "NA") chromosome = {};
    if (position == "NA") position = {};
    if (chromosome.empty() && !position.empty())
        return "a position (" + std::string(position.substr(0, 40)) + ") without a chromosome";
    if (place.seen) {
        // Places are compared as written, so 100 and 100.0 count as different positions.
        if (chromosome == place.chromosome && position == place.position) return "";
        auto shown = [](std::string_view c, std::string_view p) {
            return c.empty() ? std::string("nowhere")
                             : "on " + std::string(c) + " at " + (p.empty() ? "NA" : std::string(p));
        };
        return "placed " + shown(chromosome, position) + " here and " + shown(place.chromosome, place.position) +
               " in an earlier row";
    }
    if (!position.empty()) {
        double v = 0;
        auto [ptr, ec] = std::from_chars(position.data(), position.data() + position.size(), v);
        // from_chars also reads inf and nan; refusing them keeps the position sort in orderLoci
        // consistent. A refused place is left unmarked and its texts unset.
        if (ec != std::errc() || ptr != position.data() + position.size() || !std::isfinite(v))
            return "\"" + std::string(position.substr(0, 40)) + "\" is not a position (a number, or NA)";
        place.value = v;
    }
    place.seen = true;
    place.chromosome.assign(chromosome);
    place.position.assign(position);
    return "";
}
