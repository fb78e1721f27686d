#include "formats/writers.h"

#include <charconv>
#include <unordered_set>

namespace {

std::string withoutControls(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

std::string trimmedRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string trimmedBoth(const std::string& s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The first `width` bytes of s, never ending inside a UTF-8 sequence, without trailing blanks.
std::string cutTo(const std::string& s, std::size_t width) {
    if (s.size() <= width) return s;
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return trimmedRight(s.substr(0, cut));
}

// Names within `width`, told apart as the tables tell them apart: a name that is distinct keeps
// it, and each repetition of one gets the first suffix ~2, ~3, ... that makes a name no other
// population has or gets.
std::vector<std::string> ownNames(const std::vector<std::string>& originals, std::size_t width) {
    std::vector<std::string> cleaned, written;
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
            name = cutTo(cleaned[k], width > suffix.size() ? width - suffix.size() : 0) + suffix;
            if (taken.count(name) == 0) break;
        }
        taken.insert(name);
        seen.insert(name);
        written[k] = std::move(name);
    }
    return written;
}

std::string genepopName(const std::string& original) {
    std::string name = withoutControls(original);
    for (char& c : name)
        if (c == ',') c = ';';
    return trimmedBoth(name);
}

// A locus line whose first word is "pop" would start the first population.
std::string genepopLocusName(const std::string& original, std::size_t index) {
    std::string name = genepopName(original);
    if (name.empty()) return "locus" + std::to_string(index + 1);
    std::size_t end = name.find_first_of(" \t");
    if (end == std::string::npos) end = name.size();
    if (end == 3 && (name[0] | 0x20) == 'p' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'p') {
        if (end == name.size())
            name += '_';
        else
            name[end] = '_';
    }
    return name;
}

void appendInt(std::string& out, long long v) {
    char text[24];
    auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, static_cast<std::size_t>(r.ptr - text));
}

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

}  // namespace

int labelValue(const Locus& locus, int code) {
    if (locus.labels.empty()) return code;
    int v = 0;
    for (char c : locus.labels[static_cast<std::size_t>(code - 1)])
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return v;
}

WrittenNames writtenNames(const DataSet& data, OutputFormat format) {
    WrittenNames names;
    std::vector<std::string> pops, loci;
    for (const Population& p : data.populations) pops.push_back(p.name);
    for (const Locus& l : data.loci) loci.push_back(l.name);
    if (format == OutputFormat::ldsub) {
        names.populations = ownNames(pops, kOwnPopNameWidth);
        names.loci = ownNames(loci, kOwnLocusNameWidth);
    } else {
        for (const std::string& p : pops) names.populations.push_back(genepopName(p));
        for (std::size_t l = 0; l < loci.size(); ++l) names.loci.push_back(genepopLocusName(loci[l], l));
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
        if (name.size() < kOwnLocusNameWidth) line.append(kOwnLocusNameWidth - name.size(), ' ');
        line += ' ';
        appendInt(line, data.loci[static_cast<std::size_t>(l)].alleleCount);
        line += "\r\n";
    }
    putBytes(f, line);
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
        putBytes(f, line);
    }
}

void writeGenepop(TextFile& f, const DataSet& data, const WrittenNames& names, const std::string& title) {
    std::string line = withoutControls(title) + "\n";
    for (const std::string& name : names.loci) line += name + "\n";
    putBytes(f, line);
    std::vector<std::vector<int>> values(data.loci.size());
    for (std::size_t l = 0; l < data.loci.size(); ++l) {
        values[l].push_back(0);
        for (int c = 1; c <= data.loci[l].alleleCount; ++c) values[l].push_back(labelValue(data.loci[l], c));
    }
    const bool ownNames = !data.individualNames.empty();
    for (int p = 0; p < data.popCount(); ++p) {
        putBytes(f, "Pop\n");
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
                append3(line, g.typed() ? v[g.first] : 0);
                append3(line, g.typed() ? v[g.second] : 0);
            }
            line += '\n';
            putBytes(f, line);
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
                ++copies[column[i].first];
                ++copies[column[i].second];
            }
        for (int c = 1; c <= locus.alleleCount; ++c) {
            text += names.loci[static_cast<std::size_t>(l)];
            text += '\t';
            appendInt(text, c);
            text += '\t';
            text += cell(locus.label(c));
            text += '\t';
            appendInt(text, copies[static_cast<std::size_t>(c)]);
            text += '\n';
        }
        if (text.size() > (1u << 16)) {
            putBytes(f, text);
            text.clear();
        }
    }
    putBytes(f, text);
}

void writeNamesTable(TextFile& f, const WrittenNames& names) {
    std::string text = "kind\toriginal\twritten\n";
    for (const NameChange& c : names.changes)
        text += std::string(c.kind) + "\t" + cell(c.original) + "\t" + cell(c.written) + "\n";
    putBytes(f, text);
}
