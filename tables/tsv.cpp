#include "tables/tsv.h"

#include "textio/trim.h"

std::string_view tableName(std::string_view name) { return trimEnds(name); }
