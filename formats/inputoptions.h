// What the readers of the input formats and the maps share with their caller: the input format
// by the word of --from, the options of the command line that some readers take, and the
// summary a reader leaves of what it read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The words of --from that the program itself names (the others are only in their formats'
// rows of formats/reader.h, which take these too): "auto" tells the format by content.
inline constexpr char kAutomaticKey[] = "auto", kOwnFormatKey[] = "ldsub", kGenepopKey[] = "genepop",
                      kFstatKey[] = "fstat";

// An input format by the word of --from (kAutomaticKey: told by content).
struct InputFormat {
    std::string_view key = kAutomaticKey;
    static const InputFormat automatic, ldsub, genepop, fstat;
    friend bool operator==(const InputFormat& a, const InputFormat& b) { return a.key == b.key; }
};

inline const InputFormat InputFormat::automatic{kAutomaticKey};
inline const InputFormat InputFormat::ldsub{kOwnFormatKey};
inline const InputFormat InputFormat::genepop{kGenepopKey};
inline const InputFormat InputFormat::fstat{kFstatKey};

// The options of the command line that some readers take.
struct ReadOptions {
    std::string populationMap;  // --popmap FILE (empty: none)
    std::string locusMap;       // --locus-map FILE (empty: none)
    bool vcfSequence = false;   // --vcf-alleles sequence: VCF alleles labelled by their sequence, not length
    bool allRecords = false;    // --all-records: VCF records whose FILTER is not PASS are read too
    int structureRows = 0;      // --structure-rows 1|2 (0: told by content)
    int structureColumns = -1;  // --structure-columns N: extra columns before the alleles (-1: told)
};

struct InputSummary {
    InputFormat format = InputFormat::automatic;  // the format the file was read as
    // Genotypes with one allele missing (Genepop `0100`, FSTAT `102` with one digit group 0):
    // stored as missing genotypes, and counted here with the first line holding one.
    int64_t halfMissing = 0;
    long firstHalfMissingLine = 0;
    // FSTAT population numbers (1..np) without individuals: left out of the data set.
    int64_t emptyPopulations = 0;
    std::string emptyPopulationList;  // the first few of them, e.g. "3, 7"
    // Further notes of a reader or a map, one line each, without the prefix and the file name.
    std::vector<std::string> notes;
};
