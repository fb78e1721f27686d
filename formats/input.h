// The input files of the command-line modes: the program's own format, Genepop and FSTAT, each
// read into the same data set.
//
// The file is read into memory once and its format told by content unless it is given: the
// program's own format has a first line that begins with two integers and a header of the
// layout they declare; FSTAT has a first line of four integers; any other file is a Genepop
// file.  A file told to be a Genepop file whose line 1 looks like the start of one of the other
// two is refused, if Genepop refuses it, with a hint to read it with --from ldsub or --from
// fstat, so that a broken header can be found.  The own format is read without the interactive
// program's limits.
//
// A file that cannot be opened or read ends the run with the text layer's run-time error (2, 3,
// 5, ...); a malformed file is refused (exit status 1) with a message naming the file, the line
// and what to fix, before any output exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/dataset.h"

enum class InputFormat { automatic, ldsub, genepop, fstat };

// "auto", "ldsub", "genepop", "fstat": the words of --from.
const char* formatKey(InputFormat format);
// The format in words: "the program's own format", "Genepop", "FSTAT".
const char* formatName(InputFormat format);

struct InputSummary {
    InputFormat format = InputFormat::automatic;  // the format the file was read as
    // Genotypes with one allele missing (Genepop `0100`, FSTAT `102` with one digit group 0):
    // stored as missing genotypes, and counted here with the first line holding one.
    int64_t halfMissing = 0;
    long firstHalfMissingLine = 0;
    // FSTAT population numbers (1..np) without individuals: left out of the data set.
    int64_t emptyPopulations = 0;
    std::string emptyPopulationList;  // the first few of them, e.g. "3, 7"
};

// The format of a file's bytes, told by content.
InputFormat detectFormat(const unsigned char* bytes, std::size_t size);

// Reads the file at `path` in `format` (automatic: told by content).  `summary` may be null.
DataSet readInputFile(const std::string& path, InputFormat format, InputSummary* summary);
// The same for bytes already in memory; `name` names them in messages.
DataSet readInputBytes(std::vector<unsigned char> bytes, const std::string& name, InputFormat format,
                       InputSummary* summary);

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
