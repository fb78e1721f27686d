// The Ohta variance components report: a heading, then one row per locus pair.
#pragma once

#include <string_view>

#include "stats/ohta.h"
#include "textio/textbuffer.h"

void writeOhtaHeading(TextBuffer& out);
void writeOhtaRow(TextBuffer& out, std::string_view nameA, std::string_view nameB, const OhtaComponents& c);
