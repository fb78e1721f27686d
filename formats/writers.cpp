/*
 * Turns a data set in memory into text: the genotypes in one of three file layouts, and small
 * tables of allele codes, changed names and population membership. Control starts at writtenNames,
 * whose result goes to the writers; they index its vectors by position, so it must come from the
 * same data set. The VCF header and the population map also need the sample names, which are
 * filled only for the VCF format. In a genotype, code 0 is a missing allele and code c has its
 * label at index c - 1. Rows are gathered in a string and passed to writeBytes; opening and
 * closing the file is left to the caller.
 */
#include "formats/writers.h"

#include "formats/cellwords.h"
#include "textio/words.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace {

// The largest value append3 can write whole: 1000 would come out as 000, which means missing in
// Genepop.
constexpr int kGenepopLabelLimit = 999;
// The longest run of N that stands for a numeric label in a VCF.
constexpr int kVcfRunLimit = 100000;

// Each control byte becomes one blank, so the length stays the same. The cast matters where char
// is signed: UTF-8 bytes from 128 up would be negative there and pass for control characters.
std::string withoutControls(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

std::string trimmedRight(std::string_view s) { return std::string(trimEnd(s)); }

std::string trimmedBoth(std::string_view s) { return std::string(trimEnds(s)); }

// The first `width` bytes of s, never ending inside a UTF-8 sequence, without trailing blanks.
std::string cutTo(const std::string& s, std::size_t width) {
    // A string that fits is returned as it is, trailing blanks included.
    if (s.size() <= width) return s;
    // s[cut] is the first byte dropped. While it is a continuation byte the cut moves back: with
    // width 5 and a two-byte character at bytes 4 and 5, the cut goes from 5 to 4 and the whole
    // character is left out.
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return trimmedRight(s.substr(0, cut));
}

// Names within `width`, told apart as the tables tell them apart: a name that is distinct keeps
// it, and each repetition of one gets the first suffix ~2, ~3, ... that makes a name no other
// population has or gets.
std::vector<std::string> ownNames(const std::vector<std::string>& originals, std::size_t width) {
    // cleaned keeps the full names, because a suffixed name is cut afresh from the full one and
    // not from the version already cut.
    std::vector<std::string> cleaned, written;
    // taken holds every cut name before the first suffix is chosen, so a suffixed name cannot
    // collide with a name further down the list. seen holds only the names given out so far and
    // tells a first use from a repetition.
    std::unordered_set<std::string> taken, seen;
    for (const std::string& original : originals) {
        cleaned.push_back(trimmedRight(withoutControls(original)));
        written.push_back(cutTo(cleaned.back(), width));
        taken.insert(written.back());
    }
    for (std::size_t k = 0; k < written.size(); ++k) {
        if (seen.insert(written[k]).second) continue;
        std::string name;
        for (int n = 2;; ++n) {
            std::string suffix(1, '~');
            suffix += std::to_string(n);
            // The suffix counts towards the width. With width 10, `Palestinian A` and `Palestinian
            // B` are both cut to `Palestinia`; the second is then cut to 8 bytes and becomes
            // `Palestin~2`.
            name = cutTo(cleaned[k], width > suffix.size() ? width - suffix.size() : 0) + suffix;
            if (taken.count(name) == 0) break;
        }
        // Without this the next repetition, which counts from 2 again, would get the same suffix.
        taken.insert(name);
        seen.insert(name);
        written[k] = std::move(name);
    }
    return written;
}

// A comma ends the individual's name in a Genepop row, so one inside the name would cut it short.
// Trimming comes last because control characters at the ends have only then become blanks.
std::string genepopName(const std::string& original) {
    std::string name = withoutControls(original);
    for (char& c : name)
        if (c == ',') c = ';';
    return trimmedBoth(name);
}

// A blank locus name becomes locus<N>.
std::string genepopLocusName(const std::string& original, std::size_t index) {
    // The test for a blank name follows the cleaning, so a name made only of tabs is replaced too;
    // index 0 gives locus1.
    std::string name = genepopName(original);
    if (name.empty()) return "locus" + std::to_string(index + 1);
    return name;
}

// A locus line without a comma whose first word begins with "pop" would start the first
// population: such a name is written with a comma after it, which ends the name.
bool readsAsSeparator(const std::string& name) {
    // Setting bit 0x20 folds ASCII capitals to small letters, so `POP`, `Pop7` and `population`
    // all match. The size test must come first, as it guards the three reads.
    return name.size() >= 3 && (name[0] | 0x20) == 'p' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'p';
}

// The longest value takes 20 characters with its sign, so the conversion cannot run out of room
// and its error code is not looked at. to_chars writes no terminator; the length comes from r.ptr.
void appendInt(std::string& out, long long v) {
    char text[24];
    auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, static_cast<std::size_t>(r.ptr - text));
}

// Pads with zeros: 7 gives 007. Only 0 to 999 come out whole, so the caller must keep to that
// range.
void append3(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 100 % 10));
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// A table cell: tabs and line ends would break the row.
std::string cell(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

// Names in a VCF and its population map (see writers.h).
void vcfNames(const DataSet& data, WrittenNames& names) {
    // Populations come first because an individual without a name of its own takes its
    // population's name below.
    for (std::size_t p = 0; p < data.populations.size(); ++p) {
        std::string name = trimmedBoth(withoutControls(data.populations[p].name));
        names.populations.push_back(name.empty() ? "pop" + std::to_string(p + 1) : name);
    }
    for (std::size_t l = 0; l < data.loci.size(); ++l) {
        std::string name = trimmedBoth(withoutControls(data.loci[l].name));
        for (char& c : name)
            if (c == ' ' || c == ';') c = '_';
        names.loci.push_back(name.empty() || name == "." ? "locus" + std::to_string(l + 1) : name);
    }
    // One set serves all populations, since all samples share one header row and must differ
    // across the whole file.
    std::unordered_set<std::string> used;
    for (std::size_t p = 0; p < data.populations.size(); ++p) {
        const Population& pop = data.populations[p];
        for (int32_t t = 0; t < pop.individualCount; ++t) {
            const std::size_t i = static_cast<std::size_t>(pop.firstIndividual + t);
            const bool named = !data.individualNames.empty();
            std::string base = named ? trimmedBoth(withoutControls(data.individualNames[i])) : names.populations[p];
            if (readAsMissingValue(base)) base = "ind" + std::to_string(i + 1);
            std::string name = base;
            // Three unnamed individuals of a population North become North, North~2 and North~3,
            // provided no earlier sample has one of these names.
            for (int n = 2; used.count(name) != 0; ++n) name = base + "~" + std::to_string(n);
            used.insert(name);
            if (named && name != data.individualNames[i])
                names.changes.push_back({"sample", data.individualNames[i], name});
            names.samples.push_back(std::move(name));
        }
    }
}

}  // namespace

// One label that fails decides for the whole locus. Nine digits at most keep the value within an
// int. A locus without labels gives true, so callers test for that separately.
bool numericLabels(const Locus& locus) {
    for (const std::string& label : locus.labels)
        if (label.empty() || label.size() > 9 || label.find_first_not_of("0123456789") != std::string::npos)
            return false;
    return true;
}

// The code must be from 1 to k: for a labelled locus, code 0 (missing) would index before the
// first label. Each call scans all labels of the locus again, so callers with many genotypes
// should look values up once per code.
int labelValue(const Locus& locus, int code) {
    if (locus.labels.empty() || !numericLabels(locus)) return code;
    int v = 0;
    for (char c : locus.labels[static_cast<std::size_t>(code - 1)]) v = v * 10 + (c - '0');
    return v;
}

WrittenNames writtenNames(const DataSet& data, OutputFormat format) {
    WrittenNames names;
    std::vector<std::string> pops, loci;
    for (const Population& p : data.populations) pops.push_back(p.name);
    for (const Locus& l : data.loci) loci.push_back(l.name);
    if (format == OutputFormat::ldsub) {
        // Populations and loci are told apart separately, so a locus may still share its name with
        // a population.
        names.populations = ownNames(pops, kOwnPopNameWidth);
        names.loci = ownNames(loci, kOwnLocusNameWidth);
    } else if (format == OutputFormat::genepop) {
        for (const std::string& p : pops) names.populations.push_back(genepopName(p));
        for (std::size_t l = 0; l < loci.size(); ++l) names.loci.push_back(genepopLocusName(loci[l], l));
    } else {
        // vcfNames records sample changes as it goes, so these stand in the list before the
        // population and locus changes added below.
        vcfNames(data, names);
    }
    // Blanks that pad a name in the program's own format are not part of it.
    for (std::size_t p = 0; p < pops.size(); ++p)
        if (trimmedBoth(pops[p]) != trimmedBoth(names.populations[p]))
            names.changes.push_back({"population", trimmedRight(pops[p]), names.populations[p]});
    for (std::size_t l = 0; l < loci.size(); ++l)
        if (trimmedBoth(loci[l]) != trimmedBoth(names.loci[l]))
            names.changes.push_back({"locus", trimmedRight(loci[l]), names.loci[l]});
    return names;
}

// The header gives only the size of each population, and the genotype rows follow in stored order
// without a mark between populations. Individuals must therefore be stored population after
// population, or a reader would assign them wrongly.
void writeOwnFormat(TextFile& f, const DataSet& data, const WrittenNames& names) {
    std::string line;
    appendInt(line, data.popCount());
    line += ' ';
    appendInt(line, data.locusCount());
    line += "\r\n";
    for (int p = 0; p < data.popCount(); ++p) {
        line += names.populations[static_cast<std::size_t>(p)];
        line += "\r\n";
        appendInt(line, data.populations[static_cast<std::size_t>(p)].individualCount);
        line += "\r\n";
    }
    for (int l = 0; l < data.locusCount(); ++l) {
        const std::string& name = names.loci[static_cast<std::size_t>(l)];
        line += name;
        // Padding lines up the allele counts: with width 5, `A` gets four blanks and then the
        // separating one. The test also keeps the unsigned subtraction from wrapping for a longer
        // name.
        if (name.size() < kOwnLocusNameWidth) line.append(kOwnLocusNameWidth - name.size(), ' ');
        line += ' ';
        appendInt(line, data.loci[static_cast<std::size_t>(l)].alleleCount);
        line += "\r\n";
    }
    writeBytes(f, line);
    for (int32_t i = 0; i < data.individualCount; ++i) {
        line.clear();
        for (int l = 0; l < data.locusCount(); ++l) {
            const Genotype g = data.column(l)[i];
            if (l > 0) line += ' ';
            appendInt(line, g.first);
            line += ' ';
            appendInt(line, g.second);
        }
        line += "\r\n";
        writeBytes(f, line);
    }
}

void writeGenepop(TextFile& f, const DataSet& data, const WrittenNames& names, const std::string& title) {
    std::string line = withoutControls(title) + "\n";
    for (const std::string& name : names.loci) line += name + (readsAsSeparator(name) ? ",\n" : "\n");
    writeBytes(f, line);
    // values[l][c] is the number printed for code c of locus l, worked out once so that the label
    // scan is not repeated for every genotype.
    std::vector<std::vector<int>> values(data.loci.size());
    for (std::size_t l = 0; l < data.loci.size(); ++l) {
        values[l].push_back(0);
        // Labels ascend with their codes, so the test below needs only the first and last values.
        // The whole locus changes to codes together: with labels 2 and 1004, replacing only the
        // second would print 002 for both alleles.
        for (int c = 1; c <= data.loci[l].alleleCount; ++c) values[l].push_back(labelValue(data.loci[l], c));
        // Labels beyond 3 digits, and a label 0 (missing in Genepop), are written as their codes
        // (OUTPUT.codes.tsv keeps the labels).
        if (values[l].size() > 1 && (values[l].back() > kGenepopLabelLimit || values[l][1] == 0))
            for (int c = 1; c <= data.loci[l].alleleCount; ++c) values[l][static_cast<std::size_t>(c)] = c;
    }
    // Within this function the flag hides the function ownNames.
    const bool ownNames = !data.individualNames.empty();
    for (int p = 0; p < data.popCount(); ++p) {
        // Written for a population without individuals too, so the number and order of populations
        // stay as stored.
        writeBytes(f, "Pop\n");
        const Population& pop = data.populations[static_cast<std::size_t>(p)];
        for (int32_t t = 0; t < pop.individualCount; ++t) {
            const int32_t i = pop.firstIndividual + t;
            line = ownNames ? genepopName(data.individualNames[static_cast<std::size_t>(i)])
                            : names.populations[static_cast<std::size_t>(p)];
            line += " ,";
            for (int l = 0; l < data.locusCount(); ++l) {
                const Genotype g = data.column(l)[i];
                const std::vector<int>& v = values[static_cast<std::size_t>(l)];
                line += ' ';
                // Labels 120 and 124 at codes 1 and 2 give 120124; a missing genotype gives
                // 000000.
                append3(line, g.typed() ? v[g.first] : 0);
                append3(line, g.typed() ? v[g.second] : 0);
            }
            line += '\n';
            writeBytes(f, line);
        }
    }
}

void writeCodesTable(TextFile& f, const DataSet& data, const WrittenNames& names) {
    std::string text = "locus\tcode\tlabel\tcopies\n";
    std::vector<int64_t> copies;
    for (int l = 0; l < data.locusCount(); ++l) {
        const Locus& locus = data.loci[static_cast<std::size_t>(l)];
        copies.assign(static_cast<std::size_t>(locus.alleleCount) + 1, 0);
        const Genotype* column = data.column(l);
        for (int32_t i = 0; i < data.individualCount; ++i)
            if (column[i].typed()) {
                // A homozygote adds two copies to one code, so the copies at a locus sum to twice
                // its typed genotypes.
                ++copies[column[i].first];
                ++copies[column[i].second];
            }
        for (int c = 1; c <= locus.alleleCount; ++c) {
            // The name needs no cell() because writtenNames has already turned its control
            // characters into blanks.
            text += names.loci[static_cast<std::size_t>(l)];
            text += '\t';
            appendInt(text, c);
            text += '\t';
            text += cell(locus.label(c));
            text += '\t';
            appendInt(text, copies[static_cast<std::size_t>(c)]);
            text += '\n';
        }
        // Tested between loci, so the text held in memory can pass 64 KiB by at most the rows of
        // one locus.
        if (text.size() > (1u << 16)) {
            writeBytes(f, text);
            text.clear();
        }
    }
    writeBytes(f, text);
}

void writeNamesTable(TextFile& f, const WrittenNames& names) {
    std::string text = "kind\toriginal\twritten\n";
    for (const NameChange& c : names.changes)
        text += std::string(c.kind) + "\t" + cell(c.original) + "\t" + cell(c.written) + "\n";
    writeBytes(f, text);
}

namespace {

// A label of bases only (a VCF allele read with --vcf-alleles sequence).
bool isBases(const std::string& label) {
    if (label.empty()) return false;
    for (char c : label)
        if (std::string_view("ACGTNacgtn").find(c) == std::string_view::npos) return false;
    return true;
}

// Serves both the contig lines and the CHROM column, so the two agree. A comma, an equals sign or
// an angle bracket would break the `<ID=...>` of a contig line.
std::string vcfChromosome(const std::string& name) {
    std::string out = trimmedBoth(withoutControls(name));
    for (char& c : out)
        if (c == ' ' || c == ',' || c == '<' || c == '>' || c == '=' || c == '*' || c == '"') c = '_';
    return out.empty() ? "un" : out;
}

// A place a VCF can hold: a chromosome and a whole position from 1 to 2^31 - 2 (2.5e6 too).
bool vcfPlace(const Locus& l) {
    return l.mapped() && l.positionValue >= 1 && l.positionValue <= 2147483646.0 &&
           l.positionValue == std::floor(l.positionValue);
}

}  // namespace

void writeVcf(TextFile& f, const DataSet& data, const WrittenNames& names, const std::string& source) {
    std::string text = "##fileformat=VCFv4.2\n##source=" + withoutControls(source) + "\n";
    std::unordered_set<std::string> contigs;
    for (const Locus& l : data.loci) {
        const std::string chrom = vcfPlace(l) ? vcfChromosome(l.chromosome) : "un";
        // insert reports whether the name is new, so loci that share a chromosome declare it once.
        if (contigs.insert(chrom).second) text += "##contig=<ID=" + chrom + ">\n";
    }
    text += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
    text += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (const std::string& s : names.samples) text += "\t" + s;
    text += '\n';
    writeBytes(f, text);
    // The GT of every code pair, made once per locus: "a/b" with a, b = code - 1.
    std::vector<std::string> codeText;
    for (int l = 0; l < data.locusCount(); ++l) {
        const Locus& locus = data.loci[static_cast<std::size_t>(l)];
        text.clear();
        if (vcfPlace(locus)) {
            text += vcfChromosome(locus.chromosome) + "\t";
            appendInt(text, static_cast<long long>(locus.positionValue));
        } else {
            text += "un\t";
            appendInt(text, l + 1);
        }
        text += "\t" + names.loci[static_cast<std::size_t>(l)] + "\t";
        // Labels of bases are written as they are and numbers up to kVcfRunLimit as runs of N,
        // where that keeps the order of the codes (REF and ALT are read back in the order of their
        // lengths, then sequences); anything else as runs of N as long as the codes.
        bool bases = !locus.labels.empty(), numbers = numericLabels(locus) && !locus.labels.empty();
        // Each label is compared with the one before. `A`, `C`, `AT` stay as bases: shorter first,
        // then by sequence. `AT`, `C` do not, and are written as N and NN.
        for (std::size_t c = 0; c < locus.labels.size(); ++c) {
            const std::string& label = locus.labels[c];
            bases = bases && isBases(label);
            if (c > 0) {
                const std::string& before = locus.labels[c - 1];
                bases = bases && (before.size() != label.size() ? before.size() < label.size() : before < label);
                numbers =
                    numbers && labelValue(locus, static_cast<int>(c)) < labelValue(locus, static_cast<int>(c + 1));
            }
        }
        // The numbers are known to ascend here, so the last is the largest and the first the
        // smallest. A label 0 is excluded because its run of N would be empty.
        if (numbers && (labelValue(locus, locus.alleleCount) > kVcfRunLimit || labelValue(locus, 1) < 1))
            numbers = false;
        auto allele = [&](int c) {
            if (bases)
                text += locus.labels[static_cast<std::size_t>(c - 1)];
            else
                text.append(static_cast<std::size_t>(numbers ? std::max(1, labelValue(locus, c)) : c), 'N');
        };
        // REF may not be empty, so a locus without typed genotypes still gets one N, with `.` as
        // its ALT.
        if (locus.alleleCount == 0)
            text += 'N';
        else
            allele(1);
        text += '\t';
        if (locus.alleleCount <= 1) text += '.';
        for (int c = 2; c <= locus.alleleCount; ++c) {
            if (c > 2) text += ',';
            allele(c);
        }
        // The VCF reader skips records whose FILTER is neither PASS nor `.`, so PASS keeps every
        // locus when the file is read back.
        text += "\t.\tPASS\t.\tGT";
        codeText.assign(static_cast<std::size_t>(locus.alleleCount) + 1, std::string());
        // With `.` at index 0 a missing genotype becomes `./.` without a test in the loop below;
        // codes 1 and 3 give 0/2.
        codeText[0] = ".";
        for (int c = 1; c <= locus.alleleCount; ++c) {
            codeText[static_cast<std::size_t>(c)].clear();
            appendInt(codeText[static_cast<std::size_t>(c)], c - 1);
        }
        const Genotype* column = data.column(l);
        // Columns follow the stored order, while the sample names were collected population by
        // population. The two match as long as the populations cover the individuals in order
        // without gaps.
        for (int32_t i = 0; i < data.individualCount; ++i) {
            text += '\t';
            text += codeText[column[i].first];
            text += '/';
            text += codeText[column[i].second];
        }
        text += '\n';
        writeBytes(f, text);
    }
}

// s runs on across populations, in the same nested order in which vcfNames filled the samples. The
// names must be those made for a VCF, since for the other formats names.samples is empty.
void writePopulationMap(TextFile& f, const DataSet& data, const WrittenNames& names) {
    std::string text = "sample\tpopulation\n";
    std::size_t s = 0;
    for (std::size_t p = 0; p < data.populations.size(); ++p)
        for (int32_t t = 0; t < data.populations[p].individualCount; ++t, ++s)
            text += names.samples[s] + "\t" + names.populations[p] + "\n";
    writeBytes(f, text);
}
