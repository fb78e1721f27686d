// The LD heat map as one self-contained SVG: a title, one legend, and a grid of panels, each the
// lower triangle of the locus x locus grid of one population (then pooled, then combined).
//
// Panels of at most kMaxVectorLoci loci draw one rectangle per pair with its values as a
// <title> (shown on hover), locus names on the left and bottom, and the marks; larger panels
// draw their cells as one embedded PNG with ticks every 50 loci.  Every number in the file is an
// integer or a fixed decimal, and nothing depends on the time or the machine: the same picture
// gives the same bytes.
#pragma once

#include <string>

#include "plot/pairstable.h"
#include "textio/textfile.h"

// Loci between two ticks of a raster panel.
constexpr int kTickLoci = 50;

// The fill colour ("#rrggbb") of a colour step for the picture's value.
const char* stepColour(PlotValue value, uint8_t step);

void writeHeatMap(const PairsPicture& picture, TextFile& out);
