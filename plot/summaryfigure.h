// The summary figure of a summary table as one SVG sized for print: one locus x locus matrix,
// below the diagonal the number of populations in LD, above it the combined p-value (a dot where
// its q is at most alpha) or, with --value within, the share of the disequilibrium within
// populations.  Up to kMaxVectorLoci loci every cell is a rectangle with the row's values on
// hover and cells of at least 1 mm (a page that cannot give them is refused); beyond, the cells
// are one embedded PNG with ticks every 50 loci.  Where the table places its loci, they are drawn
// by chromosome and position, the chromosomes named along the axes (beyond 100 loci in place of
// the ticks) and parted by black lines across the matrix.  The same table and options give the
// same bytes.
#pragma once

#include <string>

#include "plot/summarytable.h"
#include "plot/svgtext.h"
#include "textio/textfile.h"

struct SummaryPlan {
    int width = 0, height = 0;
    int n = 0;
    bool raster = false;
    int cell = 0, side = 0, rasterPixels = 1;
    int every = 1;
    bool rotate = false;
    int left = 0, bottom = 0, gridTop = 0;
    int chromosomeLeft = 0, chromosomeBottom = 0;  // of left and bottom, the chromosomes' names
    std::string top;                               // markup of the title and the legend
    std::string title;
};

SummaryPlan planSummaryFigure(const SummaryPicture& picture, const PrintSize& size);
void writeSummaryFigure(const SummaryPicture& picture, const SummaryPlan& plan, TextFile& out);
