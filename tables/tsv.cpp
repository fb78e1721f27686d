#include "tables/tsv.h"

#include "textio/words.h"

std::string_view tableName(std::string_view name) { return trimEnds(name); }
