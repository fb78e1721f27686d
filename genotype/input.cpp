#include "genotype/input.h"

#include <string>

namespace {

// The header is read item by item, but every pair pass skips it by counting lines, so each item
// must stand on the line the layout gives it.  A header item that breaks the layout, or lies
// beyond the data model, ends the run before anything is stored or any output file exists.

[[noreturn]] void refuseHeader(const TextFile& f, long line, const std::string& what) {
    refuseRun(displayName(f) + ": line " + std::to_string(line) + ": " + what);
}

// Passes over blanks and line ends exactly as the integer read does, and tells whether a token
// follows; f.line is then the line of that token.
bool skipToToken(TextFile& f) {
    for (;;) {
        bool blankRest = lineRestIsBlank(f);
        ioCheck();
        if (!blankRest) return true;
        bool ended = atEnd(f);
        ioCheck();
        if (ended) return false;
        skipLine(f);
        ioCheck();
    }
}

// Reads one header integer that must stand on `expectedLine`.  A file that ends before it gives 0.
// `layout` says how the line should look.
int32_t readHeaderInt(TextFile& f, long expectedLine, const std::string& item,
                      const std::string& layout = "the header holds one item per line, with no blank or extra lines") {
    if (!skipToToken(f)) return 0;
    if (f.line != expectedLine)
        refuseHeader(f, expectedLine,
                     item + " is missing from this line (the next value stands on line " + std::to_string(f.line) +
                         "); " + layout);
    int32_t v = readInt(f);
    ioCheck();
    return v;
}

void checkInt16(const TextFile& f, long line, const std::string& item, int32_t v) {
    if (v < -32768 || v > 32767)
        refuseHeader(f, line, item + " is " + std::to_string(v) + ", outside -32768..32767");
}

}  // namespace

void readInputHeader(Workspace& ws) {
    TextFile& f = ws.inputFile;

    int32_t pops = readHeaderInt(f, 1, "the number of populations");
    checkInt16(f, 1, "the number of populations", pops);
    if (pops < 0) refuseHeader(f, 1, std::to_string(pops) + " populations; the number cannot be negative");
    if (pops > kMaxPops)
        refuseHeader(f, 1, std::to_string(pops) + " populations; at most " + std::to_string(kMaxPops) + " are supported");
    int32_t loci = readHeaderInt(f, 1, "the number of loci");
    checkInt16(f, 1, "the number of loci", loci);
    if (loci < 0) refuseHeader(f, 1, std::to_string(loci) + " loci; the number cannot be negative");
    if (loci > kMaxLoci)
        refuseHeader(f, 1, std::to_string(loci) + " loci; at most " + std::to_string(kMaxLoci) + " are supported");
    ws.popCount = static_cast<int16_t>(pops);
    ws.locusCount = static_cast<int16_t>(loci);
    skipLine(f);
    ioCheck();

    for (int p = 1; p <= ws.popCount; ++p) {
        ws.popName[p] = readString(f, kPopNameLength);
        ioCheck();
        skipLine(f);
        ioCheck();
        long line = 2L * p + 1;
        std::string item = "the sample size of population " + std::to_string(p);
        int32_t n = readHeaderInt(f, line, item);
        checkInt16(f, line, item, n);
        ws.sampleSize[p] = static_cast<int16_t>(n);
        skipLine(f);
        ioCheck();
    }

    for (int l = 1; l <= ws.locusCount; ++l) {
        long line = 2L * ws.popCount + 1 + l;
        ws.locusName[l] = readString(f, kLocusNameLength);
        ioCheck();
        std::string item = "the number of alleles of locus " + std::to_string(l);
        int32_t n = readHeaderInt(f, line, item,
                                  "a locus line holds the name in columns 1 to 5, then the number of alleles");
        checkInt16(f, line, item, n);
        if (n > kMaxAlleles)
            refuseHeader(f, line, "locus " + std::to_string(l) + " declares " + std::to_string(n) + " alleles; at most " +
                                      std::to_string(kMaxAlleles) + " are supported");
        ws.nAlleles[l] = static_cast<int16_t>(n);
        skipLine(f);
        ioCheck();
    }
}

void skipInputHeader(Workspace& ws) {
    int16_t lines = static_cast<int16_t>(2 * ws.popCount + ws.locusCount + 1);
    for (ws.lineCounter = 1; ws.lineCounter <= lines; ++ws.lineCounter) {
        skipLine(ws.inputFile);
        ioCheck();
    }
}

int16_t readGenotypeValue(TextFile& f) {
    int32_t v = readInt(f);
    ioCheck();
    if (v < -32768 || v > 32767) return 0;
    return static_cast<int16_t>(v);
}

bool inputExhausted(Workspace& ws) {
    bool ended = atEnd(ws.inputFile);
    ioCheck();
    if (!ended) return false;
    for (int l = 1; l <= ws.locusCount; ++l) ws.firstAllele[l] = ws.secondAllele[l] = 0;
    return true;
}
