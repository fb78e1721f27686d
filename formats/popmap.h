// Population maps (--popmap FILE): which population each sample (individual) belongs to, as the
// maps of PLINK's --within or Stacks' popmap give it.
//
// A map is a text of lines `sample<TAB>population`; a first line `sample<TAB>population` is a
// header.  Populations come in the order of their first line.  Refused, naming the map and the
// line: a line without a tab or with more than two fields, an empty sample or population name, a
// sample named twice.
//
// Regrouping a data set by a map keeps, population by population, the individuals the map names,
// in the order of the data; individuals the map does not name are left out and counted in the
// summary.  Refused: a data set without individual names (the own format, FSTAT), one whose
// names repeat (naming the first repeat), a map sample not in the data (naming the map's line).
#pragma once

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "formats/inputoptions.h"

struct PopulationMap {
    std::string file;
    std::vector<std::string> samples;
    std::vector<int32_t> populationOf;  // per sample: index into populations
    std::vector<long> lines;            // per sample: its line in the map
    std::vector<std::string> populations;
};

PopulationMap readPopulationMap(const std::string& file, const std::vector<unsigned char>& bytes);

// `data` regrouped by `map`; `dataName` names the data file in messages.
DataSet regroupByMap(DataSet data, const std::string& dataName, const PopulationMap& map, InputSummary& summary);
