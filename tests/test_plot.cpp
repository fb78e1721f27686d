// `ldsub plot`: the heat map of a pairs table, end to end.  Pictures are rendered by rsvg-convert
// and their pixels read back with libpng; the markup is checked by xmllint.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "plot/pairstable.h"
#include "plot/pngimage.h"
#include "tests/support.h"

namespace {

const char* const kColumns[] = {"scope",        "population", "locus_a", "locus_b", "n", "allele_pairs",
                                "r_common",     "variance",   "chisq",   "df",      "p", "p_report",
                                "p_bonferroni", "q_bh",       "status"};

// A row of the fixture; the columns the picture does not use get plain values.
struct Row {
    std::string scope, population, a, b;
    std::string r, p, q, status;
    std::string pPerm = "", qPerm = "";  // written only in tables with the permutation columns
};

// Four loci, two populations, pooled and combined, in the order ldsub table writes them.
std::vector<Row> fixtureRows() {
    const char* pairs[][2] = {{"A", "B"}, {"A", "C"}, {"A", "D"}, {"B", "C"}, {"B", "D"}, {"C", "D"}};
    struct Value {
        const char *r, *p, *q, *status;
    };
    // P1: (A,B) very small p and q, (A,C) large p, (A,D) no test, (B,C) and (B,D) p <= 0.05 with q > 0.05.
    const Value p1[] = {{"0.9", "1e-06", "1e-05", "ok"}, {"0.05", "0.5", "0.9", "ok"},  {"0.4", "NA", "NA", "no_test"},
                        {"0.3", "0.01", "0.2", "ok"},    {"-0.5", "0.03", "0.2", "ok"}, {"0.1", "0.2", "0.6", "ok"}};
    std::vector<Row> rows;
    for (int k = 0; k < 6; ++k) {
        std::string a = pairs[k][0], b = pairs[k][1];
        const Value& v = p1[k];
        rows.push_back({"subpop", "P1", a, b, v.r, v.p, v.q, v.status,
                        k == 0   ? "0.001"
                        : k == 1 ? "NA"
                                 : "0.5",
                        k == 0   ? "0.006"
                        : k == 1 ? "NA"
                                 : "0.9"});
        if (k == 5)
            rows.push_back({"subpop", "P2", a, b, "NA", "NA", "NA", "fixed", "NA", "NA"});
        else
            rows.push_back({"subpop", "P2", a, b, "0.2", "0.5", "0.9", "ok", "0.5", "0.9"});
        rows.push_back(
            {"pooled", "NA", a, b, "0.35", k == 0 ? "0.0001" : "0.5", k == 0 ? "0.0006" : "0.9", "ok", "0.5", "0.9"});
        rows.push_back(
            {"combined", "NA", a, b, "NA", k == 0 ? "1e-08" : "0.7", k == 0 ? "6e-08" : "0.9", "ok", "0.5", "0.9"});
    }
    return rows;
}

// The values of a row, by column name.
std::string field(const Row& row, const std::string& column) {
    if (column == "scope") return row.scope;
    if (column == "population") return row.population;
    if (column == "locus_a") return row.a;
    if (column == "locus_b") return row.b;
    if (column == "n") return "20";
    if (column == "allele_pairs") return row.scope == "combined" ? "NA" : "4";
    if (column == "r_common") return row.r;
    if (column == "variance") return row.scope == "combined" ? "NA" : "0.0125";
    if (column == "chisq") return row.status == "ok" ? "31.5" : "NA";
    if (column == "df") return row.status == "ok" ? "4" : "0";
    if (column == "p" || column == "p_report") return row.p;
    if (column == "p_bonferroni") return row.p == "NA" ? "NA" : "1";
    if (column == "q_bh") return row.q;
    if (column == "status") return row.status;
    if (column == "p_perm") return row.pPerm;
    if (column == "q_bh_perm") return row.qPerm;
    return "?";
}

std::string tableText(const std::vector<Row>& rows, const std::vector<std::string>& columns) {
    std::string text;
    for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "\t" : "") + columns[c];
    text += "\n";
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "\t" : "") + field(row, columns[c]);
        text += "\n";
    }
    return text;
}

std::vector<std::string> pairsColumns() { return {std::begin(kColumns), std::end(kColumns)}; }

std::string fixture() { return tableText(fixtureRows(), pairsColumns()); }

// Runs a program with `args` in `dir`; standard output and error are collected apart from `dir`.
RunResult runIn(const std::string& dir, const std::vector<std::string>& args) {
    static const std::string scratch = makeTempDir();
    const std::string outPath = scratch + "/out", errPath = scratch + "/err";
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) _exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFileBytes(outPath);
    r.err = readFileBytes(errPath);
    return r;
}

RunResult plot(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {LDSUB_BINARY, "plot"});
    return runIn(dir, args);
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // "#rrggbb" of the pixel at x, y.
    std::string colour(int x, int y) const {
        const unsigned char* p =
            rgba.data() +
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
        return text;
    }
    int alpha(int x, int y) const {
        return rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 +
                    3];
    }
};

Image decodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Image out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return Image{};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// The SVG rendered by rsvg-convert at one pixel per unit.
Image render(const std::string& dir, const std::string& svg) {
    RunResult r = runIn(dir, {"rsvg-convert", svg, "-o", "rendered.png"});
    EXPECT_EQ(r.status, 0) << "rsvg-convert (librsvg2-bin) must be installed: bash scripts/setup.sh\n" << r.err;
    Image image = decodePng(readFileBytes(dir + "/rendered.png"));
    ::unlink((dir + "/rendered.png").c_str());
    return image;
}

void expectWellFormed(const std::string& dir, const std::string& svg) {
    RunResult r = runIn(dir, {"xmllint", "--noout", svg});
    EXPECT_EQ(r.status, 0) << "xmllint (libxml2-utils) must be installed: bash scripts/setup.sh\n" << r.err;
    EXPECT_EQ(r.err, "");
}

struct Box {
    int x = -1, y = -1, size = 0;
    std::string fill;
};

// The cell whose hover text begins with `title` ("A × B, P1:").
Box cellOf(const std::string& svg, const std::string& title) {
    std::smatch m;
    std::regex pattern(
        "<rect x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" height=\"\\d+\" fill=\"(#[0-9a-f]{6})\"><title>" +
        std::regex_replace(title, std::regex("[.*+?()\\[\\]|^$\\\\]"), "\\$&"));
    Box box;
    if (std::regex_search(svg, m, pattern)) {
        box.x = std::stoi(m[1]);
        box.y = std::stoi(m[2]);
        box.size = std::stoi(m[3]);
        box.fill = m[4];
    }
    return box;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The panels' names in drawing order.
std::vector<std::string> panelNames(const std::string& svg) {
    std::vector<std::string> names;
    std::regex pattern("<g class=\"panel\">\n<text [^>]*>([^<]*)</text>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), pattern), end; it != end; ++it) names.push_back((*it)[1]);
    return names;
}

std::string dirWith(const std::string& name, const std::string& text) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/" + name, text);
    return dir;
}

const std::string kTimes = "\xC3\x97";

}  // namespace

TEST(PlotSteps, ColourStepsFollowMinusLog10PInStepsOfPointEight) {
    struct Case {
        double p;
        int step;
    } cases[] = {{1, 0},       {0.16, 0},    {0.158, 1},    {0.0252, 1}, {0.025, 2},  {0.004, 2}, {0.0039, 3},
                 {0.00064, 3}, {0.00063, 4}, {0.000101, 4}, {0.0001, 5}, {1e-300, 5}, {0, 5}};
    for (const Case& c : cases) EXPECT_EQ(probabilityStep(c.p), c.step) << c.p;
    struct RCase {
        double r;
        int step;
    } rcases[] = {{0, 0}, {0.19, 0}, {0.2, 1}, {-0.5, 2}, {0.79, 3}, {0.8, 4}, {1, 4}, {-1.2, 4}};
    for (const RCase& c : rcases) EXPECT_EQ(correlationStep(c.r), c.step) << c.r;
}

TEST(PlotRender, CellColoursAndMarksAsRendered) {
    std::string dir = dirWith("fix.pairs.tsv", fixture());
    RunResult r = plot(dir, {"fix.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fileExists(dir + "/fix.svg"));
    expectWellFormed(dir, "fix.svg");
    std::string svg = readFileBytes(dir + "/fix.svg");
    Image image = render(dir, "fix.svg");
    ASSERT_GT(image.width, 0);

    struct Case {
        const char* title;
        const char* fill;    // the cell away from its mark
        const char* centre;  // the cell's centre: the dot, or the fill
    } cases[] = {
        {"A × B, P1: n 20", "#a50f15", "#000000"},  // p = 1e-6, q = 1e-5: top red and the dot
        {"A × C, P1: n 20", "#ffffff", "#ffffff"},  // p = 0.5: white, no mark
        {"A × D, P1: no test (no_test)", "#d9d9d9", "#d9d9d9"},
        {"B × C, P1: n 20", "#fcae91", "#fcae91"},  // p = 0.01: the ring leaves the centre
        {"B × D, P1: n 20", "#fee5d9", "#fee5d9"},  // p = 0.03
        {"C × D, P2: no test (fixed)", "#d9d9d9", "#d9d9d9"},
        {"A × B, pooled: n 20", "#a50f15", "#000000"},  // p = 1e-4: -log10 p = 4 is the top step
        {"A × B, combined: n 20", "#a50f15", "#000000"},
        {"A × C, combined: n 20", "#ffffff", "#ffffff"},
    };
    for (const Case& c : cases) {
        Box box = cellOf(svg, std::regex_replace(c.title, std::regex("×"), kTimes));
        ASSERT_GE(box.x, 0) << c.title;
        EXPECT_EQ(box.fill, c.fill) << c.title;
        EXPECT_EQ(image.colour(box.x + 2, box.y + 2), c.fill) << c.title;
        EXPECT_EQ(image.colour(box.x + box.size / 2, box.y + box.size / 2), c.centre) << c.title;
    }
    // The ring of (B, C): dark on its circle, 0.3 of a cell from the centre.
    Box ring = cellOf(svg, "B " + kTimes + " C, P1:");
    std::string onRing = image.colour(ring.x + ring.size / 2 + ring.size * 3 / 10, ring.y + ring.size / 2);
    EXPECT_LT(std::stoi(onRing.substr(1, 2), nullptr, 16), 0x80) << onRing;
}

TEST(PlotRender, ValueChoosesWhatColoursTheCells) {
    std::vector<std::string> columns = pairsColumns();
    columns.push_back("p_perm");
    columns.push_back("q_bh_perm");
    std::string dir = dirWith("fix.pairs.tsv", tableText(fixtureRows(), columns));
    struct Case {
        const char* value;
        const char* title;
        const char* fill;
        const char* centre;
    } cases[] = {
        {"q", "B × C, P1:", "#ffffff", "#ffffff"},     // q = 0.2: white; its ring stays (p = 0.01)
        {"q", "A × B, P1:", "#a50f15", "#000000"},     // q = 1e-5
        {"r", "A × B, P1:", "#000000", "#ffffff"},     // |r| = 0.9 black, and the dot white on it
        {"r", "B × D, P1:", "#808080", "#808080"},     // |r| = 0.5
        {"r", "A × C, P1:", "#ffffff", "#ffffff"},     // |r| = 0.05
        {"perm", "A × B, P1:", "#fb6a4a", "#000000"},  // p_perm = 0.001, q_bh_perm = 0.006
        {"perm", "A × C, P1:", "#d9d9d9", "#d9d9d9"},  // p_perm NA: no test
        {"perm", "B × C, P1:", "#ffffff", "#ffffff"},  // p_perm = 0.5: no ring though p = 0.01
    };
    for (const Case& c : cases) {
        std::string out = std::string("v-") + c.value + ".svg";
        RunResult r = plot(dir, {"fix.pairs.tsv", "--value", c.value, "-o", out, "--force"});
        ASSERT_EQ(r.status, 0) << c.value << "\n" << r.err;
        expectWellFormed(dir, out);
        std::string svg = readFileBytes(dir + "/" + out);
        Image image = render(dir, out);
        Box box = cellOf(svg, std::regex_replace(c.title, std::regex("×"), kTimes));
        ASSERT_GE(box.x, 0) << c.value << " " << c.title;
        EXPECT_EQ(image.colour(box.x + 2, box.y + 2), c.fill) << c.value << " " << c.title;
        EXPECT_EQ(image.colour(box.x + box.size / 2, box.y + box.size / 2), c.centre) << c.value << " " << c.title;
    }
    std::string r = readFileBytes(dir + "/v-r.svg");
    EXPECT_EQ(panelNames(r), (std::vector<std::string>{"P1", "P2", "pooled"})) << "no r, no combined panel";
    EXPECT_NE(r.find("|r_common|"), std::string::npos);
    std::string perm = readFileBytes(dir + "/v-perm.svg");
    EXPECT_NE(perm.find("q_bh_perm \xE2\x89\xA4 0.05: 1 of 4 tests"), std::string::npos);
}

TEST(PlotLayout, PanelsCellsCountsAndSelection) {
    std::string dir = dirWith("fix.pairs.tsv", fixture());
    ASSERT_EQ(plot(dir, {"fix.pairs.tsv", "--quiet"}).status, 0);
    std::string svg = readFileBytes(dir + "/fix.svg");
    EXPECT_EQ(panelNames(svg), (std::vector<std::string>{"P1", "P2", "pooled", "combined"}));
    EXPECT_EQ(count(svg, "<rect x="), 4u * 6u + 1u + 7u) << "4 panels x 4·3/2 cells, background, 7 legend swatches";
    for (const char* name : {"P1:", "P2:", "pooled:", "combined:"})
        EXPECT_EQ(count(svg, ", " + std::string(name) + " "), 6u) << name;
    EXPECT_NE(svg.find(">q_bh \xE2\x89\xA4 0.05: 1 of 5 tests<"), std::string::npos);  // P1
    EXPECT_NE(svg.find(">q_bh \xE2\x89\xA4 0.05: 0 of 5 tests<"), std::string::npos);  // P2: one pair fixed
    EXPECT_EQ(count(svg, ">q_bh \xE2\x89\xA4 0.05: 1 of 6 tests<"), 2u);               // pooled, combined
    EXPECT_EQ(count(svg, "<circle "), 2u + 5u) << "legend ring and dot; P1: a dot and two rings, pooled, combined";
    EXPECT_NE(svg.find("Benjamini\xE2\x80\x93Hochberg"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> panels;
    } cases[] = {
        {{"--pops", "P2"}, {"P2", "pooled", "combined"}},
        {{"--pops", "1"}, {"P1", "pooled", "combined"}},
        {{"--pops", "2,P1", "--scope", "subpop"}, {"P1", "P2"}},
        {{"--pops", "1-2", "--scope", "combined,pooled"}, {"pooled", "combined"}},
        {{"--scope", "pooled"}, {"pooled"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fix.pairs.tsv", "-o", "sel.svg", "--force", "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = plot(dir, args);
        ASSERT_EQ(r.status, 0) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(panelNames(readFileBytes(dir + "/sel.svg")), c.panels) << c.args[1];
    }
}

TEST(PlotLayout, APairWithoutARowIsGreyWithItsReason) {
    std::vector<Row> rows = fixtureRows();
    rows.erase(rows.begin() + 1);  // P2's row of (A, B)
    std::string dir = dirWith("gap.pairs.tsv", tableText(rows, pairsColumns()));
    RunResult r = plot(dir, {"gap.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ldsub plot: 4 panels, 4 loci -> gap.svg ("), std::string::npos) << r.err;
    std::string svg = readFileBytes(dir + "/gap.svg");
    EXPECT_EQ(cellOf(svg, "A " + kTimes + " B, P2: no row in the table").fill, "#d9d9d9");
    EXPECT_NE(svg.find(">q_bh \xE2\x89\xA4 0.05: 0 of 4 tests<"), std::string::npos);
}

TEST(PlotLayout, SameTableGivesTheSameBytesWhateverTheColumnOrder) {
    std::vector<std::string> reversed = pairsColumns();
    std::reverse(reversed.begin(), reversed.end());
    reversed.insert(reversed.begin() + 3, "extra");  // a column the picture does not use
    std::string dir = dirWith("a.pairs.tsv", fixture());
    writeFileBytes(dir + "/b.pairs.tsv", tableText(fixtureRows(), reversed));
    writeFileBytes(dir + "/c.pairs.tsv", crlf(fixture()));
    ASSERT_EQ(plot(dir, {"a.pairs.tsv", "-o", "one.svg"}).status, 0);
    ASSERT_EQ(plot(dir, {"a.pairs.tsv", "-o", "two.svg"}).status, 0);
    ASSERT_EQ(plot(dir, {"b.pairs.tsv", "-o", "three.svg"}).status, 0);
    ASSERT_EQ(plot(dir, {"c.pairs.tsv", "-o", "four.svg"}).status, 0);
    std::string one = readFileBytes(dir + "/one.svg");
    EXPECT_EQ(one, readFileBytes(dir + "/two.svg"));
    // The file's name is in the title; the rest is the same.
    auto named = [](std::string s, const std::string& from) {
        return std::regex_replace(s, std::regex(from), "a.pairs");
    };
    EXPECT_EQ(one, named(readFileBytes(dir + "/three.svg"), "b\\.pairs"));
    EXPECT_EQ(one, named(readFileBytes(dir + "/four.svg"), "c\\.pairs"));
    RunResult toOut = plot(dir, {"a.pairs.tsv", "-o", "-", "--quiet"});
    EXPECT_EQ(toOut.status, 0);
    EXPECT_EQ(toOut.out, one);
}

TEST(PlotLayout, NamesAreEscapedAndAnyBytesGiveWellFormedMarkup) {
    std::vector<Row> rows = fixtureRows();
    for (Row& row : rows) {
        if (row.population == "P1") row.population = "North & <South> \"bay\"";
        if (row.a == "A") row.a = "Loc\xE9";  // Latin-1, not UTF-8
        if (row.b == "D") row.b = "\xCE\xB1-\x01";
    }
    std::string dir = dirWith("odd.pairs.tsv", tableText(rows, pairsColumns()));
    RunResult r = plot(dir, {"odd.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectWellFormed(dir, "odd.svg");
    std::string svg = readFileBytes(dir + "/odd.svg");
    EXPECT_NE(svg.find(">North &amp; &lt;South&gt; &quot;bay&quot;</text>"), std::string::npos);
    EXPECT_NE(svg.find("Loc\xC3\xA9 " + kTimes + " B, North &amp; "), std::string::npos);
    EXPECT_NE(svg.find(">\xCE\xB1-\xEF\xBF\xBD</text>"), std::string::npos);
}

namespace {

// A generated table of more than 100 loci: one population and pooled; the pair (L1, L2) has the
// smallest p, every pair (L1, Lk) of the population no test.
std::string largeTable(int loci) {
    std::string text =
        "scope\tpopulation\tlocus_a\tlocus_b\tn\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\t"
        "p_report\tp_bonferroni\tq_bh\tstatus\n";
    uint32_t state = 7;
    for (int a = 1; a < loci; ++a)
        for (int b = a + 1; b <= loci; ++b) {
            state = state * 1103515245u + 12345u;
            std::string p = a == 1 && b == 2 ? "1e-09" : "0." + std::to_string(100000 + state % 900000);
            std::string pair = "L" + std::to_string(a) + "\tL" + std::to_string(b) + "\t";
            if (a == 1 && b > 2)
                text += "subpop\tOnly\t" + pair + "3\t4\t0.1\t0.01\tNA\t0\tNA\tNA\tNA\tNA\tno_test\n";
            else
                text += "subpop\tOnly\t" + pair + "30\t4\t0.1\t0.01\t9.5\t4\t" + p + "\t" + p + "\t1\t" + p + "\tok\n";
            text += "pooled\tNA\t" + pair + "60\t4\t0.1\t0.01\t9.5\t4\t" + p + "\t" + p + "\t1\t" + p + "\tok\n";
        }
    return text;
}

}  // namespace

TEST(PlotRaster, MoreThanAHundredLociDrawOneImagePerPanel) {
    const int loci = 120, side = 119, cell = 600 / side;
    std::string dir = dirWith("big.pairs.tsv", largeTable(loci));
    RunResult r = plot(dir, {"big.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectWellFormed(dir, "big.svg");
    std::string svg = readFileBytes(dir + "/big.svg");
    EXPECT_EQ(panelNames(svg), (std::vector<std::string>{"Only", "pooled"}));
    EXPECT_EQ(count(svg, "<image "), 2u);
    EXPECT_EQ(count(svg, "<title>"), 1u) << "the document's title only: no per-cell values";
    EXPECT_EQ(svg.find(">L7<"), std::string::npos) << "no locus names";
    EXPECT_NE(svg.find(">50</text>"), std::string::npos);
    EXPECT_NE(svg.find(">100</text>"), std::string::npos);
    EXPECT_NE(svg.find("without locus names, marks or values"), std::string::npos);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m,
                                  std::regex("<image x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" [^>]*"
                                             "base64,([A-Za-z0-9+/=]+)\"")));
    int x0 = std::stoi(m[1]), y0 = std::stoi(m[2]);
    EXPECT_EQ(std::stoi(m[3]), side * cell);
    std::string b64 = m[4];
    std::string png;
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : 63;
    };
    for (std::size_t k = 0; k + 4 <= b64.size(); k += 4) {
        int v = digit(b64[k]) << 18 | digit(b64[k + 1]) << 12 | (b64[k + 2] == '=' ? 0 : digit(b64[k + 2]) << 6) |
                (b64[k + 3] == '=' ? 0 : digit(b64[k + 3]));
        png += static_cast<char>(v >> 16);
        if (b64[k + 2] != '=') png += static_cast<char>(v >> 8 & 0xFF);
        if (b64[k + 3] != '=') png += static_cast<char>(v & 0xFF);
    }
    Image cells = decodePng(png);
    ASSERT_EQ(cells.width, side * cell);
    ASSERT_EQ(cells.height, side * cell);
    EXPECT_EQ(cells.colour(1, 1), "#a50f15") << "(L1, L2): p = 1e-9";
    EXPECT_EQ(cells.colour(cell / 2, 5 * cell + cell / 2), "#d9d9d9") << "(L1, L7): no test";
    EXPECT_EQ(cells.alpha(side * cell - 1, 0), 0) << "the upper triangle is transparent";
    EXPECT_EQ(cells.alpha(0, side * cell - 1), 255);

    Image image = render(dir, "big.svg");
    ASSERT_GT(image.width, x0 + 2);
    EXPECT_EQ(image.colour(x0 + 1, y0 + 1), "#a50f15");
    EXPECT_EQ(image.colour(x0 + cell / 2, y0 + 5 * cell + cell / 2), "#d9d9d9");
}

TEST(PlotRaster, PngEncoderKeepsPaletteAndTransparency) {
    std::vector<uint8_t> pixels = {0, 1, 2, 3, 4, 5, 6, 7, 7, 0, 1, 2, 3, 4, 5};  // 5 x 3, odd width
    std::vector<uint32_t> palette = {0xffffff, 0xfee5d9, 0xfcae91, 0xfb6a4a, 0xde2d26, 0xa50f15, 0xd9d9d9, 0x123456};
    std::string png = encodePalettePng(5, 3, pixels, palette, 7);
    EXPECT_EQ(png, encodePalettePng(5, 3, pixels, palette, 7));
    Image image = decodePng(png);
    ASSERT_EQ(image.width, 5);
    ASSERT_EQ(image.height, 3);
    for (int k = 0; k < 15; ++k) {
        int x = k % 5, y = k / 5;
        if (pixels[static_cast<std::size_t>(k)] == 7) {
            EXPECT_EQ(image.alpha(x, y), 0) << k;
            continue;
        }
        char want[8];
        std::snprintf(want, sizeof want, "#%06x", palette[pixels[static_cast<std::size_t>(k)]]);
        EXPECT_EQ(image.colour(x, y), want) << k;
        EXPECT_EQ(image.alpha(x, y), 255) << k;
    }
    std::string b64;
    appendBase64(b64, "");
    appendBase64(b64, "M");
    appendBase64(b64, "Ma");
    appendBase64(b64, "Man");
    EXPECT_EQ(b64, "TQ==TWE=TWFu");
}

TEST(PlotBadInput, RefusedWithFileLineAndColumnAndNoPicture) {
    const std::string good = fixture();
    auto lineOf = [](const std::string& text, int line) {
        std::size_t start = 0;
        for (int k = 1; k < line; ++k) start = text.find('\n', start) + 1;
        return text.substr(start, text.find('\n', start) - start);
    };
    auto withLine = [&good](int line, const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t nl; (nl = good.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(good.substr(start, nl - start));
        lines[static_cast<std::size_t>(line - 1)] = text;
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    };
    std::vector<std::string> noQ = pairsColumns();
    noQ.erase(std::find(noQ.begin(), noQ.end(), "q_bh"));
    std::string binary(1 << 21, 'x');
    const std::vector<Row> rows = fixtureRows();
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> options;
        int status;
        const char* errPattern;
    } cases[] = {
        {"an Ohta table",
         "locus_a\tlocus_b\tpopulations\td2_is\td2p_is\td2_st\td2p_st\td2_it\nA\tB\t2\t0\t0\t0\t0\t0\n",
         {},
         1,
         "^ldsub: in.pairs.tsv, line 1: not a pairs table of ldsub table"},
        {"a frequency table",
         "scope\tpopulation\tlocus\tallele\tcode\tcount\ttyped\tfreq\n",
         {},
         1,
         "^ldsub: in.pairs.tsv, line 1: not a pairs table"},
        {"an allele pairs table",
         "scope\tpopulation\tlocus_a\tlocus_b\tallele_a\tallele_b\tt\td\tr\tchisq\tp\tp_report\n",
         {},
         1,
         "line 1: this is a table of allele pairs"},
        {"an empty file", "", {}, 1, "^ldsub: in.pairs.tsv is empty"},
        {"one column", "scope\n", {}, 1, "line 1: not a pairs table"},
        {"a header alone", tableText({}, pairsColumns()), {}, 1, "^ldsub: in.pairs.tsv holds a header and no rows"},
        {"no line ends in 2 MiB", binary, {}, 1, "^ldsub: in.pairs.tsv, line 1: a line longer than 1 MiB"},
        {"no q_bh column",
         tableText(fixtureRows(), noQ),
         {},
         1,
         "^ldsub: in.pairs.tsv, line 1: the column q_bh is missing"},
        {"perm without p_perm", good, {"--value", "perm"}, 1, "line 1: the column p_perm is missing; --value perm"},
        {"a short row",
         withLine(3, "subpop\tP2\tA\tB\t20"),
         {},
         1,
         "^ldsub: in.pairs.tsv, line 3: 5 fields where the header has 15 columns\n$"},
        {"a long row",
         withLine(3, lineOf(good, 2) + "\textra"),
         {},
         1,
         "^ldsub: in.pairs.tsv, line 3: more fields than the 15 columns"},
        {"a word for p",
         withLine(2, "subpop\tP1\tA\tB\t20\t4\t0.9\t0.0125\t31.5\t4\tsmall\t1e-06\t1\t1e-05\tok"),
         {},
         1,
         "^ldsub: in.pairs.tsv, line 2, column p: \"small\" is not a number"},
        {"p above 1",
         withLine(2, "subpop\tP1\tA\tB\t20\t4\t0.9\t0.0125\t31.5\t4\t1.5\t1e-06\t1\t1e-05\tok"),
         {},
         1,
         "line 2, column p: \"1.5\" is not a probability between 0 and 1"},
        {"NA for q of a test",
         withLine(2, "subpop\tP1\tA\tB\t20\t4\t0.9\t0.0125\t31.5\t4\t0.1\t0.1\t1\tNA\tok"),
         {},
         1,
         "line 2, column q_bh: NA in a row whose pair has a test"},
        {"a word for chisq",
         withLine(2, "subpop\tP1\tA\tB\t20\t4\t0.9\t0.0125\t3x\t4\t0.1\t0.1\t1\t0.1\tok"),
         {},
         1,
         "line 2, column chisq: \"3x\" is not a number"},
        {"an unknown scope",
         withLine(4, "global\tNA\tA\tB\t20\t4\t0.35\t0.0125\t31.5\t4\t0.5\t0.5\t1\t0.9\tok"),
         {},
         1,
         "line 4, column scope: \"global\" is not subpop, pooled or combined"},
        {"an unknown status",
         withLine(2, "subpop\tP1\tA\tB\t20\t4\t0.9\t0.0125\t31.5\t4\t0.1\t0.1\t1\t0.1\tgood"),
         {},
         1,
         "line 2, column status: \"good\" is not one of"},
        {"a pair twice",
         withLine(6, "subpop\tP1\tA\tB\t20\t4\t0.05\t0.0125\t31.5\t4\t0.5\t0.5\t1\t0.9\tok"),
         {},
         1,
         "^ldsub: in.pairs.tsv, line 6: a second row for the pair A, B in the population P1\n$"},
        {"a locus with itself",
         withLine(2, "subpop\tP1\tA\tA\t20\t4\t0.9\t0.0125\t31.5\t4\t0.1\t0.1\t1\t0.1\tok"),
         {},
         1,
         "line 2: the pair joins the locus A with itself"},
        {"an unknown population",
         good,
         {"--pops", "P1,Nowhere"},
         1,
         "^ldsub: --pops: in.pairs.tsv has no population named \"Nowhere\""},
        {"a population beyond the file's",
         good,
         {"--pops", "1-3"},
         1,
         "^ldsub: --pops 1-3: in.pairs.tsv holds 2 populations\n$"},
        {"a scope not in the file",
         tableText({rows[0], rows[1]}, pairsColumns()),
         {"--scope", "pooled"},
         1,
         "--scope pooled: in.pairs.tsv has no pooled rows"},
        {"the picture is the input", good, {"-o", "in.pairs.tsv"}, 1, "the output in.pairs.tsv is the input"},
        {"an unknown option", good, {"--colour", "red"}, 64, "--colour"},
        {"an unknown value", good, {"--value", "d"}, 64, "--value"},
        {"an unknown scope option",
         good,
         {"--scope", "subpop,all"},
         64,
         "--scope: \"all\" is not subpop, pooled or combined\nRun 'ldsub plot --help' for the usage.\n$"},
        {"an empty picture name", good, {"-o", ""}, 64, "^ldsub plot: --output: the name is empty"},
        {"alpha of 0", good, {"--alpha", "0"}, 64, "--alpha must be above 0"},
        {"alpha not a number", good, {"--alpha", "five"}, 64, "--alpha"},
        {"an empty --pops item", good, {"--pops", "P1,"}, 64, "an empty item"},
    };
    for (const Case& c : cases) {
        std::string dir = dirWith("in.pairs.tsv", c.input);
        std::vector<std::string> args = {"in.pairs.tsv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = plot(dir, args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.errPattern))) << c.what << "\n" << r.err;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.pairs.tsv"}) << c.what;
    }

    std::string dir = makeTempDir();
    RunResult missing = plot(dir, {"none.pairs.tsv"});
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("none.pairs.tsv"), std::string::npos);
    EXPECT_EQ(plot(dir, {}).status, 64);
    EXPECT_TRUE(listDir(dir).empty());
}

TEST(PlotBadInput, AnExistingPictureIsKeptUnlessForce) {
    std::string dir = dirWith("in.pairs.tsv", fixture());
    writeFileBytes(dir + "/in.svg", "old");
    RunResult r = plot(dir, {"in.pairs.tsv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in.svg exists; use --force"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/in.svg"), "old");
    r = plot(dir, {"in.pairs.tsv", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/in.svg").substr(0, 5), "<?xml");
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"in.pairs.tsv", "in.svg"}));
    // A picture that cannot be written completely leaves nothing behind.
    r = plot(dir, {"in.pairs.tsv", "-o", "/dev/full"});
    EXPECT_EQ(r.status, 1) << "/dev/full exists: refused without --force";
    r = plot(dir, {"in.pairs.tsv", "-o", "no/such/dir/x.svg"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"in.pairs.tsv", "in.svg"}));
}

TEST(PlotReadmePicture, ScriptRendersAPngFromAPairsTable) {
    std::vector<Row> rows;
    const char* pairs[][2] = {{"fca8", "fca23"}, {"fca8", "fca43"}, {"fca23", "fca43"}};
    for (const auto& pair : pairs) {
        for (int p = 1; p <= 5; ++p)
            rows.push_back({"subpop", "P0" + std::to_string(p), pair[0], pair[1], "0.3", p == 1 ? "1e-05" : "0.4",
                            p == 1 ? "4e-05" : "0.8", "ok"});
        rows.push_back({"pooled", "NA", pair[0], pair[1], "0.2", "0.02", "0.06", "ok"});
        rows.push_back({"combined", "NA", pair[0], pair[1], "NA", "0.3", "0.3", "ok"});
    }
    std::string dir = dirWith("cats.pairs.tsv", tableText(rows, pairsColumns()));
    RunResult r =
        runIn(dir, {"env", std::string("LDSUB=") + LDSUB_BINARY, "bash", sourceDir() + "/scripts/readme-picture.sh",
                    dir + "/cats.pairs.tsv", dir + "/out/cats.png"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Image image = decodePng(readFileBytes(dir + "/out/cats.png"));
    EXPECT_GT(image.width, 300);
    EXPECT_GT(image.height, 200);
    EXPECT_EQ(image.colour(1, 1), "#ffffff");
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"cats.pairs.tsv", "out"})) << "nothing else left behind";
}
