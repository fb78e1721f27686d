// The input files of the command-line modes, each read into the same data set: the program's own
// format, Genepop, FSTAT, VCF/BCF, STRUCTURE and Arlequin (the formats are the rows of
// formats/reader.h).
//
// The file is read into memory once and its format told by content unless it is given: VCF (a
// `##fileformat=VCF` line, or BCF's magic, plain or bgzipped), Arlequin (a `[Profile]` section),
// the program's own format (a first line that begins with two integers and a header of the layout
// they declare), FSTAT (a first line of four integers), STRUCTURE (rows of a label, a population
// number and allele numbers, with -9 for missing), and any other file is a Genepop file.  A file
// told to be a Genepop file whose line 1 looks like the start of the own format or FSTAT is
// refused, if Genepop refuses it, with a hint to read it with --from ldsub or --from fstat; a file
// given with --from whose content has the signature of another format is refused, saying what it
// looks like.  The own format is read without the interactive program's limits.
//
// After the reader, a population map (--popmap) regroups the individuals by name, and a locus map
// (--locus-map) gives the loci a chromosome and a position.
//
// A file that cannot be opened or read ends the run with the text layer's run-time error (2, 3,
// 5, ...); a malformed file is refused (exit status 1) with a message naming the file, the line
// and what to fix, before any output exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "formats/inputoptions.h"

// "auto", "ldsub", "genepop", ...: the words of --from.
const char* formatKey(InputFormat format);
// The format in words: "the program's own format", "Genepop", "FSTAT", ...
const char* formatName(InputFormat format);
// The format of a word of --from (one of formatKeys()).
InputFormat inputFormatOf(std::string_view key);
// Every word --from takes, "auto" first.
std::vector<std::string> formatKeys();

// The format of a file's bytes, told by content.
InputFormat detectFormat(const unsigned char* bytes, std::size_t size);

// The bytes of the file at `path`, read whole (an empty path, or a file that cannot be opened or
// read, is the text layer's run-time error).
std::vector<unsigned char> readWholeFile(const std::string& path);
// Reads the file at `path` in `format` (automatic: told by content).  `summary` may be null.
DataSet readInputFile(const std::string& path, InputFormat format, InputSummary* summary,
                      const ReadOptions& options = {});
// The same for bytes already in memory; `name` names them in messages.
DataSet readInputBytes(const std::vector<unsigned char>& bytes, const std::string& name, InputFormat format,
                       InputSummary* summary, const ReadOptions& options = {});

// What a summary of a data set says about it.
struct DataSetCounts {
    int64_t individuals = 0;
    int64_t alleles = 0;           // the allele counts k of the loci, added up
    int64_t missingGenotypes = 0;  // over every stored individual and locus
    int64_t genotypes = 0;         // stored individuals x loci
};
DataSetCounts countDataSet(const DataSet& data);

// The notes a reader leaves for standard error (half-missing genotypes, FSTAT populations left
// out), one line each and each line starting with `prefix`; empty when there is nothing to say.
std::string inputNotes(const std::string& prefix, const std::string& path, const InputSummary& summary);
