// The reader interface and the table of input formats: every input format is one row, with the
// word of --from, its name in words, how it is told by content, and its reader.
//
// Adding a format is one file that defines its row (a `FormatReader`) and one line in the table
// (formats/readers.cpp).  The rows are tried in table order when the format is told by content;
// the last row (Genepop) takes whatever no other row claims.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "formats/inputoptions.h"

// What a reader is handed: the file's bytes (a byte order mark already removed), its name for
// messages, the options of the command line, and a text that ends every refusal (empty, or a
// hint in brackets saying what else the file may be).
struct ReaderInput {
    const unsigned char* bytes;
    std::size_t size;
    const std::string& name;
    const ReadOptions& options;
    const std::string& refusalHint;
    bool toldByContent;  // the format was not given with --from
};

struct FormatReader {
    const char* key;   // the word of --from
    const char* name;  // in words, for summaries ("Genepop", "VCF")
    // True when the bytes look like this format.  `certain`: the format has a signature (a magic
    // number, a header keyword), so that a file given with --from another format is told apart.
    bool (*detect)(const unsigned char* bytes, std::size_t size);
    bool certain;
    DataSet (*read)(const ReaderInput& input, InputSummary& summary);
    // The format has no populations: a --popmap is needed.
    bool needsPopulationMap;
};

// The rows, in the order they are tried.
const std::vector<const FormatReader*>& formatReaders();
// The row of --from `key`; null when there is none.
const FormatReader* findFormatReader(std::string_view key);
