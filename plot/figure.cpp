/*
 * Turns steps, loci and chromosome blocks into SVG markup appended to the caller's Svg, and
 * measures beforehand the room that markup will take. The legend writers hand a y or a Flow down
 * the page, so title, keys and notes have to be written in that order. The strip measures use the
 * same shortened names that the axis writer later draws, which keeps reserved and used room in
 * step. Positions that can fall between whole units are computed as integer tenths and printed
 * through Tenths. No state is kept here between calls; it lives in the Svg and the Flow.
 */
#include "plot/figure.h"

#include <algorithm>
#include <cmath>

#include "plot/pairstable.h"
#include "plot/pngimage.h"

// Refers to the pattern with the id "notest" for cells without a test, so the document must define
// that id. Every other step, the diagonal included, becomes a plain colour through stepRgb.
std::string stepFill(Scale scale, uint8_t step) {
    if (step == kNoTestStep) return "url(#notest)";
    return hexColour(stepRgb(scale, step));
}

// The two special steps are tested before the clamp below, which would otherwise give them the
// last colour of the scale. A step past the end of the scale takes that last colour instead of
// reading outside the vector.
uint32_t stepRgb(Scale scale, uint8_t step) {
    if (step == kNoTestStep) return kNoTestRgb;
    if (step == kDiagonalStep) return kDiagonalRgb;
    const std::vector<uint32_t>& colours = scaleColours(scale);
    return colours[std::min<std::size_t>(step, colours.size() - 1)];
}

// Bold glyphs are taken as a tenth wider than regular ones, rounded down: a text of 105 units
// counts as 115.
int boldWidth(const std::string& markup, int font) { return textWidth(markup, font) * 11 / 10; }

// wrapText measures regular text, so it is given a font a tenth larger to leave room for bold.
// Each line takes 32 units plus 8 of spacing: a title of one line has its baseline at 72 and
// returns 40 + 40 + 12 = 92.
int writeTitle(Svg& svg, const std::string& markup, int width) {
    int y = kMargin;
    for (const std::string& line : wrapText(markup, kTitleFont * 11 / 10, width - 2 * kMargin)) {
        y += kTitleFont;
        svg.text(kMargin, y, kTitleFont, line, " font-weight=\"bold\"");
        y += kTitleFont / 4;
    }
    return y + 12;
}

// The keys start on a new line even when the heading is empty, so a second call with no heading
// sets its keys apart from those before. Flow decides where a key goes and when the line breaks;
// the width passed to it must cover all that is drawn, here swatch, gap of 8 and label.
void writeKeys(Svg& svg, Flow& flow, const std::string& heading, const std::vector<Key>& keys) {
    flow.newLine();
    if (!heading.empty()) {
        auto [x, y] = flow.place(boldWidth(heading, kLegendFont), 24);
        svg.text(x, y + 22, kLegendFont, heading, " font-weight=\"bold\"");
    }
    for (const Key& key : keys) {
        int w = kSwatch + 8 + textWidth(key.label, kLegendFont);
        auto [x, y] = flow.place(w, 28);
        if (!key.fill.empty()) {
            svg.swatch(x, y, kSwatch, key.fill);
        } else {
            // A mark is centred in the square a swatch would fill, so labels line up after either
            // kind. Any mark other than "dot" is drawn as a ring.
            svg << "<circle cx=\"" << x + kSwatch / 2 << "\" cy=\"" << y + kSwatch / 2 << "\" r=\"10\"";
            if (key.mark == "dot")
                svg << " fill=\"#000000\"/>\n";
            else
                svg << " fill=\"none\" stroke=\"#000000\" stroke-width=\"3\"/>\n";
        }
        svg.text(x + kSwatch + 8, y + 22, kLegendFont, key.label);
    }
}

// y moves down before each line is written, so the value returned is the baseline of the last
// line, and the caller adds its own space below. Without notes y comes back unchanged.
int writeNotes(Svg& svg, const std::vector<std::string>& notes, int y, int width) {
    for (const std::string& note : notes)
        for (const std::string& line : wrapText(note, kNoteFont, width - 2 * kMargin)) {
            y += kNoteFont + 8;
            svg.text(kMargin, y, kNoteFont, line);
        }
    return y;
}

// Rounds need / cell up, both in tenths: a font of 20 on cells of 10 needs 240 against 100, so
// every third locus is named. The cell must be above zero, as it is the divisor.
int labelEvery(int cell, int font) {
    int need = font * 12;  // tenths: 1.2 lines per name
    return std::max(1, (need + cell * 10 - 1) / (cell * 10));
}

// All sizes follow the cell, in tenths of a unit: a cell of 15 has its centre 7.5 in, a radius of
// 4.5 and a ring 1.5 thick. The ring's stroke does not go below one unit, so it stays visible in
// small cells.
void writeMark(Svg& svg, int x, int y, int cell, bool dot, bool white) {
    const char* ink = white ? "#ffffff" : "#000000";
    svg << "<circle cx=\"" << Tenths{x * 10L + cell * 5L} << "\" cy=\"" << Tenths{y * 10L + cell * 5L} << "\" r=\""
        << Tenths{cell * 3L} << "\"";
    if (dot)
        svg << " fill=\"" << ink << "\"/>\n";
    else
        svg << " fill=\"none\" stroke=\"" << ink << "\" stroke-width=\"" << Tenths{std::max(10L, cell * 1L)}
            << "\"/>\n";
}

// A pixel holds a step, which serves directly as the palette index, so the steps and the scale's
// colours must fit in 16 entries. The special steps are set after the scale is copied in, so that
// they win at their own indexes. kTransparentStep needs no colour of its own, since the encoder is
// told to treat that index as transparent.
void writeRasterImage(Svg& svg, Scale scale, const std::vector<uint8_t>& pixels, int pixelSide, int x, int y,
                      int side) {
    std::vector<uint32_t> palette(16, 0xffffff);
    const std::vector<uint32_t>& colours = scaleColours(scale);
    std::copy(colours.begin(), colours.end(), palette.begin());
    palette[kDiagonalStep] = kDiagonalRgb;
    palette[kNoTestStep] = kNoTestRgb;
    std::string png = encodePalettePng(pixelSide, pixelSide, pixels, palette, kTransparentStep);
    svg << "<image x=\"" << x << "\" y=\"" << y << "\" width=\"" << side << "\" height=\"" << side
        << "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" xlink:href=\"data:image/png;base64,";
    appendBase64(svg.raw(), png);
    svg << "\"/>\n";
    svg.flush();
}

// Loci are numbered from 1 while rows and columns count from 0. With a rowOffset of 1, as for a
// triangle whose first row is the second locus, locus 50 falls in row 48 and in column 49. One
// loop runs far enough for both axes, and the range tests drop what lies outside either. The tick
// must be above zero for the loop to end.
void writeTicks(Svg& svg, int x0, int y0, int rows, int columns, int rowOffset, double cell, int tick, bool left,
                bool bottom) {
    const long sideY = std::lround(rows * cell * 10);
    // The centre of cell k, rounded from the exact product each time, so that a fractional cell
    // size builds up no error along the axis.
    auto at = [cell](int k) { return std::lround((k + 0.5) * cell * 10); };  // tenths
    const int font = kMinFont;
    svg << "<g stroke=\"#000000\" stroke-width=\"2\">\n";
    for (int locus = tick; locus <= rows + columns; locus += tick) {
        int row = locus - 1 - rowOffset;  // 0-based row of the locus
        if (left && row >= 0 && row < rows) {
            long y = y0 * 10L + at(row);
            svg << "<line x1=\"" << x0 - 10 << "\" y1=\"" << Tenths{y} << "\" x2=\"" << x0 << "\" y2=\"" << Tenths{y}
                << "\"/>\n";
        }
        if (bottom && locus - 1 < columns) {
            long x = x0 * 10L + at(locus - 1);
            svg << "<line x1=\"" << Tenths{x} << "\" y1=\"" << Tenths{y0 * 10L + sideY} << "\" x2=\"" << Tenths{x}
                << "\" y2=\"" << Tenths{y0 * 10L + sideY + 100} << "\"/>\n";
        }
    }
    svg << "</g>\n<g font-size=\"" << font << "\">\n";
    // The numbers are a second pass because they belong in a group with a font size and without
    // the stroke of the tick lines. Adding 0.35 of the font to y centres a number on its tick.
    for (int locus = tick; locus <= rows + columns; locus += tick) {
        int row = locus - 1 - rowOffset;
        if (left && row >= 0 && row < rows)
            svg << "<text x=\"" << x0 - 14 << "\" y=\"" << Tenths{y0 * 10L + at(row) + font * 35 / 10}
                << "\" text-anchor=\"end\">" << locus << "</text>\n";
        if (bottom && locus - 1 < columns)
            svg << "<text x=\"" << Tenths{x0 * 10L + at(locus - 1)} << "\" y=\""
                << Tenths{y0 * 10L + sideY + 140 + font * 10} << "\" text-anchor=\"middle\">" << locus << "</text>\n";
    }
    svg << "</g>\n";
}

namespace {

// A chromosome's name along an axis: up to 12 characters, longer ones shortened in their middle
// (whole on hover).
std::string chromosomeLabel(const std::string& name) {
    return fitText(escaped(name), kMinFont, 12 * kMinFont * 6 / 10, false);
}

}  // namespace

// Measures the shortened labels, as drawn, so one very long chromosome name cannot widen the strip
// without limit. With no blocks the result is the bare 16 units for bracket and gaps.
int chromosomeStripWidth(const std::vector<ChromosomeBlock>& blocks) {
    int widest = 0;
    for (const ChromosomeBlock& b : blocks) widest = std::max(widest, textWidth(chromosomeLabel(b.name), kMinFont));
    return widest + 16;
}

// A raster with a map keeps its strips in left and bottom alone; chromosomeLeft and
// chromosomeBottom stay 0 there, and are set just where strips stand beside locus names. For
// raster ticks the width of n is enough, as no tick number is larger. The bottom of a vector grid
// assumes rotated names, and planHeatMap takes back the excess if they lie flat.
AxisRoom axisRoom(const std::vector<std::string>& loci, const LocusOrder& order, bool raster, int n) {
    AxisRoom room;
    if (raster && order.mapped) {
        room.left = chromosomeStripWidth(order.blocks) + 8;
        room.bottom = kChromosomeStripHeight + 8;
    } else if (raster) {
        room.left = textWidth(std::to_string(n), kMinFont) + 24;
        room.bottom = kMinFont + 24;
    } else {
        for (const std::string& name : loci) room.widest = std::max(room.widest, textWidth(escaped(name), kMinFont));
        room.left = room.widest + 10;
        room.bottom = room.widest + 12;
        if (order.mapped) {
            room.chromosomeLeft = chromosomeStripWidth(order.blocks);
            room.chromosomeBottom = kChromosomeStripHeight;
            room.left += room.chromosomeLeft;
            room.bottom += room.chromosomeBottom;
        }
    }
    return room;
}

// Each block is clipped to from..to-1 and skipped when nothing is left: with from = 1, a
// chromosome holding just locus 0 has no row and so no bracket. The range must not be empty,
// because its length is a divisor.
void writeChromosomeAxis(Svg& svg, const std::vector<ChromosomeBlock>& blocks, int from, int to, long start, long span,
                         bool left, int edge) {
    const int font = kMinFont;
    // The edge before locus k, multiplied before dividing to keep precision: with from 1, to 11,
    // start 400 and span 500, locus 3 begins at 400 + 2 * 500 / 10 = 500.
    auto at = [&](int k) { return start + (k - from) * span / (to - from); };
    svg << "<g stroke=\"#000000\" stroke-width=\"3\">\n";
    for (const ChromosomeBlock& b : blocks) {
        int a = std::max(b.first, from), e = std::min(b.first + b.count, to);
        if (a >= e) continue;
        long p = at(a), q = at(e);
        // Pulls both ends in by 1.5 units so that neighbouring brackets do not touch. The limit of
        // a quarter leaves a very short bracket at least half its length.
        long inset = std::min(15L, (q - p) / 4);
        p += inset;
        q -= inset;
        svg << "<line ";
        if (left)
            svg << "x1=\"" << edge << "\" y1=\"" << Tenths{p} << "\" x2=\"" << edge << "\" y2=\"" << Tenths{q} << "\"";
        else
            svg << "x1=\"" << Tenths{p} << "\" y1=\"" << edge << "\" x2=\"" << Tenths{q} << "\" y2=\"" << edge << "\"";
        svg << "><title>" << escaped(b.name) << ": " << b.count << (b.count == 1 ? " locus" : " loci")
            << "</title></line>\n";
    }
    svg << "</g>\n<g font-size=\"" << font << "\"" << (left ? " text-anchor=\"end\"" : " text-anchor=\"middle\"")
        << ">\n";
    long taken = -1000000;  // tenths: where the last name drawn ends along the axis
    for (const ChromosomeBlock& b : blocks) {
        int a = std::max(b.first, from), e = std::min(b.first + b.count, to);
        if (a >= e) continue;
        const std::string name = chromosomeLabel(b.name);
        long centre = (at(a) + at(e)) / 2;
        // Half the room a name takes along the axis, in tenths. At the left names are stacked, so
        // their height counts; at the bottom they stand side by side, so their width does, with 6
        // more units between them. A name that is skipped leaves taken alone, so it does not block
        // the next.
        long half = left ? font * 6L : textWidth(name, font) * 5L;
        if (centre - half < taken + (left ? 0 : 60)) continue;
        taken = centre + half;
        if (left)
            svg << "<text x=\"" << edge - 6 << "\" y=\"" << Tenths{centre + font * 35 / 10} << "\">" << name
                << "</text>\n";
        else
            svg << "<text x=\"" << Tenths{centre} << "\" y=\"" << edge + 4 + font << "\">" << name << "</text>\n";
    }
    svg << "</g>\n";
}

// In the triangle the first row is locus 1, so a boundary before locus b lies one cell higher than
// it lies to the right. With n = 5, side = 400 and b = 2, the line runs at y + 100 as far as x +
// 200, then down to y + 400. The first block is passed over, as nothing comes before it.
void writeChromosomeLines(Svg& svg, const std::vector<ChromosomeBlock>& blocks, int x0, int y0, long side, int n,
                          bool triangle) {
    if (blocks.size() < 2) return;
    const long x = x0 * 10L, y = y0 * 10L, cells = triangle ? n - 1 : n;
    auto at = [&](long k) { return k * side / cells; };
    svg << "<path fill=\"none\" stroke=\"#000000\" stroke-width=\"2\" pointer-events=\"none\" d=\"";
    for (std::size_t k = 1; k < blocks.size(); ++k) {
        const long b = blocks[k].first;
        if (triangle) {
            // Along the row boundary above the chromosome's first row, to the diagonal; then down
            // its first column.
            svg << "M" << Tenths{x} << " " << Tenths{y + at(b - 1)} << "H" << Tenths{x + at(b)} << "V"
                << Tenths{y + side};
        } else {
            svg << "M" << Tenths{x} << " " << Tenths{y + at(b)} << "h" << Tenths{side} << "M" << Tenths{x + at(b)}
                << " " << Tenths{y} << "v" << Tenths{side};
        }
    }
    svg << "\"/>\n";
}

// With places, the two lists run in parallel and places must have an entry for each locus. Results
// look like "L1 (3:1200)", "L1 (3:NA)" without a position, or "L1 (unmapped)" without a
// chromosome.
void locusNames(const std::vector<std::string>& loci, const std::vector<LocusPlace>& places, bool withPlaces,
                std::vector<std::string>& names, std::vector<std::string>& titles) {
    names.clear();
    titles.clear();
    for (const std::string& name : loci) names.push_back(escaped(name));
    for (std::size_t k = 0; k < names.size() && withPlaces; ++k) {
        const LocusPlace& place = places[k];
        titles.push_back(names[k] + " (" +
                         (place.chromosome.empty() ? std::string("unmapped")
                                                   : escaped(place.chromosome) + ":" +
                                                         (place.position.empty() ? "NA" : escaped(place.position))) +
                         ")");
    }
    // Copies the names so that callers can index titles in the same way whether or not places were
    // asked for.
    if (titles.empty()) titles = names;
}

// A false titles means the grid is a raster. The tick note is left out when the loci are mapped,
// because chromosome strips then replace the ticks.
void addGridNotes(std::vector<std::string>& notes, const char* manyLoci, bool titles, bool thinned, const char* hover,
                  const LocusOrder& order) {
    const std::string many = std::string(manyLoci) + " " + std::to_string(kMaxVectorLoci) +
                             " loci: the cells are one image, without locus names, marks or values";
    if (!titles && order.mapped)
        notes.push_back(many + ".");
    else if (!titles)
        notes.push_back(many + "; ticks every " + std::to_string(kTickLoci) + " loci (positions in file order).");
    else
        notes.push_back(
            std::string(thinned ? "Where the cells are smaller than the text, every k-th locus is named. " : "") +
            "Each cell shows " + hover + " on hover.");
    if (order.mapped) notes.push_back(chromosomeNote(order, !titles));
}

std::string chromosomeNote(const LocusOrder& order, bool raster) {
    std::string note =
        "Loci by chromosome and position (the table's chromosome and position columns): chromosomes in natural "
        "order (1, 2, \xE2\x80\xA6, 10, X), named along the axes" +
        std::string(raster ? " in place of the locus names" : "") +
        ", black lines between them; by position within each.";
    if (order.unmapped > 0)
        note += " The " + std::to_string(order.unmapped) + (order.unmapped == 1 ? " locus" : " loci") +
                " the map does not place come last, in file order, as (unmapped).";
    return note;
}
