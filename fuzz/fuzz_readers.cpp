// libFuzzer target: the input readers, in process, on arbitrary file bytes.
//
// The bytes are read by every row of the table of input formats (the program's own format without
// the interactive limits; VCF without its population map; STRUCTURE as told and with each layout
// given), as a population map and as a locus map, and the format is told by content.  A refusal or a run-time error is a
// normal outcome.  A data set that is read must be well formed (codes within 1..k, genotypes
// typed at both positions or at neither, labels in ascending numeric order, populations that
// cover the individuals), and one read from a labelled format must come back unchanged through
// the Genepop writer, the VCF writer and, within the own format's limits, through the own-format
// writer and the interactive program's reader.  A crash, a sanitizer report, a hang or a broken property is a
// finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "formats/convert.h"
#include "formats/input.h"
#include "formats/locusmap.h"
#include "formats/ownformat.h"
#include "formats/popmap.h"
#include "formats/reader.h"
#include "formats/writers.h"
#include "fuzz/entrypoints.h"
#include "textio/runerror.h"
#include "textio/textfile.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_readers: %s\n", what);
    std::abort();
}

void checkWellFormed(const DataSet& d, bool labelled) {
    int32_t covered = 0;
    for (const Population& p : d.populations) {
        if (p.firstIndividual != covered || p.individualCount < 0) finding("populations do not cover the individuals");
        covered += p.individualCount;
    }
    if (covered != d.individualCount) finding("populations do not add up to the individuals");
    if (d.genotypes.size() != static_cast<std::size_t>(d.locusCount()) * static_cast<std::size_t>(d.individualCount))
        finding("genotype table of the wrong size");
    if (!d.individualNames.empty() && d.individualNames.size() != static_cast<std::size_t>(d.individualCount))
        finding("individual names do not match the individuals");
    for (int l = 0; l < d.locusCount(); ++l) {
        const Locus& locus = d.loci[static_cast<std::size_t>(l)];
        if (labelled) {
            if (locus.labels.size() != static_cast<std::size_t>(locus.alleleCount))
                finding("a label per code expected");
            for (int c = 2; c <= locus.alleleCount; ++c)
                if (labelValue(locus, c) <= labelValue(locus, c - 1)) finding("labels out of order");
        }
        for (int32_t i = 0; i < d.individualCount; ++i) {
            const Genotype g = d.column(l)[i];
            if ((g.first == 0) != (g.second == 0)) finding("a genotype typed at one position only");
            if (g.first > locus.alleleCount || g.second > locus.alleleCount) finding("a code above k");
        }
    }
}

bool sameGenotypes(const DataSet& a, const DataSet& b) {
    if (a.popCount() != b.popCount() || a.locusCount() != b.locusCount() || a.individualCount != b.individualCount)
        return false;
    for (int p = 0; p < a.popCount(); ++p)
        if (a.populations[static_cast<std::size_t>(p)].individualCount !=
            b.populations[static_cast<std::size_t>(p)].individualCount)
            return false;
    for (int l = 0; l < a.locusCount(); ++l)
        if (a.loci[static_cast<std::size_t>(l)].alleleCount != b.loci[static_cast<std::size_t>(l)].alleleCount)
            return false;
    for (std::size_t k = 0; k < a.genotypes.size(); ++k)
        if (a.genotypes[k].first != b.genotypes[k].first || a.genotypes[k].second != b.genotypes[k].second)
            return false;
    return true;
}

// A file in memory, reached by name through /proc.
struct MemoryFile {
    int fd = -1;
    std::string path;
    MemoryFile() {
        fd = ::memfd_create("fuzz_readers", 0);
        if (fd < 0) finding("memfd_create failed");
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() { ::close(fd); }
};

std::vector<unsigned char> written(const DataSet& d, OutputFormat format) {
    static MemoryFile file;
    TextFile f;
    bindFile(f, file.path);
    openWrite(f);
    const WrittenNames names = writtenNames(d, format);
    if (format == OutputFormat::genepop)
        writeGenepop(f, d, names, "title");
    else if (format == OutputFormat::vcf)
        writeVcf(f, d, names, "fuzz");
    else
        writeOwnFormat(f, d, names);
    closeFile(f);
    bindFile(f, file.path);
    openRead(f);
    std::vector<unsigned char> bytes = readRemainingBytes(f);
    closeFile(f);
    return bytes;
}

void roundTrips(const DataSet& d) {
    if (formatLimitProblems(d, OutputFormat::genepop).empty()) {
        InputSummary s;
        DataSet back = readInputBytes(written(d, OutputFormat::genepop), "genepop", InputFormat::genepop, &s);
        if (!sameGenotypes(d, back)) finding("a data set changed through the Genepop writer");
        if (s.halfMissing != 0) finding("the Genepop writer wrote a half-missing genotype");
    }
    if (d.individualCount > 0) {
        // The VCF holds every individual in one population, in the order of the data set.  Labels
        // of bases are written as they are, to be read back by their sequence: read by length,
        // as by default, two alleles of one length would merge (and the reader says so).
        InputSummary s;
        const std::vector<unsigned char> bytes = written(d, OutputFormat::vcf);
        const std::string none;
        ReadOptions options;
        options.vcfSequence = true;
        DataSet back =
            findFormatReader("vcf")->read(ReaderInput{bytes.data(), bytes.size(), "vcf", options, none, false}, s);
        DataSet flat = d;
        flat.populations.resize(1);
        flat.populations[0].individualCount = d.individualCount;
        flat.populations[0].firstIndividual = 0;
        if (!sameGenotypes(flat, back)) finding("a data set changed through the VCF writer");
    }
    if (formatLimitProblems(d, OutputFormat::ldsub).empty()) {
        TextFile f;
        openReadInMemory(f, "own", written(d, OutputFormat::ldsub));
        DataSet back = readOwnFormat(f, kInteractiveLimits);
        closeFile(f);
        if (!sameGenotypes(d, back)) finding("a data set changed through the own-format writer");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)detectFormat(data, size);
    const std::vector<unsigned char> bytes(data, data + size);
    const std::string none;
    for (const FormatReader* reader : formatReaders()) {
        for (int layout = 0; layout < (reader->key == std::string_view("structure") ? 3 : 1); ++layout) {
            try {
                InputSummary summary;
                ReadOptions options;
                options.structureRows = layout;
                // Read by the row itself: a format without populations needs no map here.
                DataSet d =
                    reader->read(ReaderInput{bytes.data(), bytes.size(), "input", options, none, false}, summary);
                const bool labelled = reader->key != std::string_view("ldsub");
                checkWellFormed(d, labelled);
                // Only a refusal or a run-time error may end what follows: the data set is valid.
                if (labelled) {
                    try {
                        roundTrips(d);
                    } catch (const RunFailure&) {
                        finding("a data set the readers accepted was refused after a round trip");
                    }
                }
            } catch (const RunFailure&) {}
        }
    }
    // The bytes as a population map and as a locus map.
    try {
        (void)readPopulationMap("map", bytes);
    } catch (const RunFailure&) {}
    try {
        (void)readLocusMap("map", bytes);
    } catch (const RunFailure&) {}
    return 0;
}
