#include "formats/input.h"

#include <climits>
#include <utility>

#include "formats/fstat.h"
#include "formats/genepop.h"
#include "formats/ownformat.h"
#include "formats/textlines.h"
#include "textio/runerror.h"
#include "textio/textfile.h"

namespace {

// An integer as the own format's reader takes it: an optional sign and digits.
bool integerWord(std::string_view word, int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        i = 1;
    }
    uint64_t v;
    if (!parseDigits(word.substr(i), v) || v > 2147483648ULL) return false;
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return value >= INT32_MIN && value <= INT32_MAX;
}

// True when `text` is exactly one integer between blanks.
bool singleInteger(std::string_view text) {
    LineWords words(text);
    std::string_view word;
    int64_t v;
    if (!words.next(word) || !integerWord(word, v)) return false;
    return !words.next(word);
}

// The header lines that `pops` populations and `loci` loci declare, as the own format lays them
// out: a name line and a sample-size line per population, a line per locus with the name in
// columns 1 to 5 and then the number of alleles.
bool ownHeaderFollows(TextLines& lines, int64_t pops, int64_t loci) {
    if (pops < 0 || loci < 0) return false;
    std::string_view line;
    for (int64_t p = 0; p < pops; ++p)
        if (!lines.next(line) || !lines.next(line) || !singleInteger(line)) return false;
    for (int64_t l = 0; l < loci; ++l)
        if (!lines.next(line) || line.size() <= 5 || !singleInteger(line.substr(5))) return false;
    return true;
}

}  // namespace

const char* formatKey(InputFormat format) {
    switch (format) {
    case InputFormat::ldsub: return "ldsub";
    case InputFormat::genepop: return "genepop";
    case InputFormat::fstat: return "fstat";
    case InputFormat::automatic: break;
    }
    return "auto";
}

const char* formatName(InputFormat format) {
    switch (format) {
    case InputFormat::ldsub: return "the program's own format";
    case InputFormat::genepop: return "Genepop";
    case InputFormat::fstat: return "FSTAT";
    case InputFormat::automatic: break;
    }
    return "told by content";
}

InputFormat detectFormat(const unsigned char* bytes, std::size_t size) {
    TextLines lines(bytes, size);
    std::string_view first;
    if (!lines.next(first)) return InputFormat::genepop;
    LineWords words(first);
    std::string_view word;
    int64_t values[4] = {0, 0, 0, 0};
    int integers = 0, count = 0;
    bool leadingIntegers = true;
    while (words.next(word)) {
        int64_t v = 0;
        bool isInteger = integerWord(word, v);
        if (count < 4) values[count] = v;
        if (!isInteger) leadingIntegers = false;
        if (leadingIntegers) ++integers;
        ++count;
    }
    if (integers >= 2) {
        if (count == 2) return InputFormat::ldsub;
        if (ownHeaderFollows(lines, values[0], values[1])) return InputFormat::ldsub;
    }
    if (count == 4 && integers == 4 && values[0] >= 0 && values[1] >= 0 && values[2] >= 0 && values[3] >= 0)
        return InputFormat::fstat;
    return InputFormat::genepop;
}

DataSet readInputBytes(std::vector<unsigned char> bytes, const std::string& name, InputFormat format,
                       InputSummary* summary) {
    InputSummary local;
    InputSummary& s = summary != nullptr ? *summary : local;
    s = InputSummary();
    // A byte order mark, as some editors write at the start of a UTF-8 file, is not text.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes.erase(bytes.begin(), bytes.begin() + 3);
    if (format == InputFormat::automatic) format = detectFormat(bytes.data(), bytes.size());
    s.format = format;
    switch (format) {
    case InputFormat::genepop: return readGenepop(bytes.data(), bytes.size(), name, s);
    case InputFormat::fstat: return readFstat(bytes.data(), bytes.size(), name, s);
    case InputFormat::ldsub:
    case InputFormat::automatic: break;
    }
    TextFile f;
    openReadInMemory(f, name, std::move(bytes));
    ioCheck();
    DataSet data = readOwnFormat(f, kUnlimited);
    closeFile(f);
    ioCheck();
    return data;
}

DataSet readInputFile(const std::string& path, InputFormat format, InputSummary* summary) {
    if (path.empty()) runtimeError(RunError::fileNotFound, "no input file name was given");
    TextFile f;
    bindFile(f, path);
    openRead(f);
    ioCheck();
    std::vector<unsigned char> bytes = readRemainingBytes(f);
    ioCheck();
    closeFile(f);
    ioCheck();
    return readInputBytes(std::move(bytes), path, format, summary);
}

DataSetCounts countDataSet(const DataSet& data) {
    DataSetCounts c;
    c.individuals = data.individualCount;
    for (const Locus& l : data.loci) c.alleles += l.alleleCount;
    for (const Genotype& g : data.genotypes)
        if (!g.typed()) ++c.missingGenotypes;
    c.genotypes = static_cast<int64_t>(data.genotypes.size());
    return c;
}

std::string inputNotes(const std::string& prefix, const std::string& path, const InputSummary& summary) {
    std::string notes;
    if (summary.halfMissing > 0)
        notes += prefix + path + ": " + std::to_string(summary.halfMissing) +
                 (summary.halfMissing == 1 ? " genotype" : " genotypes") +
                 " with one allele missing (the first on line " + std::to_string(summary.firstHalfMissingLine) +
                 (summary.halfMissing == 1 ? ") is" : ") are") + " counted as missing\n";
    if (summary.emptyPopulations > 0)
        notes += prefix + path + ": " + std::to_string(summary.emptyPopulations) +
                 (summary.emptyPopulations == 1 ? " population number has" : " population numbers have") +
                 " no individuals and " + (summary.emptyPopulations == 1 ? "is" : "are") + " left out: " +
                 summary.emptyPopulationList + (summary.emptyPopulations > 5 ? ", ..." : "") + "\n";
    return notes;
}
