// The LD heat map of a pairs table as one self-contained SVG sized for print: a title, one
// legend, and a grid of panels, each the lower triangle of the locus x locus grid of one
// population (then pooled, then combined).
//
// The picture is PrintSize::widthMm wide and at most PrintSize::heightMm high.  The grid takes as many
// columns as make the largest cells (or the columns asked for); locus names run along the left
// of the grid and under the lowest panel of each column, every k-th where the cells are smaller
// than the text.  Every text is at least 6 pt.  Panels of at most kMaxVectorLoci loci draw one
// rectangle per pair with its values as a <title> (shown on hover) and the marks, with cells of
// at least 1 mm: a grid that cannot give them is refused (status 1) before anything is written,
// with how many panels fit and which --pops draw them in parts.  Larger panels draw their cells
// as one embedded PNG with ticks every 50 loci.  The cells' colours and the marks follow the
// picture's value and marks (plot/scales.h).  Where the table places its loci, they are drawn by
// chromosome and position: the chromosomes' names run beside the locus names (beyond
// kMaxVectorLoci loci, in place of the ticks), and a black line parts the chromosomes in every
// panel, so that loci linked on a chromosome make a block along the diagonal.  Every number in
// the file is an integer or a fixed decimal, and nothing depends on the time or the machine:
// the same picture gives the same bytes.
#pragma once

#include <string>

#include "plot/figure.h"
#include "plot/pairstable.h"
#include "plot/svgtext.h"
#include "textio/textfile.h"

// The smallest cell of a vector panel, in layout units (1 mm).
constexpr int kMinCell = kUnitsPerMm;

// Where everything goes, in layout units (tenths of a millimetre).
struct HeatMapPlan {
    int width = 0, height = 0;
    int n = 0, m = 0;  // loci, cells per side
    bool raster = false;
    int columns = 0, rows = 0;
    int cell = 0;          // a vector cell's side
    int side = 0;          // a panel's side: m cells, or a raster image
    int slot = 0;          // a column's width: the panel and the gap, or its widest header
    int rasterPixels = 0;  // pixels per cell of a raster image
    int labelFont = kMinFont;
    int every = 1;                                 // every k-th locus named
    bool rotate = false;                           // names under the panels turned upright
    int left = 0, bottom = 0;                      // the strips of names at the left and under the panels
    int chromosomeLeft = 0, chromosomeBottom = 0;  // of them, the chromosomes' names beside the loci's
    int gridTop = 0;
    int nameWidth = 0;    // the most a panel's name may take; longer ones are cut short
    std::string heading;  // markup: what the colour shows, "p_perm"
    std::string top;      // markup of the title and the legend
};

// The layout of the picture at `size`; a vector grid whose cells would be under 1 mm (or a raster
// grid under 4 mm a panel) is refused as the header comment says.
HeatMapPlan planHeatMap(const PairsPicture& picture, const PrintSize& size);
void writeHeatMap(const PairsPicture& picture, const HeatMapPlan& plan, TextFile& out);
