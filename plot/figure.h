// Parts shared by the pictures of `ldsub plot`: the title and legend keys laid out in print
// units, the strips of locus names, the marks of a cell, raster images of cells, and the
// chromosomes of loci drawn by their places (their names along the axes, lines between them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot/locusorder.h"
#include "plot/scales.h"
#include "plot/svgtext.h"

constexpr int kMargin = 40;  // around the picture
constexpr int kTitleFont = 32;
constexpr int kLegendFont = 24;
constexpr int kNoteFont = kMinFont;
constexpr int kLegendLine = 40;  // height of a line of legend keys
constexpr int kSwatch = 28;
constexpr int kMaxCell = 50;      // the largest vector cell (5 mm)
constexpr int kRasterMax = 1500;  // the largest raster image's side

// The fill of a step in a vector cell: its colour, or the hatch of no test.
std::string stepFill(Scale scale, uint8_t step);
// 0xRRGGBB of a step in a raster image (no test as its plain grey).
uint32_t stepRgb(Scale scale, uint8_t step);

// Width of bold text.
int boldWidth(const std::string& markup, int font);

// Title lines from y = kMargin; returns the y below them.
int writeTitle(Svg& svg, const std::string& markup, int width);

struct Key {
    std::string fill;  // a swatch's fill; empty for a mark ("ring" or "dot" in `mark`)
    std::string mark;
    std::string label;  // markup
};
// A heading in bold and its keys, flowing in `flow`.
void writeKeys(Svg& svg, Flow& flow, const std::string& heading, const std::vector<Key>& keys);
// Notes under the keys, wrapped at `width`, from y; returns the y below them.
int writeNotes(Svg& svg, const std::vector<std::string>& notes, int y, int width);

// Every k-th of the loci named so that names `font` high do not overlap at `cell`.
int labelEvery(int cell, int font);

// A ring (p <= alpha) or dot (q <= alpha) in the cell at x, y.
void writeMark(Svg& svg, int x, int y, int cell, bool dot, bool white);

// The cells of a grid as one PNG: `step(i, j)` gives the step of row j, column i (0..side-1) or
// kTransparentStep; drawn at x, y as a square of `side` units.
constexpr uint8_t kTransparentStep = 14;
void writeRasterImage(Svg& svg, Scale scale, const std::vector<uint8_t>& pixels, int pixelSide, int x, int y, int side);

// Loci between two ticks of a raster grid.
constexpr int kTickLoci = 50;

// Ticks and their numbers every `tick` loci along the left (rows 1..rows) and the bottom
// (columns 0..columns-1) of a raster grid; `offset` is the locus of the first row.
void writeTicks(Svg& svg, int x0, int y0, int rows, int columns, int rowOffset, double cell, int tick, bool left,
                bool bottom);

// The width a strip of chromosome names at the left takes (bracket, gap and the widest name).
int chromosomeStripWidth(const std::vector<ChromosomeBlock>& blocks);
constexpr int kChromosomeStripHeight = kMinFont + 14;  // the strip under a grid

// The chromosomes along one axis of a grid whose drawn loci from..to-1 take `span` from `start`
// (both in tenths of a unit): beside each chromosome's loci a bracket at `edge`
// (x for the left axis, y for the bottom one), and its name where it has room apart from the names
// before it (a chromosome of one locus among many is named on hover only).
void writeChromosomeAxis(Svg& svg, const std::vector<ChromosomeBlock>& blocks, int from, int to, long start, long span,
                         bool left, int edge);

// Lines between the chromosomes of a grid of n loci at x0, y0, `side` tenths of a unit wide: across
// the lower triangle (rows of loci 1..n-1, columns of loci 0..n-2) or across the whole matrix.
void writeChromosomeLines(Svg& svg, const std::vector<ChromosomeBlock>& blocks, int x0, int y0, long side, int n,
                          bool triangle);

// The loci's names for markup (`names`) and for the hover titles (`titles`): with `withPlaces`,
// each name followed by its place, "(chromosome:position)" or "(unmapped)"; otherwise the names.
void locusNames(const std::vector<std::string>& loci, const std::vector<LocusPlace>& places, bool withPlaces,
                std::vector<std::string>& names, std::vector<std::string>& titles);

// The note of the legend that says how the loci are ordered; `raster`: chromosome names stand in
// for locus names.
std::string chromosomeNote(const LocusOrder& order, bool raster);

// The notes of the legend on how a grid's loci are drawn: as one image beyond kMaxVectorLoci loci
// (`manyLoci` opens that note: "Panels of more than", "More than"), with every k-th locus named
// where `thinned`, the hover text (`hover` ends the note: "its pair and values"), and the order of
// the loci where the table places them.
void addGridNotes(std::vector<std::string>& notes, const char* manyLoci, bool titles, bool thinned, const char* hover,
                  const LocusOrder& order);

// The room a grid of `n` loci takes for its axes, at the left and at the bottom: the locus names
// (upright at the bottom: the most they can take), or a raster's tick numbers, and with a map the
// strips of chromosome names beside them (in place of the names and ticks of a raster).
struct AxisRoom {
    int left = 0, bottom = 0;
    int chromosomeLeft = 0, chromosomeBottom = 0;  // the strips' share of left and bottom
    int widest = 0;                                // the widest locus name (vector grids)
};
AxisRoom axisRoom(const std::vector<std::string>& loci, const LocusOrder& order, bool raster, int n);
