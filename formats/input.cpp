/*
 * Turns the bytes of an input file into one data set, whatever its format. The format comes from
 * the caller's key or from the content, and selects a row of the reader table, whose function does
 * the parsing. The population map then regroups the individuals, and the locus map places the loci
 * last. Both maps are read before the data is parsed, so a malformed map ends the run first. Notes
 * gather in the summary along the way, and inputNotes turns them into text.
 */
#include "formats/input.h"

#include <utility>

#include "formats/locusmap.h"
#include "formats/popmap.h"
#include "formats/reader.h"
#include "textio/runerror.h"
#include "textio/textfile.h"

const char* formatKey(InputFormat format) {
    const FormatReader* r = findFormatReader(format.key);
    return r != nullptr ? r->key : kAutomaticKey;
}

const char* formatName(InputFormat format) {
    const FormatReader* r = findFormatReader(format.key);
    return r != nullptr ? r->name : "told by content";
}

// The result holds the row's own key, not a view of the caller's text, so it does not depend on
// how long that text lives. A word without a row gives automatic.
InputFormat inputFormatOf(std::string_view key) {
    const FormatReader* r = findFormatReader(key);
    return r != nullptr ? InputFormat{r->key} : InputFormat::automatic;
}

std::vector<std::string> formatKeys() {
    std::vector<std::string> keys{kAutomaticKey};
    for (const FormatReader* r : formatReaders()) keys.emplace_back(r->key);
    return keys;
}

InputFormat detectFormat(const unsigned char* bytes, std::size_t size) {
    // The first row that recognises the bytes wins, so the order of the rows decides when two
    // would accept the same file.
    for (const FormatReader* r : formatReaders())
        if (r->detect(bytes, size)) return InputFormat{r->key};
    return InputFormat::genepop;
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
    if (path.empty()) runtimeError(RunError::fileNotFound, "no input file name was given");
    TextFile f;
    bindFile(f, path);
    openRead(f);
    std::vector<unsigned char> bytes = readTextInputBytes(f);
    closeFile(f);
    return bytes;
}

DataSet readInputBytes(const std::vector<unsigned char>& input, const std::string& name, InputFormat format,
                       InputSummary* summary, const ReadOptions& options) {
    InputSummary local;
    // With a null summary the notes go to a local one, so the code below needs no null tests. The
    // reset drops whatever an earlier file left in a reused summary.
    InputSummary& s = summary != nullptr ? *summary : local;
    s = InputSummary();
    // A byte order mark, as some editors write at the start of a UTF-8 file, is not text.
    const bool mark = input.size() >= 3 && input[0] == 0xEF && input[1] == 0xBB && input[2] == 0xBF;
    // Detection and reader both start past the mark: 10 bytes with a mark are 7 bytes of text.
    const unsigned char* text = input.data() + (mark ? 3 : 0);
    const std::size_t size = input.size() - (mark ? 3 : 0);
    const bool told = format == InputFormat::automatic;
    const FormatReader* reader = told ? nullptr : findFormatReader(format.key);
    std::string hint;
    if (told) {
        reader = findFormatReader(detectFormat(text, size).key);
    } else if (reader == nullptr) {
        // The code below relies on this call not returning, since reader is null here.
        refuseRun(name + ": no input format is called " + std::string(format.key));
    } else {
        // A file given as one format that bears the signature of another, or lacks its own.
        const InputFormat looks = detectFormat(text, size);
        // Looking like another format does not by itself refuse the file. The hint is handed on to
        // the reader, unless the chosen format is a certain one and does not recognise the bytes,
        // which ends the run here.
        const FormatReader* like = findFormatReader(looks.key);
        if (like != reader && like->certain)
            hint = std::string("(it looks like a ") + like->name + " file; read it with --from " + like->key + ")";
        if (reader->certain && !reader->detect(text, size))
            refuseRun(name + ": this is not a " + reader->name + " file" + (hint.empty() ? "" : " " + hint));
    }
    s.format = InputFormat{reader->key};
    if (reader->needsPopulationMap && options.populationMap.empty())
        refuseRun(name + ": a " + std::string(reader->name) +
                  " file has no populations; give them with --popmap FILE (lines of sample<TAB>population)");
    PopulationMap popmap;
    if (!options.populationMap.empty())
        popmap = readPopulationMap(options.populationMap, readWholeFile(options.populationMap));
    LocusMap locusMap;
    if (!options.locusMap.empty()) locusMap = readLocusMap(options.locusMap, readWholeFile(options.locusMap));
    DataSet data = reader->read(ReaderInput{text, size, name, options, hint, told}, s);
    if (!options.populationMap.empty()) data = regroupByMap(std::move(data), name, popmap, s);
    if (!options.locusMap.empty()) applyLocusMap(data, locusMap, s);
    return data;
}

DataSet readInputFile(const std::string& path, InputFormat format, InputSummary* summary, const ReadOptions& options) {
    return readInputBytes(readWholeFile(path), path, format, summary, options);
}

DataSetCounts countDataSet(const DataSet& data) {
    DataSetCounts c;
    c.individuals = data.individualCount;
    // Alleles are counted per locus, so loci with 2, 4 and 3 alleles add up to 9 even where labels
    // coincide.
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
    // Above 5 the list ends in a sign that it goes on: 7 empty populations add ", ...", 5 do not.
    if (summary.emptyPopulations > 0)
        notes += prefix + path + ": " + std::to_string(summary.emptyPopulations) +
                 (summary.emptyPopulations == 1 ? " population number has" : " population numbers have") +
                 " no individuals and " + (summary.emptyPopulations == 1 ? "is" : "are") +
                 " left out: " + summary.emptyPopulationList + (summary.emptyPopulations > 5 ? ", ..." : "") + "\n";
    for (const std::string& note : summary.notes) notes += prefix + path + ": " + note + "\n";
    return notes;
}
