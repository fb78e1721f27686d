// The names of a data set as text for the tables and pictures of the command-line modes: one
// encoding, UTF-8, for every output.  A name that is not UTF-8 is read as Latin-1.
#pragma once

#include <string>
#include <vector>

#include "dataset/dataset.h"

// Makes every population and locus name of `data` UTF-8; returns the names it changed, as
// "population Mälaren" / "locus ..." items in their new form, for the summary.
std::vector<std::string> namesAsUtf8(DataSet& data);

// The note of the summary for `changed` (empty when nothing changed): `prefix` starts it.
std::string transcodedNote(const std::string& prefix, const std::string& input,
                           const std::vector<std::string>& changed);
