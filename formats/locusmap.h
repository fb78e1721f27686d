// Locus maps (--locus-map FILE): the chromosome and position of each locus, by name.
//
// A map is a text of lines `locus<TAB>chromosome<TAB>position`; a first line
// `locus<TAB>chromosome<TAB>position` is a header.  A position is any decimal number (bases or
// cM).  Refused, naming the map and the line: a line without three fields, an empty name, a
// position that is not a number, a locus named twice, a locus not in the data, a locus whose name
// the data gives to more than one locus.  Loci the map does not name stay unplaced and are
// counted in the summary.  The map replaces the places a VCF gives.
#pragma once

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "formats/inputoptions.h"

struct LocusMap {
    std::string file;
    struct Entry {
        std::string locus, chromosome, position;
        double value;
        long line;
    };
    std::vector<Entry> entries;
};

LocusMap readLocusMap(const std::string& file, const std::vector<unsigned char>& bytes);

// True when `text` is a decimal number as a map writes a position (digits, an optional sign, a
// decimal point, an exponent); `value` is its value.
bool parsePosition(std::string_view text, double& value);

void applyLocusMap(DataSet& data, const LocusMap& map, InputSummary& summary);
