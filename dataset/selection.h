// Choosing populations and loci of a data set with the lists of --pops and --loci.
//
// A list holds items separated by commas.  An item of digits is a 1-based position, two such
// joined by a hyphen ("1-20") a range of positions; any other item is a name, matched exactly
// (blanks around an item are not part of it).  The data set keeps the chosen ones in file order.
#pragma once

#include <string>
#include <vector>

#include "dataset/dataset.h"

// The 0-based positions, in ascending order, chosen by `list` among `names`; `what` is
// "population" or "locus" for messages.  A malformed list is a usage error (exit status 64), an
// item that matches nothing is refused (exit status 1); both name the item.
std::vector<int> resolveSelection(const std::string& list, const std::vector<std::string>& names, const char* what);

// The data set restricted to the given populations and loci (0-based, ascending).
DataSet selectFromDataSet(const DataSet& data, const std::vector<int>& pops, const std::vector<int>& loci);

// Applies --pops and --loci (empty: all) to a data set; names are compared without the blanks
// that pad them in the program's own format.
DataSet applySelection(DataSet data, const std::string& popList, const std::string& locusList);
