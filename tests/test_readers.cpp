// The bundled examples through every new input format, as a user would run them: written as VCF
// by `ldsub convert --to vcf` (with its population map; plain, bgzipped and BCF), as STRUCTURE in
// both layouts and as Arlequin, they give the same pairs.tsv and ohta.tsv as their Genepop files,
// apart from the columns that name populations and (Arlequin, which names no loci) loci, and the
// map columns that only the VCF fills.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/input.h"
#include "formats/writers.h"
#include "tests/support.h"

namespace {

std::string example(const std::string& name) { return sourceDir() + "/examples/" + name; }

// The text with the given 1-based tab-separated columns left out of every line.
std::string withoutColumns(const std::string& text, std::vector<int> drop) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        int column = 1;
        std::size_t start = 0;
        std::string kept;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            const std::string cell = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (std::find(drop.begin(), drop.end(), column) == drop.end()) kept += (kept.empty() ? "" : "\t") + cell;
            if (tab == std::string::npos) break;
            start = tab + 1;
            ++column;
        }
        out += kept + "\n";
    }
    return out;
}

// Label of allele code c as a number (the Genepop labels are digits).
int value(const Locus& l, int c) { return labelValue(l, c); }

// chromosome_a, chromosome_b, position_a, position_b, distance in pairs.tsv.
const std::vector<int> kMapColumns{6, 7, 8, 9, 10};
const std::vector<int> kSummaryMapColumns{3, 4, 5, 6, 7};

// STRUCTURE with locus names: rows per individual 1 or 2; labels ind1, ind2, ... or the
// individuals' own names; population numbers from 1.
std::string structureText(const DataSet& d, int rows, bool ownNames) {
    std::string s;
    for (const Locus& l : d.loci) s += (s.empty() ? "" : " ") + l.name;
    s += "\n";
    for (int p = 0; p < d.popCount(); ++p) {
        const Population& pop = d.populations[static_cast<std::size_t>(p)];
        for (int32_t t = 0; t < pop.individualCount; ++t) {
            const int32_t i = pop.firstIndividual + t;
            const std::string label =
                ownNames ? d.individualNames[static_cast<std::size_t>(i)] : "ind" + std::to_string(i + 1);
            std::string first = label + " " + std::to_string(p + 1), second = first;
            for (int l = 0; l < d.locusCount(); ++l) {
                const Genotype g = d.column(l)[i];
                const Locus& locus = d.loci[static_cast<std::size_t>(l)];
                const std::string a = g.typed() ? std::to_string(value(locus, g.first)) : "-9";
                const std::string b = g.typed() ? std::to_string(value(locus, g.second)) : "-9";
                if (rows == 1) {
                    first += " " + a + " " + b;
                } else {
                    first += " " + a;
                    second += " " + b;
                }
            }
            s += first + "\n" + (rows == 2 ? second + "\n" : "");
        }
    }
    return s;
}

std::string arlequinText(const DataSet& d) {
    std::string s = "[Profile]\n  Title=\"example\"\n  NbSamples=" + std::to_string(d.popCount()) +
                    "\n  GenotypicData=1\n  GameticPhase=0\n  DataType=MICROSAT\n  LocusSeparator=WHITESPACE\n"
                    "  MissingData='?'\n\n[Data]\n  [[Samples]]\n";
    for (const Population& pop : d.populations) {
        s += "    SampleName=\"" + pop.name + "\"\n    SampleSize=" + std::to_string(pop.individualCount) +
             "\n    SampleData= {\n";
        for (int32_t t = 0; t < pop.individualCount; ++t) {
            const int32_t i = pop.firstIndividual + t;
            std::string first = d.individualNames[static_cast<std::size_t>(i)] + " 1", second = "     ";
            for (int l = 0; l < d.locusCount(); ++l) {
                const Genotype g = d.column(l)[i];
                const Locus& locus = d.loci[static_cast<std::size_t>(l)];
                first += " " + (g.typed() ? std::to_string(value(locus, g.first)) : std::string("?"));
                second += " " + (g.typed() ? std::to_string(value(locus, g.second)) : std::string("?"));
            }
            s += first + "\n" + second + "\n";
        }
        s += "    }\n";
    }
    return s;
}

struct Tables {
    std::string pairs, ohta, summary;
};

Tables tableOf(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "table");
    for (const char* a : {"-o", "t", "--quiet", "--force"}) args.push_back(a);
    RunResult r = runLdsubArgs(dir, args, "", 300);
    EXPECT_EQ(r.status, 0) << args[1] << "\n" << r.err;
    return {readFileBytes(dir + "/t.pairs.tsv"), readFileBytes(dir + "/t.ohta.tsv"),
            readFileBytes(dir + "/t.summary.tsv")};
}

}  // namespace

TEST(ReadersEndToEnd, ExamplesGiveTheTablesOfTheirGenepopFiles) {
    for (const char* name : {"nancycats", "microbov20"}) {
        SCOPED_TRACE(name);
        const std::string dir = makeTempDir();
        const std::string gen = example(std::string(name) + ".gen");
        const Tables genepop = tableOf(dir, {gen});
        ASSERT_FALSE(genepop.pairs.empty());

        // VCF by convert, with its population map: the same tables, population names included.
        RunResult c = runLdsubArgs(dir, {"convert", gen, "x.vcf", "--to", "vcf", "--quiet"});
        ASSERT_EQ(c.status, 0) << c.err;
        ASSERT_TRUE(fileExists(dir + "/x.vcf.popmap.tsv"));
        RunResult view = runCommand(dir, {"/usr/bin/bcftools", "view", "-Oz", "-o", "x.vcf.gz", "x.vcf"});
        ASSERT_EQ(view.status, 0) << view.err;
        ASSERT_EQ(runCommand(dir, {"/usr/bin/bcftools", "view", "-Ob", "-o", "x.bcf", "x.vcf"}).status, 0);
        for (const char* file : {"x.vcf", "x.vcf.gz", "x.bcf"}) {
            const Tables vcf = tableOf(dir, {file, "--popmap", "x.vcf.popmap.tsv"});
            EXPECT_EQ(withoutColumns(vcf.pairs, kMapColumns), withoutColumns(genepop.pairs, kMapColumns)) << file;
            EXPECT_EQ(vcf.ohta, genepop.ohta) << file;
            EXPECT_EQ(withoutColumns(vcf.summary, kSummaryMapColumns),
                      withoutColumns(genepop.summary, kSummaryMapColumns))
                << file;
        }

        // STRUCTURE in both layouts and Arlequin, written from the data set read from Genepop.
        const DataSet data = readInputFile(gen, InputFormat::genepop, nullptr);
        writeFileBytes(dir + "/one.str", structureText(data, 1, false));
        writeFileBytes(dir + "/two.str", structureText(data, 2, false));
        writeFileBytes(dir + "/named.str", structureText(data, 2, true));
        writeFileBytes(dir + "/x.arp", arlequinText(data));
        const std::string pairsNoPop = withoutColumns(genepop.pairs, {2});
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"one.str"}, {"two.str"}, {"named.str", "--structure-rows", "2"}}) {
            const Tables s = tableOf(dir, args);
            EXPECT_EQ(withoutColumns(s.pairs, {2}), pairsNoPop) << args[0];
            EXPECT_EQ(s.ohta, genepop.ohta) << args[0];
            EXPECT_EQ(s.summary, genepop.summary) << args[0];
        }
        const Tables arp = tableOf(dir, {"x.arp"});
        EXPECT_EQ(withoutColumns(arp.pairs, {2, 4, 5}), withoutColumns(genepop.pairs, {2, 4, 5}));
        EXPECT_EQ(withoutColumns(arp.ohta, {1, 2}), withoutColumns(genepop.ohta, {1, 2}));
        EXPECT_EQ(withoutColumns(arp.summary, {1, 2}), withoutColumns(genepop.summary, {1, 2}));
        EXPECT_EQ(withoutColumns(arp.pairs, {4, 5}), withoutColumns(genepop.pairs, {4, 5}));  // same sample names
    }
}

TEST(ReadersEndToEnd, LociByNameAndPositionOnAVcf) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(runLdsubArgs(dir, {"convert", example("nancycats.gen"), "x.vcf", "--to", "vcf", "--quiet"}).status, 0);
    const Tables all = tableOf(dir, {"x.vcf", "--popmap", "x.vcf.popmap.tsv"});
    const Tables some = tableOf(dir, {"x.vcf", "--popmap", "x.vcf.popmap.tsv", "--loci", "fca8,3-4"});
    const Tables gen = tableOf(dir, {example("nancycats.gen"), "--loci", "fca8,3-4"});
    EXPECT_EQ(withoutColumns(some.pairs, kMapColumns), withoutColumns(gen.pairs, kMapColumns));
    // The VCF places its loci (CHROM un, POS the locus's place in the file); the Genepop file has no map.
    EXPECT_NE(some.pairs.find("\tfca8\tfca43\tun\tun\t1\t3\t2\t"), std::string::npos);
    EXPECT_NE(gen.pairs.find("\tfca8\tfca43\tNA\tNA\tNA\tNA\tNA\t"), std::string::npos);
    EXPECT_NE(some.pairs, all.pairs);
    EXPECT_NE(some.pairs.find("\tfca8\tfca43\t"), std::string::npos);
    // A VCF without its map, and a map sample the data lacks, are refused and leave no table.
    const std::string fresh = makeTempDir();
    writeFileBytes(fresh + "/x.vcf", readFileBytes(dir + "/x.vcf"));
    writeFileBytes(fresh + "/bad.tsv", "sample\tpopulation\nnobody\tP\n");
    RunResult none = runLdsubArgs(fresh, {"table", "x.vcf"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("x.vcf: a VCF file has no populations; give them with --popmap FILE"), std::string::npos);
    RunResult bad = runLdsubArgs(fresh, {"table", "x.vcf", "--popmap", "bad.tsv"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.tsv: line 2: sample \"nobody\" is not in x.vcf"), std::string::npos) << bad.err;
    EXPECT_EQ(listDir(fresh), (std::vector<std::string>{"bad.tsv", "x.vcf"}));
}

TEST(ReadersEndToEnd, VcfWrittenWithALocusMapCarriesItsPlaces) {
    const std::string dir = makeTempDir();
    writeFileBytes(dir + "/loci.tsv",
                   "locus\tchromosome\tposition\nfca8\tB1\t2.5e6\nfca23\tB 1\t3100000\nfca43\tB2\t0.5\n");
    RunResult r =
        runLdsubArgs(dir, {"convert", example("nancycats.gen"), "x.vcf", "--to", "vcf", "--locus-map", "loci.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("6 loci are not in the locus map loci.tsv and have no place"), std::string::npos) << r.err;
    const std::string vcf = readFileBytes(dir + "/x.vcf");
    // Whole positions become POS (chromosome names without blanks); 0.5 cM cannot, nor unplaced loci.
    for (const char* part : {"##contig=<ID=B1>\n##contig=<ID=B_1>\n##contig=<ID=un>\n", "\nB1\t2500000\tfca8\tN",
                             "\nB_1\t3100000\tfca23\tN", "\nun\t3\tfca43\tN", "\nun\t8\tfca96\tN"})
        EXPECT_NE(vcf.find(part), std::string::npos) << part;
    EXPECT_EQ(runCommand(dir, {"/usr/bin/bcftools", "view", "-o", "/dev/null", "x.vcf"}).status, 0);
    // Read back, the VCF places its loci by CHROM and POS.
    InputSummary s;
    ReadOptions o;
    o.populationMap = dir + "/x.vcf.popmap.tsv";
    const DataSet back = readInputFile(dir + "/x.vcf", InputFormat::automatic, &s, o);
    ASSERT_EQ(back.locusCount(), 9);
    EXPECT_EQ(back.loci[0].chromosome + ":" + back.loci[0].position, "B1:2500000");
    EXPECT_EQ(back.loci[2].chromosome + ":" + back.loci[2].position, "un:3");
    EXPECT_EQ(back.popCount(), 17);
}

TEST(ReadersEndToEnd, EmptyGenepopPopulationsHaveNoDataRows) {
    const std::string dir = makeTempDir();
    writeFileBytes(dir + "/e.gen",
                   "t\nA\nB\nPop\nx , 0101 0102\ny , 0202 0101\nz , 0102 0201\nPopulation\nPOP 3\nw , 0101 0102\n"
                   "v , 0202 0101\nu , 0102 0201\nPop\n");
    RunResult r = runLdsubArgs(dir, {"table", "e.gen", "-o", "e"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("e.gen: 2 populations have no individuals (a Pop line with none after it) and no data: pop2 "
                         "(line 8), pop4 (line 13)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("4 populations, 6 individuals"), std::string::npos) << r.err;
    // Every row of pop2 and pop4: n 0, status no_data.
    std::istringstream pairs(readFileBytes(dir + "/e.pairs.tsv"));
    std::string header, line;
    std::getline(pairs, header);
    auto cell = [](const std::string& row, const std::string& head, const std::string& name) {
        std::vector<std::string> cells, names;
        for (auto [text, out] : {std::pair{&row, &cells}, std::pair{&head, &names}}) {
            std::istringstream in(*text);
            std::string c;
            while (std::getline(in, c, '\t')) out->push_back(c);
        }
        const std::size_t at = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        return at < cells.size() ? cells[at] : std::string("?");
    };
    int empty = 0;
    while (std::getline(pairs, line)) {
        const std::string pop = cell(line, header, "population");
        if (pop != "pop2" && pop != "pop4") continue;
        ++empty;
        EXPECT_EQ(cell(line, header, "n"), "0") << line;
        EXPECT_EQ(cell(line, header, "status"), "no_data") << line;
    }
    EXPECT_EQ(empty, 2);
}

TEST(ReadersEndToEnd, LocusMapColumnsOfPairsTsv) {
    const std::string dir = makeTempDir();
    // fca8 and fca23 on one chromosome (in cM), fca43 on another, the rest unplaced.
    writeFileBytes(dir + "/loci.tsv", "fca8\t1\t12.5\nfca23\t1\t2.1\nfca43\tX\t100\n");
    const Tables t = tableOf(dir, {example("nancycats.gen"), "--locus-map", "loci.tsv", "--loci", "1-4"});
    const struct {
        const char* pair;
        const char* cells;
    } rows[] = {
        {"fca8\tfca23", "1\t1\t12.5\t2.1\t10.4"},  // |2.1 - 12.5| in double precision, shortest text
        {"fca8\tfca43", "1\tX\t12.5\t100\tNA"},    // across chromosomes
        {"fca23\tfca45", "1\tNA\t2.1\tNA\tNA"},    // fca45 unplaced
    };
    for (const auto& r : rows) {
        const std::string cells = std::string("\tP01\tNA\t") + r.pair + "\t" + r.cells + "\t";
        EXPECT_NE(t.pairs.find(cells), std::string::npos) << cells;
        // Combined rows: populations_combined stands between population and the loci.
        const std::string combined = std::string("\t") + r.pair + "\t" + r.cells + "\t";
        bool found = false;
        for (std::size_t at = t.pairs.find("\ncombined\tNA\t"); at != std::string::npos && !found;
             at = t.pairs.find("\ncombined\tNA\t", at + 1)) {
            const std::string line = t.pairs.substr(at + 1, t.pairs.find('\n', at + 1) - at - 1);
            found = line.find(combined) != std::string::npos;
        }
        EXPECT_TRUE(found) << combined;
    }
}
