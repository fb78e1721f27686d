/*
 * Draws one lower triangle of locus pairs per panel in two stages: planHeatMap settles the layout,
 * then writeHeatMap emits the SVG from that plan. Planning writes the title and legend first,
 * because their height decides what is left for the grid, and fitGrid then looks for the column
 * count with the largest cells. A layout whose cells stay too small ends in refuseTooMany, which
 * does not return. picture.titles chooses between vector cells with names, marks and hover text
 * and one raster image per panel. Both stages need the same picture, since the plan holds sizes
 * and the finished top but no cells.
 */
#include "plot/heatmap.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "plot/figure.h"
#include "textio/runerror.h"

namespace {

constexpr int kGap = 30;     // between panels
// Must cover both header lines that writeHeatMap places, whose baselines are 24 and 52 below the
// panel's top.
constexpr int kHeader = 64;  // a panel's name and count above its cells
constexpr int kNameFont = 24;
constexpr int kCountFont = kMinFont;
// The grid makes room for names up to this wide (12 characters); longer ones are cut
// short with an ellipsis above their panel (and kept whole on hover).
constexpr int kLongestName = 12 * kNameFont * 6 / 10 * 11 / 10;

// The p, q and permutation values share the probability scale; r alone has the correlation scale.
Scale scaleOf(PlotValue v) { return v == PlotValue::r ? Scale::correlation : Scale::probability; }

// Marks on the darkest blue steps are drawn white.
bool darkStep(PlotValue v, uint8_t step) { return v == PlotValue::r && step >= 3 && step < cell::kNoTest; }

std::string headingOf(PlotValue v) {
    switch (v) {
    case PlotValue::q: return "q_bh";
    case PlotValue::r: return "|r_common|";
    case PlotValue::perm: return "p_perm";
    default: return "p";
    }
}

// Used for measuring the headers in planHeatMap as well as for drawing them, so the room reserved
// fits the text written.
std::string countText(const Panel& panel) {
    return std::to_string(panel.significant) + " of " + std::to_string(panel.tested);
}

// The labels follow the values the marks were made from, which need not be the value that colours
// the cells.
std::string markP(const PairsPicture& p) { return p.marks == PlotMarks::perm ? "p_perm" : "p"; }
std::string markQ(const PairsPicture& p) { return p.marks == PlotMarks::perm ? "q_bh_perm" : "q_bh"; }

// The title and legend; returns the y below them.
int writeTop(Svg& svg, const PairsPicture& picture, const std::string& heading, int width, bool thinned) {
    const std::string le = " \xE2\x89\xA4 ", alpha = shortest(picture.alpha);
    int y = writeTitle(
        svg,
        "Composite linkage disequilibrium: " + escaped(picture.fileLabel) + ", " + escaped(heading) + " per locus pair",
        width);
    // The flow starts at the y writeTitle returned, so a title wrapped onto more lines pushes down
    // the legend and, through the returned y, the grid.
    Flow flow(kMargin, width - kMargin, y, kLegendLine);
    Scale scale = scaleOf(picture.value);
    std::vector<Key> steps;
    // A label's index is its step number, so the legend gets its colours from the same stepFill as
    // the cells.
    std::vector<std::string> labels = scaleLabels(scale);
    for (std::size_t s = 0; s < labels.size(); ++s)
        steps.push_back({stepFill(scale, static_cast<uint8_t>(s)), "", escaped(labels[s])});
    writeKeys(svg, flow, escaped(heading), steps);
    // Raster cells carry no marks, and their no-test grey is plain.
    std::vector<Key> others = {{picture.titles ? stepFill(scale, kNoTestStep) : hexColour(kNoTestRgb), "", "no test"}};
    // Ring and dot exclude each other in the legend: a ring says that p is within alpha while q is
    // above it, a dot that q is within it too. A raster gets neither key.
    if (picture.marks != PlotMarks::none && picture.titles) {
        others.push_back({"", "ring", escaped(markP(picture) + le + alpha + ", " + markQ(picture) + " > " + alpha)});
        others.push_back({"", "dot", escaped(markQ(picture) + le + alpha)});
    }
    writeKeys(svg, flow, "", others);

    std::vector<std::string> notes;
    notes.push_back("Under each panel's name: the pairs with " + picture.countColumn + le + alpha +
                    " of the pairs tested. " + picture.countColumn +
                    " is the Benjamini\xE2\x80\x93Hochberg adjustment of " + picture.countPColumn +
                    " within each panel; its family is the panel's tested pairs.");
    // Fisher's combination is explained only when a combined panel is in the picture.
    bool combined = std::any_of(picture.panels.begin(), picture.panels.end(),
                                [](const Panel& p) { return p.kind == Panel::Kind::combined; });
    if (combined)
        notes.push_back("combined: for each pair, Fisher's combination of the populations' " +
                        std::string(picture.value == PlotValue::perm ? "p_perm" : "p") + ".");
    addGridNotes(notes, "Panels of more than", picture.titles, thinned, "its pair and values", picture.order);
    return writeNotes(svg, notes, flow.bottom(), width) + 24;
}

// One candidate layout, in print units. For a raster, cell holds the whole side, so fitGrid can
// compare both kinds by the same field. slot is the distance from one column of panels to the
// next. A Fit left at zeros means that nothing fitted.
struct Fit {
    int columns = 0, rows = 0, cell = 0, side = 0, slot = 0, height = 0;
};

// The grid of `panels` with the largest cells (then the least height) within the page.
Fit fitGrid(int panels, int m, bool raster, int columnsWanted, int width, int height, int top, int left, int bottom,
            int headerWidth) {
    // Starts with a cell of 0, which a candidate must beat, so page room that comes out negative
    // or below one unit per cell leaves this empty Fit as the answer. m must be at least 1, as it
    // divides the side.
    Fit best;
    // A wanted column count is the sole one tried; otherwise every count from one column to one
    // row of panels is.
    int from = columnsWanted > 0 ? columnsWanted : 1, to = columnsWanted > 0 ? columnsWanted : panels;
    for (int c = from; c <= to; ++c) {
        // Rounds up, so 7 panels in 3 columns take 3 rows, the last of them partly filled.
        int r = (panels + c - 1) / c;
        // The axis room is subtracted once across and once down, not per panel, because names
        // stand at the first column and below the lowest panels alone.
        int across = (width - 2 * kMargin - left - (c - 1) * kGap) / c;
        int down = (height - top - kMargin - bottom - r * kHeader - (r - 1) * kGap) / r;
        int side = std::min(across, down);
        Fit f;
        f.columns = c;
        f.rows = r;
        if (raster) {
            f.side = std::min(side, kRasterMax);
            f.cell = f.side;
        } else {
            // Cells are whole units, so the side shrinks to a multiple of them: 509 units for 20
            // rows give cells of 25 and a side of 500.
            f.cell = std::min(side / m, kMaxCell);
            f.side = f.cell * m;
        }
        // A column is as wide as its panel or its widest header.
        f.slot = std::max(f.side + kGap, headerWidth);
        // Wide headers can make the columns overrun the page even where the cells fit. The last
        // slot's gap is not needed and is taken off. A single column is exempt, since its header
        // may use the full width beside the axis.
        if (c > 1 && c * f.slot - kGap > width - 2 * kMargin - left) continue;
        f.height = top + r * (kHeader + f.side) + (r - 1) * kGap + bottom + kMargin;
        // Many candidates tie once cells reach their cap, and then the lower picture wins. If the
        // height is equal too, the fewer columns found first are kept.
        if (f.cell > best.cell || (f.cell == best.cell && f.cell > 0 && f.height < best.height)) best = f;
    }
    return best;
}

// "1-4,7" for ascending positions.
std::string ranges(const std::vector<int>& positions) {
    std::string out;
    for (std::size_t k = 0; k < positions.size();) {
        // Moves e to the end of the run of consecutive positions that starts at k. A run of one is
        // written as a single number, so 1,2,3,4,7 becomes "1-4,7", and an empty list gives an
        // empty text.
        std::size_t e = k;
        while (e + 1 < positions.size() && positions[e + 1] == positions[e] + 1) ++e;
        if (!out.empty()) out += ",";
        out += std::to_string(positions[k]);
        if (e > k) out += "-" + std::to_string(positions[e]);
        k = e + 1;
    }
    return out;
}

// Ends the run with a message that proposes options for drawing the panels in parts. fitting is
// the largest number of panels found to fit on one page, or 0 if there is none.
[[noreturn]] void refuseTooMany(const PairsPicture& picture, const PrintSize& size, int fitting) {
    const std::size_t panels = picture.panels.size();
    std::string message = "ldsub: " + std::to_string(panels) + " panel" + (panels == 1 ? "" : "s") + " of " +
                          std::to_string(picture.loci.size()) + " loci do not fit " + std::to_string(size.widthMm) +
                          " x " + std::to_string(size.heightMm) + " mm" +
                          (size.columns > 0 ? " in " + std::to_string(size.columns) + " columns" : "") +
                          " with cells of at least 1 mm and text of at least 6 pt; ";
    // Splits the panels into populations, which --pops can select by position, and the pooled or
    // combined ones, which are merely counted.
    std::vector<int> pops;
    int extra = 0;
    for (const Panel& p : picture.panels)
        if (p.kind == Panel::Kind::subpop)
            pops.push_back(p.position);
        else
            ++extra;
    if (fitting == 0) {
        message += "not even one does: give a larger --width-mm or --height-mm";
    } else {
        message += std::to_string(fitting) + " fit. Draw them in parts: ";
        std::vector<std::string> parts;
        std::size_t k = 0;
        // The first part carries the extra panels along with as many populations as still fit.
        // With 5 fitting, 2 extra and populations 1 to 8 it reads "--pops 1-3", and the loop below
        // adds "--pops 4-8 --scope subpop".
        if (extra > 0 && fitting > extra && !pops.empty()) {
            std::size_t take = std::min(pops.size(), static_cast<std::size_t>(fitting - extra));
            parts.push_back("--pops " + ranges({pops.begin(), pops.begin() + static_cast<long>(take)}));
            k = take;
        }
        const bool scope = extra > 0;
        // Each round takes at least one population, because fitting is above zero in this branch,
        // so the loop ends.
        while (k < pops.size()) {
            std::size_t take = std::min(pops.size() - k, static_cast<std::size_t>(fitting));
            parts.push_back("--pops " +
                            ranges({pops.begin() + static_cast<long>(k), pops.begin() + static_cast<long>(k + take)}) +
                            (scope ? " --scope subpop" : ""));
            k += take;
        }
        // Reached with no parts only when there are no population panels to split.
        if (parts.empty()) parts.push_back("--scope pooled and --scope combined");
        for (std::size_t p = 0; p < parts.size(); ++p) message += (p ? ", then " : "") + parts[p];
        message += "; or give a larger --height-mm or --width-mm";
        if (size.columns > 0) message += ", or other --columns";
    }
    refuseRun(message);
}

}  // namespace

HeatMapPlan planHeatMap(const PairsPicture& picture, const PrintSize& size) {
    HeatMapPlan plan;
    plan.width = size.widthMm * kUnitsPerMm;
    const int pageHeight = size.heightMm * kUnitsPerMm;
    plan.n = static_cast<int>(picture.loci.size());
    // Among n loci the triangle has n - 1 rows and as many columns: the first locus has no row and
    // the last no column.
    plan.m = plan.n - 1;
    plan.raster = !picture.titles;
    plan.heading = headingOf(picture.value);
    const int panels = static_cast<int>(picture.panels.size());

    // The headers' width: whole names, or (where the grid cannot give them room) names cut at
    // kLongestName.
    int headerWidth = 0, cutHeaderWidth = 0;
    for (const Panel& panel : picture.panels) {
        int name = boldWidth(escaped(panel.name), kNameFont), count = textWidth(countText(panel), kCountFont);
        headerWidth = std::max({headerWidth, name + 8, count + 8});
        cutHeaderWidth = std::max({cutHeaderWidth, std::min(name, kLongestName) + 8, count + 8});
    }

    // The axis room depends on the names and the mode, not on the cell size, so it can be fixed
    // before the grid is fitted.
    const AxisRoom room = axisRoom(picture.loci, picture.order, plan.raster, plan.n);
    const int widest = room.widest;
    plan.left = room.left;
    plan.bottom = room.bottom;
    plan.chromosomeLeft = room.chromosomeLeft;
    plan.chromosomeBottom = room.chromosomeBottom;

    Fit fit;
    // The legend's height depends on whether it mentions thinned names, but thinning is known only
    // once the cells have been fitted. The first pass therefore assumes that every locus is named;
    // if that fails, a second writes the longer note and fits the grid below it.
    for (bool thinned : {false, true}) {
        // With no file behind it, this Svg serves to collect the markup in its buffer. The text is
        // kept in the plan and written later as it is, so the legend drawn is the one that was
        // measured.
        Svg top(nullptr);
        plan.gridTop = writeTop(top, picture, plan.heading, plan.width, thinned);
        plan.top = std::move(top.raw());
        fit = fitGrid(panels, plan.m, plan.raster, size.columns, plan.width, pageHeight, plan.gridTop, plan.left,
                      plan.bottom, headerWidth);
        // Names are cut only when whole ones cost too much: below 4 mm for a raster's side or
        // kMinCell for a vector cell. Once cut, the width stays cut for the second pass.
        if (fit.cell < (plan.raster ? 4 * kUnitsPerMm : kMinCell) && cutHeaderWidth < headerWidth) {
            headerWidth = cutHeaderWidth;
            fit = fitGrid(panels, plan.m, plan.raster, size.columns, plan.width, pageHeight, plan.gridTop, plan.left,
                          plan.bottom, headerWidth);
        }
        // The test for kMinCell comes before labelEvery, which divides by the cell and must not be
        // given 0.
        if (plan.raster || thinned || fit.cell < kMinCell || labelEvery(fit.cell, kMinFont) == 1) break;
    }
    if (!plan.raster && fit.cell < kMinCell) {
        int fitting = 0;
        // Counts down from one panel fewer, so the first hit is the largest number that fits. It
        // keeps the legend, the columns asked for and the cut header width.
        for (int k = panels - 1; k >= 1 && fitting == 0; --k)
            if (fitGrid(k, plan.m, false, size.columns, plan.width, pageHeight, plan.gridTop, plan.left, plan.bottom,
                        cutHeaderWidth)
                    .cell >= kMinCell)
                fitting = k;
        refuseTooMany(picture, size, fitting);
    }
    if (plan.raster && fit.side < 4 * kUnitsPerMm) refuseTooMany(picture, size, 0);
    plan.columns = fit.columns;
    plan.slot = fit.slot;
    // The 8 units taken off are the ones added to each header's width above, and keep a name clear
    // of the next panel's.
    plan.nameWidth = fit.columns == 1 ? plan.width - 2 * kMargin - plan.left : fit.slot - 8;
    plan.rows = fit.rows;
    plan.cell = fit.cell;
    plan.side = fit.side;
    plan.height = fit.height;
    if (plan.raster) {
        // Aims at images of about 600 pixels a side with a whole number of pixels per cell: 250
        // rows get 2 pixels each, hence 500, and from 301 rows on each gets 1.
        plan.rasterPixels = std::max(1, 600 / plan.m);
    } else {
        plan.every = labelEvery(plan.cell, kMinFont);
        // A name may spread over the cells of the loci left unnamed after it. With cells of 50 and
        // every locus named, names up to 46 wide lie flat and wider ones are turned upright.
        plan.rotate = widest > plan.cell * plan.every - 4;
        if (!plan.rotate) {
            // axisRoom reserved the widest name's length for upright names, while flat ones need a
            // single line of text. The strip of chromosomes keeps its share, and the height
            // changes by the same amount as the bottom so that the two still agree.
            int shrink = plan.bottom - plan.chromosomeBottom - (kMinFont + 12);
            plan.bottom -= shrink;
            plan.height -= shrink;
        }
    }
    return plan;
}

namespace {

// Paints every cell as a block of c by c pixels. The image starts out transparent, so the half
// above the diagonal, which the loops do not reach, lets the page show through.
void writeRasterCells(Svg& svg, const PairsPicture& picture, const Panel& panel, const HeatMapPlan& l, int x0, int y0) {
    const int c = l.rasterPixels;
    const int side = l.m * c;
    const std::size_t w = static_cast<std::size_t>(side);
    std::vector<uint8_t> pixels(w * w, kTransparentStep);
    for (int j = 1; j <= l.m; ++j) {
        uint8_t* row = pixels.data() + static_cast<std::size_t>((j - 1) * c) * w;
        for (int i = 0; i < j; ++i) {
            uint8_t v = panel.cells[pairIndex(static_cast<std::size_t>(i), static_cast<std::size_t>(j))];
            // kNoRow is a value of its own and must be tested before the mask. A pair without a
            // row looks like one without a test; the mask drops the ring and dot bits, which are
            // no part of the palette index.
            uint8_t step = v == cell::kNoRow ? cell::kNoTest : static_cast<uint8_t>(v & cell::kStepMask);
            std::fill_n(row + i * c, c, step);
        }
        // The first pixel row of the cells is complete by now, so the other c - 1 are plain copies
        // of it.
        for (int t = 1; t < c; ++t) std::copy_n(row, w, row + static_cast<std::size_t>(t) * w);
    }
    writeRasterImage(svg, scaleOf(picture.value), pixels, side, x0, y0, l.side);
}

// Builds three layers: the filled cells with their hover titles, white lines, then marks. The two
// upper layers ignore the pointer, so hovering over a line or a mark still reaches the cell
// beneath.
void writeVectorCells(Svg& svg, const PairsPicture& picture, const Panel& panel,
                      const std::vector<std::string>& titleNames, const HeatMapPlan& l, int x0, int y0) {
    const Scale scale = scaleOf(picture.value);
    const std::string where = ", " + escaped(panel.name) + ": ";
    const int cs = l.cell;
    svg << "<g>\n";
    for (int j = 1; j <= l.m; ++j)
        for (int i = 0; i < j; ++i) {
            std::size_t at = pairIndex(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
            uint8_t c = panel.cells[at];
            uint8_t step = c == cell::kNoRow ? cell::kNoTest : static_cast<uint8_t>(c & cell::kStepMask);
            svg << "<rect x=\"" << x0 + i * cs << "\" y=\"" << y0 + (j - 1) * cs << "\" width=\"" << cs
                << "\" height=\"" << cs << "\" fill=\"" << stepFill(scale, step) << "\"><title>"
                << titleNames[static_cast<std::size_t>(i)] << " \xC3\x97 " << titleNames[static_cast<std::size_t>(j)]
                << where;
            if (c == cell::kNoRow) {
                svg << "no row in the table";
            } else {
                // All titles of a panel lie in one string, each ended by a newline, and titleAt
                // gives the start for this pair. If no newline follows, the length passed is huge
                // and substr stops at the end of the string.
                std::size_t from = panel.titleAt[at];
                std::size_t to = panel.titles.find('\n', from);
                svg << std::string_view(panel.titles).substr(from, to - from);
            }
            svg << "</title></rect>\n";
        }
    svg << "</g>\n";

    // White lines between the cells.
    const int side = l.m * cs;
    svg << "<path fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" << (cs >= 20 ? 2 : 1)
        << "\" pointer-events=\"none\" d=\"";
    // Row t, counted from 0, has t + 1 cells, so the line above it is that long, and the line left
    // of column t starts one row higher, at the staircase. With 3 rows, t = 1 draws 2 cells across
    // and 3 down.
    for (int t = 1; t < l.m; ++t) {
        svg << "M" << x0 << " " << y0 + t * cs << "h" << (t + 1) * cs;
        svg << "M" << x0 + t * cs << " " << y0 + (t - 1) * cs << "V" << y0 + side;
    }
    svg << "\"/>\n";

    svg << "<g pointer-events=\"none\">\n";
    for (int j = 1; j <= l.m; ++j)
        for (int i = 0; i < j; ++i) {
            uint8_t c = panel.cells[pairIndex(static_cast<std::size_t>(i), static_cast<std::size_t>(j))];
            // Tests kNoRow first, so that its value is not read as mark bits. If both bits are
            // set, the dot is drawn.
            if (c == cell::kNoRow || !(c & (cell::kRing | cell::kDot))) continue;
            writeMark(svg, x0 + i * cs, y0 + (j - 1) * cs, cs, (c & cell::kDot) != 0,
                      darkStep(picture.value, c & cell::kStepMask));
        }
    svg << "</g>\n";
}

// Names of the rows (loci 2..n) at the left of x0.
void writeRowNames(Svg& svg, const std::vector<std::string>& names, const HeatMapPlan& l, int x0, int y0) {
    svg << "<g font-size=\"" << l.labelFont << "\" text-anchor=\"end\">\n";
    // j is the locus's index from 0, and the column names test the same index, so thinning picks
    // the same loci on both axes. With every third named, rows show 3, 6 and so on, columns 0, 3,
    // 6.
    for (int j = 1; j <= l.m; ++j)
        if (j % l.every == 0)
            svg << "<text x=\"" << x0 - 6 << "\" y=\"" << y0 + (j - 1) * l.cell + l.cell / 2 + l.labelFont * 35 / 100
                << "\">" << names[static_cast<std::size_t>(j)] << "</text>\n";
    svg << "</g>\n";
}

// Names of the columns (loci 1..n-1) under the cells.
void writeColumnNames(Svg& svg, const std::vector<std::string>& names, const HeatMapPlan& l, int x0, int y0) {
    const int side = l.m * l.cell;
    svg << "<g font-size=\"" << l.labelFont << "\"" << (l.rotate ? " text-anchor=\"end\"" : " text-anchor=\"middle\"")
        << ">\n";
    for (int i = 0; i < l.m; ++i) {
        if (i % l.every != 0) continue;
        int xc = x0 + i * l.cell + l.cell / 2;
        // A turned name reads upwards and is anchored at its end, so its last letter sits just
        // below the grid whatever its length. The shift of 0.35 of the font centres it on the
        // column.
        if (l.rotate)
            svg << "<text transform=\"translate(" << xc + l.labelFont * 35 / 100 << "," << y0 + side + 6
                << ") rotate(-90)\">" << names[static_cast<std::size_t>(i)] << "</text>\n";
        else
            svg << "<text x=\"" << xc << "\" y=\"" << y0 + side + 4 + l.labelFont << "\">"
                << names[static_cast<std::size_t>(i)] << "</text>\n";
    }
    svg << "</g>\n";
}

// Runs after the cells and the chromosome lines, so it covers the ends of lines that reach the
// diagonal.
void writeOutline(Svg& svg, const HeatMapPlan& l, int x0, int y0) {
    svg << "<path fill=\"none\" stroke=\"" << hexColour(kOutlineRgb)
        << "\" stroke-width=\"2\" pointer-events=\"none\" ";
    if (l.raster) {
        // Cells of a fraction of a millimetre: a straight edge through the staircase's outer
        // corners reads better than the staircase.
        const long c = l.side * 10L / l.m;  // tenths
        // With a side of 1500 and 300 rows a cell is 5 units: the edge goes 5 across the top,
        // slants to 5 above the bottom right corner, then follows the bottom and left sides.
        svg << "d=\"M" << x0 << " " << y0 << "h" << Tenths{c} << "L" << x0 + l.side << " "
            << Tenths{(y0 + l.side) * 10L - c} << "V" << y0 + l.side << "H" << x0 << "Z\"/>\n";
        return;
    }
    svg << "d=\"M" << x0 << " " << y0;
    // Each step goes one cell right and one down, ending at the bottom right corner after m of
    // them.
    for (int t = 0; t < l.m; ++t) svg << "h" << l.cell << "v" << l.cell;
    svg << "H" << x0 << "Z\"/>\n";
}

}  // namespace

void writeHeatMap(const PairsPicture& picture, const HeatMapPlan& l, TextFile& out) {
    Svg svg(&out);
    const bool mapped = picture.order.mapped;
    // On hover the loci give their places.
    std::vector<std::string> names, titleNames;
    // Places are added only for vector cells, since a raster has no hover text to show them in.
    locusNames(picture.loci, picture.places, mapped && picture.titles, names, titleNames);
    svg.begin(l.width, l.height,
              "Composite linkage disequilibrium: " + escaped(picture.fileLabel) + ", " + escaped(l.heading) +
                  " per locus pair");
    svg << l.top;

    const std::size_t panels = picture.panels.size(), columns = static_cast<std::size_t>(l.columns);
    for (std::size_t k = 0; k < panels; ++k) {
        const Panel& panel = picture.panels[k];
        int px = kMargin + l.left + static_cast<int>(k % columns) * l.slot;
        // The same header, side and gap as in fitGrid's height, so the rows end where the page was
        // planned to.
        int py = l.gridTop + static_cast<int>(k / columns) * (kHeader + l.side + kGap);
        svg << "<g class=\"panel\">\n";
        svg.text(px, py + 24, kNameFont, fitText(escaped(panel.name), kNameFont, l.nameWidth, true),
                 " font-weight=\"bold\"");
        svg.text(px, py + 52, kCountFont, countText(panel));
        int x0 = px, y0 = py + kHeader;
        // lowest means that no panel stands below, which can hold above the last row: of 5 panels
        // in 3 columns, the third has an empty place beneath it and draws its own bottom axis.
        const bool first = k % columns == 0, lowest = k + columns >= panels;
        const std::vector<ChromosomeBlock>& blocks = picture.order.blocks;
        const long span = l.side * 10L;
        if (l.raster) {
            writeRasterCells(svg, picture, panel, l, x0, y0);
            if (!mapped) {
                // The offset of 1 says that the top row belongs to the second locus. The cell is
                // passed as a fraction, because a raster's side need not be a multiple of m.
                writeTicks(svg, x0, y0, l.m, l.m, 1, static_cast<double>(l.side) / l.m, kTickLoci, first, lowest);
            } else {
                // The rows show loci 1 to n - 1 and the columns loci 0 to n - 2, which is why the
                // two axes get different ranges over the same span.
                if (first) writeChromosomeAxis(svg, blocks, 1, l.n, y0 * 10L, span, true, x0 - 8);
                if (lowest) writeChromosomeAxis(svg, blocks, 0, l.m, x0 * 10L, span, false, y0 + l.side + 8);
            }
        } else {
            writeVectorCells(svg, picture, panel, titleNames, l, x0, y0);
            if (first) writeRowNames(svg, names, l, x0, y0);
            if (lowest) writeColumnNames(svg, names, l, x0, y0);
            // The room for the locus names without the chromosome strips. The brackets go beyond
            // it, so they do not run through the names.
            const int namesLeft = l.left - l.chromosomeLeft, namesBottom = l.bottom - l.chromosomeBottom;
            if (first && mapped) writeChromosomeAxis(svg, blocks, 1, l.n, y0 * 10L, span, true, x0 - namesLeft - 4);
            if (lowest && mapped)
                writeChromosomeAxis(svg, blocks, 0, l.m, x0 * 10L, span, false, y0 + l.side + namesBottom);
        }
        // Comes after the cells, which would otherwise hide these lines, and is used for both
        // modes.
        if (mapped) writeChromosomeLines(svg, blocks, x0, y0, span, l.n, true);
        writeOutline(svg, l, x0, y0);
        svg << "</g>\n";
    }
    svg.end();
}
