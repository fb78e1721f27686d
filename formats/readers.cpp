// The table of input formats, and the rows of the program's own format, FSTAT and Genepop.
#include <climits>
#include <string_view>
#include <vector>

#include "formats/fstat.h"
#include "formats/genepop.h"
#include "formats/ownformat.h"
#include "formats/reader.h"
#include "formats/textlines.h"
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

bool detectOwnFormat(const unsigned char* bytes, std::size_t size) {
    TextLines lines(bytes, size);
    std::string_view line;
    if (!lines.next(line)) return false;
    const FirstLine first = readFirstLine(line);
    return first.ownCounts && ownHeaderFollows(lines, first.pops, first.loci);
}

bool detectFstat(const unsigned char* bytes, std::size_t size) {
    TextLines lines(bytes, size);
    std::string_view line;
    return lines.next(line) && readFirstLine(line).fstatCounts;
}

bool detectGenepop(const unsigned char*, std::size_t) { return true; }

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

DataSet readOwn(const ReaderInput& in, InputSummary&) {
    TextFile f;
    openReadInMemory(f, in.name, std::vector<unsigned char>(in.bytes, in.bytes + in.size));
    DataSet data = readOwnFormat(f, kUnlimited);
    closeFile(f);
    return data;
}

DataSet readGenepopRow(const ReaderInput& in, InputSummary& summary) {
    std::string hint = in.refusalHint;
    if (in.toldByContent && hint.empty()) hint = genepopRefusalHint(in.bytes, in.size);
    return readGenepop(in.bytes, in.size, in.name, summary, hint);
}

DataSet readFstatRow(const ReaderInput& in, InputSummary& summary) {
    return readFstat(in.bytes, in.size, in.name, summary);
}

const FormatReader kOwnFormatReader{kOwnFormatKey, "the program's own format", detectOwnFormat, false, readOwn, false};
const FormatReader kFstatReader{kFstatKey, "FSTAT", detectFstat, false, readFstatRow, false};
const FormatReader kGenepopReader{kGenepopKey, "Genepop", detectGenepop, false, readGenepopRow, false};

}  // namespace

// Rows defined in the files of their formats.
extern const FormatReader kVcfReader;
extern const FormatReader kArlequinReader;
extern const FormatReader kStructureReader;

const std::vector<const FormatReader*>& formatReaders() {
    // Formats with a signature first; Genepop, which takes any text, last.
    static const std::vector<const FormatReader*> table{
        &kVcfReader, &kArlequinReader, &kOwnFormatReader, &kFstatReader, &kStructureReader, &kGenepopReader,
    };
    return table;
}

const FormatReader* findFormatReader(std::string_view key) {
    for (const FormatReader* r : formatReaders())
        if (key == r->key) return r;
    return nullptr;
}
