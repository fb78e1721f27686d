#include "formats/convert.h"

#include <cstdio>
#include <memory>

#include "dataset/selection.h"
#include "dataset/textnames.h"
#include "textio/outputrun.h"
#include "textio/runerror.h"

namespace {

std::string baseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string percent(int64_t part, int64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%",
                  whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

[[noreturn]] void usageError(const std::string& message) { ::usageError("convert", message); }

}  // namespace

std::vector<std::string> formatLimitProblems(const DataSet& data, OutputFormat format) {
    std::vector<std::string> problems;
    // Loci beyond the limit are listed by name, the first few of them.
    auto lociAbove = [&](int limit, const std::string& what) {
        int found = 0;
        for (const Locus& l : data.loci)
            if (l.alleleCount > limit) {
                if (++found <= 5)
                    problems.push_back("locus " + l.name + " has " + std::to_string(l.alleleCount) + " alleles; " +
                                       what);
            }
        if (found > 5)
            problems.push_back(std::to_string(found - 5) + " more loci have more than " + std::to_string(limit) +
                               " alleles");
    };
    if (format == OutputFormat::vcf) return problems;
    if (format == OutputFormat::genepop) {
        lociAbove(kGenepopMaxAllele, "3-digit alleles number at most " + std::to_string(kGenepopMaxAllele));
        return problems;
    }
    if (data.popCount() > kInteractiveMaxPops)
        problems.push_back(std::to_string(data.popCount()) + " populations; the format holds at most " +
                           std::to_string(kInteractiveMaxPops) + " (choose them with --pops)");
    if (data.locusCount() > kInteractiveMaxLoci)
        problems.push_back(std::to_string(data.locusCount()) + " loci; the format holds at most " +
                           std::to_string(kInteractiveMaxLoci) + " (choose them with --loci)");
    lociAbove(kInteractiveMaxAlleles, "the format holds at most " + std::to_string(kInteractiveMaxAlleles) +
                                          " per locus (leave it out with --loci)");
    int found = 0;
    for (const Population& p : data.populations)
        if (p.individualCount > kOwnMaxSampleSize && ++found <= 5)
            problems.push_back("population " + p.name + " has " + std::to_string(p.individualCount) +
                               " individuals; the format's sample sizes are at most " +
                               std::to_string(kOwnMaxSampleSize));
    return problems;
}

int runConvert(const ConvertOptions& o) {
    if (o.input.empty()) usageError("the input file name is empty");
    if (o.output.empty()) usageError("the output file name is empty");
    const std::string codesPath = o.output + ".codes.tsv";
    const std::string namesPath = o.output + ".names.tsv";
    const std::string popmapPath = o.output + ".popmap.tsv";
    const bool vcf = o.to == OutputFormat::vcf;
    std::vector<std::string> outputs{o.output, codesPath, namesPath};
    if (vcf) outputs.push_back(popmapPath);
    // A --force run without a VCF removes the population map an earlier VCF conversion left.
    OutputRun outputRun(o.output, outputs, {o.input}, o.force,
                        vcf ? std::vector<std::string>{} : std::vector<std::string>{popmapPath});

    InputSummary summary;
    DataSet data = readInputFile(o.input, o.from, &summary, o.read);
    const std::vector<std::string> transcoded = namesAsUtf8(data);
    const int popsRead = data.popCount(), lociRead = data.locusCount();
    if (!o.pops.empty() || !o.loci.empty()) data = applySelection(data, o.pops, o.loci);

    const std::vector<std::string> problems = formatLimitProblems(data, o.to);
    if (!problems.empty()) {
        std::string message = "ldsub convert: " + o.input + " cannot be written " +
                              (o.to == OutputFormat::ldsub ? "in the program's own format" : "as a Genepop file") +
                              (o.pops.empty() && o.loci.empty() ? "" : " (after --pops and --loci)") + ":";
        for (const std::string& p : problems) message += "\n  " + p;
        message += o.to == OutputFormat::ldsub
                       ? "\nChoose what is written with --pops LIST and --loci LIST (comma-separated positions such as "
                         "1-20, counting from 1, or names), or use 'ldsub table', which has no limits."
                       : "\nLeave such loci out with --loci LIST, or use 'ldsub table', which has no limits.";
        refuseRun(message);
    }

    const WrittenNames names = writtenNames(data, o.to);
    OutputFile dataFile(o.output), codes(codesPath), changed(namesPath);
    std::unique_ptr<OutputFile> popmap;
    if (o.to == OutputFormat::ldsub)
        writeOwnFormat(dataFile.file(), data, names);
    else if (o.to == OutputFormat::genepop)
        writeGenepop(dataFile.file(), data, names, "ldsub convert of " + baseName(o.input));
    else
        writeVcf(dataFile.file(), data, names, "ldsub convert of " + baseName(o.input));
    if (vcf) {
        popmap = std::make_unique<OutputFile>(popmapPath);
        writePopulationMap(popmap->file(), data, names);
    }
    writeCodesTable(codes.file(), data, names);
    writeNamesTable(changed.file(), names);
    // Every output is complete before any takes its final name; the data file comes last.
    outputRun.commit({&codes, &changed, popmap.get(), &dataFile});

    if (o.quiet) return kExitSuccess;
    const DataSetCounts c = countDataSet(data);
    std::string text = "ldsub convert: " + o.input + " (" + formatName(summary.format) + ") -> " + o.output + " (" +
                       (o.to == OutputFormat::ldsub     ? "the program's own format"
                        : o.to == OutputFormat::genepop ? "Genepop, 3-digit alleles"
                                                        : "VCF") +
                       ")\n";
    if (!o.pops.empty() || !o.loci.empty())
        text += "  selected " + std::to_string(data.popCount()) + " of " +
                plural(popsRead, "population", "populations") + ", " + std::to_string(data.locusCount()) + " of " +
                plural(lociRead, "locus", "loci") + "\n";
    text += "  " + plural(data.popCount(), "population", "populations") + ", " +
            plural(c.individuals, "individual", "individuals") + ", " + plural(data.locusCount(), "locus", "loci") +
            ", " + plural(c.alleles, "allele", "alleles") + ", " +
            plural(c.missingGenotypes, "missing genotype", "missing genotypes") + " (" +
            percent(c.missingGenotypes, c.genotypes) + "), " +
            plural(static_cast<int64_t>(names.changes.size()), "name changed", "names changed") + "\n";
    text += "  allele codes in " + codesPath + ", changed names in " + namesPath +
            (vcf ? ", populations in " + popmapPath : "") + "\n";
    text += inputNotes("ldsub convert: ", o.input, summary);
    text += transcodedNote("ldsub convert: ", o.input, transcoded);
    if (o.to == OutputFormat::ldsub && o.output.size() > kDialogueNameLength) {
        const std::string base = baseName(o.output);
        text += "ldsub convert: warning: the interactive program reads file names of at most " +
                std::to_string(kDialogueNameLength) + " characters, and " + o.output + " has " +
                std::to_string(o.output.size()) +
                (base.size() <= kDialogueNameLength && base != o.output
                     ? "; run it in the directory of the file and type " + base
                     : "; give the file a shorter name") +
                "\n";
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    return kExitSuccess;
}
