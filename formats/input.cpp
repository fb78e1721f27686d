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

// The own format's reader takes its items as tokens between blanks, and a blank is any byte
// 0..32.  True when the first token of `text` is an integer; `rest` is what follows it.
bool leadingInteger(std::string_view text, int64_t& value, std::string_view* rest = nullptr) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t a = 0;
    while (a < text.size() && blank(text[a])) ++a;
    std::size_t b = a;
    while (b < text.size() && !blank(text[b])) ++b;
    if (rest != nullptr) *rest = text.substr(b);
    return b > a && integerWord(text.substr(a, b - a), value);
}

// What line 1 holds, as the formats read it.
struct FirstLine {
    bool ownCounts = false;  // it begins with two integers, the own format's counts
    int64_t pops = 0, loci = 0;
    int words = 0;             // blank-separated words
    bool onlyIntegers = true;  // every word is an integer
    bool fstatCounts = false;  // four integers of 0 or more
};

FirstLine readFirstLine(std::string_view line) {
    FirstLine first;
    std::string_view rest;
    first.ownCounts = leadingInteger(line, first.pops, &rest) && leadingInteger(rest, first.loci);
    LineWords words(line);
    std::string_view word;
    bool nonNegative = true;
    while (words.next(word)) {
        int64_t v = 0;
        if (!integerWord(word, v)) first.onlyIntegers = false;
        if (v < 0) nonNegative = false;
        ++first.words;
    }
    first.fstatCounts = first.words == 4 && first.onlyIntegers && nonNegative;
    return first;
}

// True when the lines after line 1 hold the header that `pops` populations and `loci` loci
// declare, as the own format's reader takes it: per population a name line (anything) and a line
// that begins with the sample size; per locus a line with the name in columns 1 to 5 and then the
// number of alleles.  What follows an item on its line is passed over, as the reader does.
bool ownHeaderFollows(TextLines& lines, int64_t pops, int64_t loci) {
    if (pops < 0 || loci < 0) return false;
    std::string_view line;
    int64_t v;
    for (int64_t p = 0; p < pops; ++p)
        if (!lines.next(line) || !lines.next(line) || !leadingInteger(line, v)) return false;
    for (int64_t l = 0; l < loci; ++l)
        if (!lines.next(line) || line.size() <= 5 || !leadingInteger(line.substr(5), v)) return false;
    return true;
}

// For a file told to be a Genepop file by content and refused as one: what else line 1 suggests
// it may be, added to the refusal.  Empty when line 1 looks like nothing else.
std::string genepopRefusalHint(const unsigned char* bytes, std::size_t size) {
    TextLines lines(bytes, size);
    std::string_view line;
    if (!lines.next(line)) return {};
    const FirstLine first = readFirstLine(line);
    std::string own, fstat;
    if (first.ownCounts)
        own =
            "if this is a file in the program's own format, its header does not fit the counts on line 1; read it "
            "with --from ldsub to see where";
    if (first.onlyIntegers && (first.words == 3 || first.words >= 5))
        fstat = std::string(own.empty() ? "if this is" : "if it is") + " an FSTAT file, its line 1 holds " +
                std::to_string(first.words) +
                " numbers where FSTAT has four (np nl nu ndig); read it with --from "
                "fstat to see where";
    if (own.empty() && fstat.empty()) return {};
    return "(" + own + (own.empty() || fstat.empty() ? "" : "; ") + fstat + ")";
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
    std::string_view line;
    if (!lines.next(line)) return InputFormat::genepop;
    const FirstLine first = readFirstLine(line);
    if (first.ownCounts && ownHeaderFollows(lines, first.pops, first.loci)) return InputFormat::ldsub;
    if (first.fstatCounts) return InputFormat::fstat;
    return InputFormat::genepop;
}

DataSet readInputBytes(std::vector<unsigned char> bytes, const std::string& name, InputFormat format,
                       InputSummary* summary) {
    InputSummary local;
    InputSummary& s = summary != nullptr ? *summary : local;
    s = InputSummary();
    // A byte order mark, as some editors write at the start of a UTF-8 file, is not text.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes.erase(bytes.begin(), bytes.begin() + 3);
    const bool told = format == InputFormat::automatic;
    if (told) format = detectFormat(bytes.data(), bytes.size());
    s.format = format;
    switch (format) {
    case InputFormat::genepop:
        return readGenepop(bytes.data(), bytes.size(), name, s,
                           told ? genepopRefusalHint(bytes.data(), bytes.size()) : "");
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
    std::vector<unsigned char> bytes = readTextInputBytes(f);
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
                 " no individuals and " + (summary.emptyPopulations == 1 ? "is" : "are") +
                 " left out: " + summary.emptyPopulationList + (summary.emptyPopulations > 5 ? ", ..." : "") + "\n";
    return notes;
}
