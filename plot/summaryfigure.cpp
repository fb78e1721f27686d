/*
 * Draws a square locus-by-locus summary as SVG, with population counts below the diagonal and
 * p-values or within shares above it. planSummaryFigure comes first: it renders the heading,
 * legend and notes into a string to learn their height, then fits the grid into what the page
 * leaves. writeSummaryFigure copies that string and draws the grid from the plan, so both calls
 * need the same picture. Pictures with hover values become one rectangle per cell, the others a
 * single embedded PNG.
 */
#include "plot/summaryfigure.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "plot/figure.h"
#include "plot/heatmap.h"
#include "plot/pngimage.h"
#include "textio/runerror.h"

namespace {

const std::string kLe = " \xE2\x89\xA4 ";

// Writes everything above the grid and returns the y where the grid starts, 24 units below the
// last note. The height depends on how the keys and notes wrap, so it is known only after writing.
int writeTop(Svg& svg, const SummaryPicture& s, const std::string& title, int width, bool thinned) {
    const std::string alpha = shortest(s.alpha);
    int y = writeTitle(svg, title, width);
    Flow flow(kMargin, width - kMargin, y, kLegendLine);

    // NaN means that the table's own level is not known. The level of the request then stands in,
    // and the first note says so.
    const bool recorded = !std::isnan(s.tableAlpha);
    const std::string tableAlpha = shortest(recorded ? s.tableAlpha : s.alpha);
    std::vector<Key> lower;
    std::vector<std::string> labels = scaleLabels(Scale::count, static_cast<int>(s.largest));
    // The label's index is also its colour step, which ties each key to the cells that countStep
    // made.
    for (std::size_t k = 0; k < labels.size(); ++k)
        lower.push_back({stepFill(Scale::count, static_cast<uint8_t>(k)), "", escaped(labels[k])});
    writeKeys(svg, flow,
              escaped("Below the diagonal: populations with " + s.ldBasis + kLe + tableAlpha + " (populations_ld)"),
              lower);

    std::vector<Key> upper;
    Scale scale = s.within ? Scale::share : Scale::probability;
    labels = scaleLabels(scale);
    for (std::size_t k = 0; k < labels.size(); ++k)
        upper.push_back({stepFill(scale, static_cast<uint8_t>(k)), "", escaped(labels[k])});
    // The dot gets a key only where dots can appear: the image form draws none, and shares are not
    // marked.
    if (!s.within && s.hasTitles) upper.push_back({"", "dot", escaped(s.qColumn + kLe + alpha)});
    writeKeys(svg, flow,
              escaped(std::string("Above: ") +
                      (s.within ? "within_share (0: between populations, 1: within them)" : s.pColumn)),
              upper);
    // The image form has one flat colour per pixel block, so its key shows the plain grey instead
    // of the fill used by vector cells.
    writeKeys(svg, flow, "",
              {{s.hasTitles ? stepFill(Scale::count, kNoTestStep) : hexColour(kNoTestRgb), "", "no test"},
               {stepFill(Scale::count, kDiagonalStep), "", "the locus itself"}});

    std::vector<std::string> notes;
    notes.push_back("populations_ld counts the populations whose " + s.ldBasis + kLe + tableAlpha + ", the " +
                    (recorded ? "level the table was made with (its run.tsv)"
                              : "level of --alpha (the table's run.tsv, which records its level, was not found)") +
                    "; the scale runs from 0 to " + std::to_string(s.largest) +
                    ", the most populations tested for a pair.");
    if (s.within)
        notes.push_back(
            "within_share = d2p_is / d2_it of the Ohta components: near 1 the disequilibrium lies within "
            "populations (linkage), near 0 between them (structure); no test where d2_it = 0.");
    else
        notes.push_back(s.pColumn + ": Fisher's combination of the populations' " + s.ldBasis + "; " + s.qColumn +
                        ", its Benjamini\xE2\x80\x93Hochberg adjustment over the locus pairs.");
    addGridNotes(notes, "More than", s.hasTitles, thinned, "its pair's row", s.order);
    return writeNotes(svg, notes, flow.bottom(), width) + 24;
}

}  // namespace

SummaryPlan planSummaryFigure(const SummaryPicture& s, const PrintSize& size) {
    SummaryPlan plan;
    plan.width = size.widthMm * kUnitsPerMm;
    const int page = size.heightMm * kUnitsPerMm;
    plan.n = static_cast<int>(s.loci.size());
    // Hover values are what decides between vector cells and the image.
    plan.raster = !s.hasTitles;
    plan.title = "Linkage disequilibrium summary: " + escaped(s.fileLabel) + ", " +
                 (s.within ? "within_share" : escaped(s.pColumn)) + " and populations in LD per locus pair";
    const AxisRoom room = axisRoom(s.loci, s.order, plan.raster, plan.n);
    const int widest = room.widest;
    plan.left = room.left;
    plan.bottom = room.bottom;
    plan.chromosomeLeft = room.chromosomeLeft;
    plan.chromosomeBottom = room.chromosomeBottom;
    // The first pass assumes that every locus gets its label. If the cells turn out too narrow for
    // that, the second pass writes the notes for thinned labels, which can change their height,
    // and fits the grid again.
    for (bool thinned : {false, true}) {
        // Without an output file the text is only collected, and is then moved into the plan.
        Svg top(nullptr);
        plan.gridTop = writeTop(top, s, plan.title, plan.width, thinned);
        plan.top = std::move(top.raw());
        int across = plan.width - 2 * kMargin - plan.left;
        int down = page - plan.gridTop - kMargin - plan.bottom;
        // The grid is square, so the tighter of the two directions decides.
        int side = std::min(across, down);
        if (plan.raster) {
            plan.side = std::min(side, kRasterMax);
            plan.cell = 0;
        } else {
            // Cells have whole units, and the side shrinks to match: 1000 units for 30 loci give
            // cells of 33 and a side of 990, if kMaxCell allows it. At least one locus is needed,
            // as n is a divisor here and below.
            plan.cell = std::min(side / plan.n, kMaxCell);
            plan.side = plan.cell * plan.n;
        }
        // A second pass is pointless for an image, for cells that are refused below anyway, or
        // when every label already fits.
        if (plan.raster || thinned || plan.cell < kMinCell || labelEvery(plan.cell, kMinFont) == 1) break;
    }
    // Vector cells must reach kMinCell; an image needs a side of at least 4 mm. The run is refused
    // here, before any of the figure is written.
    if ((!plan.raster && plan.cell < kMinCell) || (plan.raster && plan.side < 4 * kUnitsPerMm))
        refuseRun("ldsub: the summary of " + std::to_string(plan.n) + " loci does not fit " +
                  std::to_string(size.widthMm) + " x " + std::to_string(size.heightMm) +
                  " mm with cells of at least 1 mm and text of at least 6 pt; give a larger --width-mm or --height-mm");
    if (plan.raster) {
        // Pixels per locus in the image: 150 loci get 4 each, so 600 across. Above 600 loci each
        // still gets 1.
        plan.rasterPixels = std::max(1, 600 / plan.n);
    } else {
        plan.every = labelEvery(plan.cell, kMinFont);
        // Column names are turned upright when the widest does not fit the space between two
        // labels, less 4 units of air. Level names need just one line, so the bottom room shrinks.
        // The cell size stays as fitted, and only the figure gets shorter.
        plan.rotate = widest > plan.cell * plan.every - 4;
        if (!plan.rotate) plan.bottom = kMinFont + 12 + plan.chromosomeBottom;
    }
    plan.height = plan.gridTop + plan.side + plan.bottom + kMargin;
    return plan;
}

void writeSummaryFigure(const SummaryPicture& s, const SummaryPlan& l, TextFile& out) {
    Svg svg(&out);
    svg.begin(l.width, l.height, l.title);
    svg << l.top;
    const int x0 = kMargin + l.left, y0 = l.gridTop, n = l.n;
    const Scale upperScale = s.within ? Scale::share : Scale::probability;
    // Gives the scale and step of one cell for both drawing forms, and sets dot on every call.
    // Pairs are stored once with the smaller index first, so below the diagonal row and column
    // change places.
    auto stepAt = [&](int row, int column, bool& dot) -> std::pair<Scale, uint8_t> {
        dot = false;
        if (row == column) return {Scale::count, kDiagonalStep};
        if (row > column)
            return {Scale::count, s.lower[pairIndex(static_cast<std::size_t>(column), static_cast<std::size_t>(row))]};
        uint8_t v = s.upper[pairIndex(static_cast<std::size_t>(row), static_cast<std::size_t>(column))];
        dot = (v & cell::kDot) != 0;
        // The marks share the byte with the step and must be masked off before it is used as a
        // colour step.
        return {upperScale, static_cast<uint8_t>(v & cell::kStepMask)};
    };
    if (l.raster) {
        // One palette for both triangles: the counts' steps as they are, the upper scale's from 8.
        const int c = l.rasterPixels, w = n * c;
        std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(w));
        // The 16 entries are shared out: 0 to 7 for counts, 8 to 12 for the first five upper
        // steps, 13 for the diagonal, 14 for a sixth upper step and 15 for no test. Slot 13 is
        // taken, which is why the sixth step cannot follow the fifth.
        std::vector<uint32_t> palette(16, 0xffffff);
        const std::vector<uint32_t>& counts = scaleColours(Scale::count);
        const std::vector<uint32_t>& upper = scaleColours(upperScale);
        std::copy(counts.begin(), counts.end(), palette.begin());
        for (std::size_t k = 0; k < upper.size() && k < 5; ++k) palette[8 + k] = upper[k];
        palette[kDiagonalStep] = kDiagonalRgb;
        palette[14] = upper.size() > 5 ? upper[5] : 0xffffff;
        palette[kNoTestStep] = kNoTestRgb;
        for (int row = 0; row < n; ++row)
            for (int column = 0; column < n; ++column) {
                bool dot;
                auto [scale, step] = stepAt(row, column, dot);
                uint8_t index = step;
                // Upper step 3 becomes 11 and step 5 becomes 14. Counts, the diagonal and pairs
                // without a test already have their palette number.
                if (scale != Scale::count && step != kNoTestStep)
                    index = step < 5 ? static_cast<uint8_t>(8 + step) : 14;
                // Each locus pair fills a block of c by c pixels.
                for (int t = 0; t < c; ++t)
                    std::fill_n(pixels.data() + static_cast<std::size_t>((row * c + t) * w + column * c), c, index);
            }
        // No entry is transparent, since the two triangles and the diagonal fill the whole square.
        std::string png = encodePalettePng(w, w, pixels, palette, -1);
        // The image is stretched to the planned side whatever its pixel count; the rendering hint
        // asks viewers for speed rather than smoothing.
        svg << "<image x=\"" << x0 << "\" y=\"" << y0 << "\" width=\"" << l.side << "\" height=\"" << l.side
            << "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" xlink:href=\"data:image/png;base64,";
        appendBase64(svg.raw(), png);
        svg << "\"/>\n";
        // With mapped loci the axes show chromosome blocks, on the left and below; otherwise plain
        // ticks. Positions and lengths along the axis are passed in tenths of a unit, while the
        // last argument is in whole units.
        if (s.order.mapped) {
            writeChromosomeAxis(svg, s.order.blocks, 0, n, y0 * 10L, l.side * 10L, true, x0 - 8);
            writeChromosomeAxis(svg, s.order.blocks, 0, n, x0 * 10L, l.side * 10L, false, y0 + l.side + 8);
        } else {
            writeTicks(svg, x0, y0, n, n, 0, static_cast<double>(l.side) / n, kTickLoci, true, true);
        }
    } else {
        // On hover the loci give their places.
        std::vector<std::string> names, titleNames;
        locusNames(s.loci, s.places, s.order.mapped, names, titleNames);
        const int cs = l.cell;
        svg << "<g>\n";
        for (int row = 0; row < n; ++row)
            for (int column = 0; column < n; ++column) {
                bool dot;
                auto [scale, step] = stepAt(row, column, dot);
                svg << "<rect x=\"" << x0 + column * cs << "\" y=\"" << y0 + row * cs << "\" width=\"" << cs
                    << "\" height=\"" << cs << "\" fill=\"" << stepFill(scale, step) << "\"><title>";
                if (row == column) {
                    svg << titleNames[static_cast<std::size_t>(row)];
                } else {
                    std::size_t i = static_cast<std::size_t>(std::min(row, column)),
                                j = static_cast<std::size_t>(std::max(row, column));
                    // Both cells of a pair show the same text, which runs from its recorded start
                    // to the next line end. The smaller index comes first here too, so the names
                    // keep their order on either side of the diagonal.
                    std::size_t at = pairIndex(i, j);
                    std::size_t from = s.titleAt[at], to = s.titles.find('\n', from);
                    svg << titleNames[i] << " \xC3\x97 " << titleNames[j] << ": "
                        << std::string_view(s.titles).substr(from, to - from);
                }
                svg << "</title></rect>\n";
            }
        svg << "</g>\n";
        // White lines over the cells separate them. They ignore the pointer, so hovering still
        // reaches the rectangles and their titles.
        svg << "<path fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" << (cs >= 20 ? 2 : 1)
            << "\" pointer-events=\"none\" d=\"";
        for (int t = 1; t < n; ++t)
            svg << "M" << x0 << " " << y0 + t * cs << "h" << l.side << "M" << x0 + t * cs << " " << y0 << "v" << l.side;
        svg << "\"/>\n<g pointer-events=\"none\">\n";
        // Only the upper triangle carries dots. They come after the white lines so that these do
        // not cross them.
        for (int row = 0; row < n; ++row)
            for (int column = row + 1; column < n; ++column) {
                bool dot;
                stepAt(row, column, dot);
                if (dot) writeMark(svg, x0 + column * cs, y0 + row * cs, cs, true, false);
            }
        svg << "</g>\n<g font-size=\"" << kMinFont << "\" text-anchor=\"end\">\n";
        // With every = 2, loci 0, 2, 4 and so on are named. The shift by 35 percent of the font
        // size puts the baseline below the middle of the cell, so that the text looks centred.
        for (int row = 0; row < n; ++row)
            if (row % l.every == 0)
                svg << "<text x=\"" << x0 - 6 << "\" y=\"" << y0 + row * cs + cs / 2 + kMinFont * 35 / 100 << "\">"
                    << names[static_cast<std::size_t>(row)] << "</text>\n";
        svg << "</g>\n<g font-size=\"" << kMinFont << "\""
            << (l.rotate ? " text-anchor=\"end\"" : " text-anchor=\"middle\"") << ">\n";
        for (int column = 0; column < n; ++column) {
            if (column % l.every != 0) continue;
            int xc = x0 + column * cs + cs / 2;
            // Turned names end just below the grid and read upwards; level ones are centred under
            // their column. Both must agree with the text-anchor set on the group above.
            if (l.rotate)
                svg << "<text transform=\"translate(" << xc + kMinFont * 35 / 100 << "," << y0 + l.side + 6
                    << ") rotate(-90)\">" << names[static_cast<std::size_t>(column)] << "</text>\n";
            else
                svg << "<text x=\"" << xc << "\" y=\"" << y0 + l.side + 4 + kMinFont << "\">"
                    << names[static_cast<std::size_t>(column)] << "</text>\n";
        }
        svg << "</g>\n";
        if (s.order.mapped) {
            // The planned margins hold names and chromosomes together. Taking off the chromosome
            // part leaves the width of the names, so the chromosome axes sit outside them.
            const int namesLeft = l.left - l.chromosomeLeft, namesBottom = l.bottom - l.chromosomeBottom;
            writeChromosomeAxis(svg, s.order.blocks, 0, n, y0 * 10L, l.side * 10L, true, x0 - namesLeft - 4);
            writeChromosomeAxis(svg, s.order.blocks, 0, n, x0 * 10L, l.side * 10L, false, y0 + l.side + namesBottom);
        }
    }
    // Chromosome borders and the frame are drawn last, over either form of the grid.
    if (s.order.mapped) writeChromosomeLines(svg, s.order.blocks, x0, y0, l.side * 10L, n, false);
    svg << "<rect x=\"" << x0 << "\" y=\"" << y0 << "\" width=\"" << l.side << "\" height=\"" << l.side
        << "\" fill=\"none\" stroke=\"" << hexColour(kOutlineRgb)
        << "\" stroke-width=\"2\" pointer-events=\"none\"/>\n";
    svg.end();
}
