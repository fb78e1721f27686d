// `ldsub plot`: the heat map of a pairs table, end to end.  Pictures are rendered by rsvg-convert
// and their pixels read back with libpng; the markup is checked by xmllint.
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <png.h>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "plot/figure.h"
#include "plot/locusorder.h"
#include "plot/pairstable.h"
#include "plot/pngimage.h"
#include "plot/svgtext.h"
#include "tests/support.h"

namespace {

// The column names in the order the fixture tables are written. Rows typed by hand in the refusal
// tests follow this order, and their messages expect a header of 15 columns. A name added or moved
// here also needs a value in field(), new hand-typed rows, and a check of the insertion places
// counted from begin(), such as begin() + 4 for the columns after locus_b.
const char* const kColumns[] = {"scope",        "population", "locus_a", "locus_b", "n", "allele_pairs",
                                "r_common",     "variance",   "chisq",   "df",      "p", "p_report",
                                "p_bonferroni", "q_bh",       "status"};

// A row of the fixture; the columns the picture does not use get plain values.
struct Row {
    // The values are text, not numbers, so that NA and a spelling such as 1e-06 reach the table
    // exactly as given. Rows are built by position in braces, so the order of these members is
    // part of every fixture below.
    std::string scope, population, a, b;
    std::string r, p, q, status;
    // The defaults let a row be written with its first eight values alone, as mappedTable does.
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
        // The permutation values of P1 differ from its asymptotic ones on purpose: (A, B) has p
        // 1e-06 but p_perm 0.001, and (A, C) has p 0.5 but p_perm NA. A picture drawn from the
        // wrong pair of columns therefore shows another colour or another count of tests.
        rows.push_back({"subpop", "P1", a, b, v.r, v.p, v.q, v.status,
                        k == 0   ? "0.001"
                        : k == 1 ? "NA"
                                 : "0.5",
                        k == 0   ? "0.006"
                        : k == 1 ? "NA"
                                 : "0.9"});
        // P2 has no test for (C, D), so it counts 5 tests of 6 pairs, none of them with a small q.
        if (k == 5)
            rows.push_back({"subpop", "P2", a, b, "NA", "NA", "NA", "fixed", "NA", "NA"});
        else
            rows.push_back({"subpop", "P2", a, b, "0.2", "0.5", "0.9", "ok", "0.5", "0.9"});
        // In the pooled and the combined rows (A, B) alone has a q of at most 0.05, which makes
        // both panels count 1 of 6.
        rows.push_back(
            {"pooled", "NA", a, b, "0.35", k == 0 ? "0.0001" : "0.5", k == 0 ? "0.0006" : "0.9", "ok", "0.5", "0.9"});
        // r_common is NA in all combined rows, so a picture of r has nothing to draw for that
        // scope and leaves the panel out.
        rows.push_back(
            {"combined", "NA", a, b, "NA", k == 0 ? "1e-08" : "0.7", k == 0 ? "6e-08" : "0.9", "ok", "0.5", "0.9"});
    }
    return rows;
}

// The values of a row, by column name.
std::string field(const Row& row, const std::string& column) {
    // The values that vary come from the row; the others are fixed or follow from its scope and
    // status. A pair without a test keeps n 20 but gets NA for chisq and 0 for df, so the row
    // stays consistent with its status.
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
    // p_report repeats p, so a row's p is given once and the two columns agree.
    if (column == "p" || column == "p_report") return row.p;
    if (column == "p_bonferroni") return row.p == "NA" ? "NA" : "1";
    if (column == "q_bh") return row.q;
    if (column == "status") return row.status;
    if (column == "p_perm") return row.pPerm;
    if (column == "q_bh_perm") return row.qPerm;
    // An unknown column gets a visible mark, not an error: tests add columns such as t2 or
    // shuffles to a header and then look for "shuffles ?" in the hover text, or check that the
    // extra column changes nothing.
    return "?";
}

// Writes a header and one line per row, with the columns in the order asked for, whatever order
// Row keeps. No rows gives a header alone, which is itself one of the refused inputs. Every line
// ends in a newline, and withLine relies on that when it splits the text again.
std::string tableText(const std::vector<Row>& rows, const std::vector<std::string>& columns) {
    std::string text;
    // The tab goes before each field but the first, so a line neither begins nor ends with an
    // empty field. The parentheses are needed because + binds tighter than the conditional.
    for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "\t" : "") + columns[c];
    text += "\n";
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "\t" : "") + field(row, columns[c]);
        text += "\n";
    }
    return text;
}

// A new vector on each call, so a test may insert, erase or reverse columns without changing the
// header of the next one.
std::vector<std::string> pairsColumns() { return {std::begin(kColumns), std::end(kColumns)}; }

// The plain table: 24 rows under the 15 columns, without permutation columns, so pictures of it
// use p and q_bh by default.
std::string fixture() { return tableText(fixtureRows(), pairsColumns()); }

// Runs a program with `args` in `dir`; standard output and error are collected apart from `dir`.
RunResult runIn(const std::string& dir, const std::vector<std::string>& args) {
    // One scratch directory serves the whole test process. Keeping the two output files out of
    // `dir` matters because many tests compare the listing of `dir` exactly with the files the
    // program should leave there. The files are truncated on each run, so runs must follow one
    // another, not overlap.
    static const std::string scratch = makeTempDir();
    const std::string outPath = scratch + "/out", errPath = scratch + "/err";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Both files are opened before the chdir, so their paths are resolved from the directory
        // of the parent process. A failure of this set-up exits with 126, apart from the 127 of a
        // program that could not be started.
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) _exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // execvp takes an array of pointers ended by a null pointer. The pointers lead into the
        // strings of `args`, which live until the new program replaces this process.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only if execvp failed, for it does not return on success. _exit leaves without
        // running the exit handlers or flushing the stdio buffers that the child copied from the
        // test process; exit would do both a second time.
        _exit(127);
    }
    // The files are read only after the wait, when the program has ended and its output is
    // complete.
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult r;
    // A program killed by a signal reports 128 plus the signal's number, as a shell does: an
    // abort, signal 6, gives 134. A crash can thus not pass for one of the small statuses the
    // tests expect, such as 0 or 1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFileBytes(outPath);
    r.err = readFileBytes(errPath);
    return r;
}

RunResult plot(const std::string& dir, std::vector<std::string> args) {
    // The binary and the subcommand go in front of the options. `args` is taken by value, so the
    // caller's vector stays as it was and can go into a message later.
    args.insert(args.begin(), {LDSUB_BINARY, "plot"});
    return runIn(dir, args);
}

// A decoded picture: four bytes per pixel, red, green, blue and alpha, row after row from the top
// with no padding between rows. A width of 0 means that decoding failed.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // "#rrggbb" of the pixel at x, y.
    std::string colour(int x, int y) const {
        // The pixel's first byte lies at (y · width + x) · 4. In a picture 1800 wide, x = 3 and y
        // = 2 give (3600 + 3) · 4 = 14412. Neither coordinate is checked, so the caller must stay
        // within the picture.
        const unsigned char* p =
            rgba.data() +
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        // Eight characters hold the hash sign, six hexadecimal digits and the terminating zero.
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
        return text;
    }
    // Alpha is the fourth byte of the pixel, 0 for transparent and 255 for opaque. colour()
    // ignores it, so a transparent pixel needs this check of its own.
    int alpha(int x, int y) const {
        return rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 +
                    3];
    }
};

// Counts the pixels of a square less a margin of 3 on each side, where grid lines and neighbouring
// cells would blend in. More than a third must be exactly the no-test grey and more than a tenth
// clearly darker. For a size of 20 that is 14 · 14 = 196 pixels, of which at least 66 must be grey
// and 20 dark. A plain grey cell fails for want of dark lines.
bool hatchedImpl(const Image& image, int x0, int y0, int size) {
    int grey = 0, dark = 0, all = 0;
    for (int y = y0 + 3; y < y0 + size - 3; ++y)
        for (int x = x0 + 3; x < x0 + size - 3; ++x) {
            std::string c = image.colour(x, y);
            ++all;
            if (c == "#d9d9d9") ++grey;
            // The red channel alone decides, which is enough to tell grey lines from the grey
            // ground 0xd9. Blended pixels at the edge of a line, between 0xc0 and 0xd8, count as
            // neither.
            if (std::stoi(c.substr(1, 2), nullptr, 16) < 0xc0) ++dark;
        }
    // A size of 6 or less leaves no pixels to look at, and the answer is then false. The shares
    // are compared by multiplication, without rounding.
    return all > 0 && grey * 3 > all && dark * 10 > all;
}

// Decodes with libpng's simplified interface in its two steps: the first reads the header, the
// second the pixels in the format set between them. Any failure returns an empty Image, so a test
// that checks the width first reports bad data as a width of 0.
Image decodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Image out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    // The format has to be set before the buffer is sized, because PNG_IMAGE_SIZE depends on it.
    // RGBA makes libpng expand a palette picture to four bytes per pixel, so palette and
    // true-colour files are read alike.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // The buffer already has its size here, so a fresh Image is returned instead of `out`, which
    // would hold bytes without a width.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return Image{};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// The SVG rendered by rsvg-convert at one pixel per layout unit (a tenth of a millimetre: 254 dpi).
Image render(const std::string& dir, const std::string& svg) {
    // At 254 dpi a millimetre is 10 pixels, so a coordinate found in the markup is also the pixel
    // to look at. The two options set the horizontal and the vertical resolution and must stay
    // equal, or cells would no longer be square.
    RunResult r = runIn(dir, {"rsvg-convert", "-d", "254", "-p", "254", svg, "-o", "rendered.png"});
    EXPECT_EQ(r.status, 0) << "rsvg-convert (librsvg2-bin) must be installed: bash scripts/setup.sh\n" << r.err;
    // The rendered file is read into memory and then removed, so that the directory holds again
    // just the input and what the program under test wrote.
    Image image = decodePng(readFileBytes(dir + "/rendered.png"));
    ::unlink((dir + "/rendered.png").c_str());
    return image;
}

// Both checks are needed, for xmllint can print a warning and still exit with 0.
void expectWellFormed(const std::string& dir, const std::string& svg) {
    RunResult r = runIn(dir, {"xmllint", "--noout", svg});
    EXPECT_EQ(r.status, 0) << "xmllint (libxml2-utils) must be installed: bash scripts/setup.sh\n" << r.err;
    EXPECT_EQ(r.err, "");
}

// A cell as the markup places it, in layout units. x stays -1 when no cell was found, and tests
// assert x >= 0 before they use the rest. One size is enough for both sides because cells are
// square.
struct Box {
    int x = -1, y = -1, size = 0;
    std::string fill;
};

// A pixel of a cell away from its edges and from the lines of the no-test hatch (they run
// where x + y is a multiple of 8 in layout units).
std::pair<int, int> plainPixel(const Box& box) {
    // Starts 3 units inside the cell and moves down until x + y is 4 past a multiple of 8, midway
    // between two hatch lines. A box at (100, 51) starts at (103, 54), whose sum 157 leaves 5, and
    // moves seven down to (103, 61), whose sum is 164. The pixel lies at most 10 units below the
    // top, so the cell must be taller than that.
    int x = box.x + 3, y = box.y + 3;
    while ((x + y) % 8 != 4) ++y;
    return {x, y};
}

// The no-test hatch inside a cell: mostly its grey, with darker lines.
bool hatched(const Image& image, const Box& box);

// The cell whose hover text begins with `title` ("A × B, P1:").
Box cellOf(const std::string& svg, const std::string& title) {
    // The title is the beginning of the hover text, not all of it, and the first cell in the file
    // that fits is returned. Ending the title with </title> asks for the whole text instead.
    // Characters special to a regular expression are escaped first, since titles contain
    // parentheses, as in "no test (no_test)" or "(2:100)".
    std::smatch m;
    std::regex pattern("<rect x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" height=\"\\d+\" fill=\"([^\"]+)\"><title>" +
                       std::regex_replace(title, std::regex("[.*+?()\\[\\]|^$\\\\]"), "\\$&"));
    // Returned unchanged if nothing matches, with x at -1.
    Box box;
    if (std::regex_search(svg, m, pattern)) {
        box.x = std::stoi(m[1]);
        box.y = std::stoi(m[2]);
        box.size = std::stoi(m[3]);
        box.fill = m[4];
    }
    return box;
}

// Counts occurrences that do not overlap, moving on by the length of `what` after each. `what`
// must not be empty: the search would then find the same place for ever.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The panels' names in drawing order.
std::vector<std::string> panelNames(const std::string& svg) {
    std::vector<std::string> names;
    // A panel's group opens with the text of its name, so the first text after the group tag is
    // taken and the others are skipped. The names come back as they stand in the markup, with &
    // and < still escaped.
    std::regex pattern("<g class=\"panel\">\n<text [^>]*>([^<]*)</text>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), pattern), end; it != end; ++it) names.push_back((*it)[1]);
    return names;
}

bool hatched(const Image& image, const Box& box) { return hatchedImpl(image, box.x, box.y, box.size); }

// A fresh directory holding one file. Whatever else a later listing shows was written by the
// program, which is how the tests find leftovers.
std::string dirWith(const std::string& name, const std::string& text) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/" + name, text);
    return dir;
}

// The multiplication sign in UTF-8, as the hover texts join two loci. Tables below write it
// literally and have it replaced by these bytes before the search, so the bytes that are searched
// for are spelled out in one place.
const std::string kTimes = "\xC3\x97";

// The columns of a summary table of ldsub table.
const char* const kSummaryHeader =
    "locus_a\tlocus_b\tpopulations\tpopulations_ld\tpopulations_ld_q\tcombined_p_perm\tcombined_q_bh_perm\t"
    "pooled_p_perm\tmean_r_common\td2_is\td2_st\twithin_share\n";

}  // namespace

TEST(PlotSteps, EachScaleStepsAtItsLevels) {
    // Each bound belongs to the stronger step: p = 0.05 is step 1 and 0.0500001 still step 0. The
    // values come in pairs on both sides of 0.05, 0.01, 0.001, 1e-4 and 1e-6, so a < where <= is
    // meant fails here. p = 0 takes the last step like any value below 1e-6.
    struct Case {
        double p;
        int step;
    } cases[] = {{1, 0},     {0.0500001, 0},   {0.05, 1}, {0.0100001, 1},   {0.01, 2}, {0.0010001, 2},
                 {0.001, 3}, {0.000100001, 3}, {1e-4, 4}, {1.000001e-6, 4}, {1e-6, 5}, {1e-300, 5},
                 {0, 5}};
    for (const Case& c : cases) EXPECT_EQ(probabilityStep(c.p), c.step) << c.p;
    // The step follows the absolute value: -0.5 gives the same step as 0.5. A value beyond 1 in
    // size, such as -1.2, stays on the last step and does not run off the palette.
    struct RCase {
        double r;
        int step;
    } rcases[] = {{0, 0}, {0.19, 0}, {0.2, 1}, {-0.5, 2}, {0.79, 3}, {0.8, 4}, {1, 4}, {-1.2, 4}};
    for (const RCase& c : rcases) {
        EXPECT_EQ(correlationStep(c.r), c.step) << c.r;
        // A share runs from 0 to 1 and has its steps at the same bounds, so the cases in that
        // range serve both functions. The others are left out.
        if (c.r >= 0 && c.r <= 1) {
            EXPECT_EQ(shareStep(c.r), c.step) << c.r;
        }
    }
    // Counts: one step each up to 7 populations, beyond that seven bins of equal width, as the
    // legend labels them.
    struct CountCase {
        // With more than 7 populations the expected step is 7 · count / largest, rounded up. Of 79
        // populations, 11 give 77/79 and so step 1, while 12 give 84/79 and step 2; 79 of 79 give
        // 7. A count of 0 stays at step 0, so step 0 means none at all. The case 0 of 0 must give
        // 0 without a division by the largest count.
        long count, largest;
        int step;
    } counts[] = {{0, 5, 0},  {3, 5, 3},   {5, 5, 5},   {7, 7, 7},   {1, 8, 1},   {2, 8, 2},   {8, 8, 7},
                  {1, 79, 1}, {11, 79, 1}, {12, 79, 2}, {22, 79, 2}, {23, 79, 3}, {79, 79, 7}, {0, 0, 0}};
    for (const CountCase& c : counts) EXPECT_EQ(countStep(c.count, c.largest), c.step) << c.count << "/" << c.largest;
    // The labels must name the same bounds that countStep uses: 11 is the last count of step 1 and
    // 12 the first of step 2. The strings are cut after the dash because a hexadecimal escape
    // takes all the hexadecimal digits that follow, so \x93 written next to 11 would be read as
    // one longer escape.
    EXPECT_EQ(scaleLabels(Scale::count, 79), (std::vector<std::string>{"0",
                                                                       "1\xE2\x80\x93"
                                                                       "11",
                                                                       "12\xE2\x80\x93"
                                                                       "22",
                                                                       "23\xE2\x80\x93"
                                                                       "33",
                                                                       "34\xE2\x80\x93"
                                                                       "45",
                                                                       "46\xE2\x80\x93"
                                                                       "56",
                                                                       "57\xE2\x80\x93"
                                                                       "67",
                                                                       "68\xE2\x80\x93"
                                                                       "79"}));
    EXPECT_EQ(scaleLabels(Scale::count, 3), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(scaleLabels(Scale::probability)[1], "\xE2\x89\xA4 0.05");
}

namespace {

// CIE L*a*b* of 0xRRGGBB, optionally as a protanope or deuteranope sees it (Viénot, Brettel &
// Mollon 1999, in linear RGB).
struct Lab {
    // Lightness from 0 to 100, and two axes of colour, from green to red and from blue to yellow.
    // Distances in this space are close to how different two colours look, which distances in RGB
    // are not.
    double l, a, b;
};
// `vision` is 0 for full colour vision, 1 for a protanope and 2 for a deuteranope. The colour is
// made linear, changed to what that reader sees, turned into XYZ and then into L*a*b*.
Lab labOf(uint32_t rgb, int vision) {
    // Undoes the sRGB transfer curve. The simulation matrices and the XYZ weights hold for linear
    // light, not for the stored values.
    auto lin = [](uint32_t c) {
        double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    double r = lin(rgb >> 16 & 0xFF), g = lin(rgb >> 8 & 0xFF), b = lin(rgb & 0xFF);
    // Each row sums to 1, so white and the greys look the same to every reader. In the second and
    // third matrices the rows for red and green are equal: both channels come out with the same
    // value, which is what makes red and green alike for these readers.
    static const double sim[3][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                        {{0.11238, 0.88762, 0}, {0.11238, 0.88762, 0}, {0.00401, -0.00401, 1}},
                                        {{0.29275, 0.70725, 0}, {0.29275, 0.70725, 0}, {-0.02234, 0.02234, 1}}};
    const auto& m = sim[vision];
    double rr = m[0][0] * r + m[0][1] * g + m[0][2] * b, gg = m[1][0] * r + m[1][1] * g + m[1][2] * b,
           bb = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    // The last rows hold a negative weight, so a result can leave the range: pure red through the
    // third matrix gives blue -0.02234, which becomes 0.
    rr = clamp(rr), gg = clamp(gg), bb = clamp(bb);
    double x = 0.4124 * rr + 0.3576 * gg + 0.1805 * bb, y = 0.2126 * rr + 0.7152 * gg + 0.0722 * bb,
           z = 0.0193 * rr + 0.1192 * gg + 0.9505 * bb;
    // The cube root is replaced by a straight line near zero, as the definition of L*a*b* has it.
    // The divisors 0.95047 and 1.08883 are the white point's X and Z, its Y being 1. White
    // therefore gives f = 1 on all three and a lightness of 116 - 16 = 100.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x / 0.95047) - f(y)), 200 * (f(y) - f(z / 1.08883))};
}
// The straight distance between two colours, in which a difference of lightness counts as much as
// one of colour.
double deltaE(const Lab& p, const Lab& q) {
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

}  // namespace

TEST(PlotSteps, PalettesStayApartForEveryReader) {
    const Scale scales[] = {Scale::probability, Scale::correlation, Scale::count, Scale::share};
    for (Scale scale : scales) {
        const std::vector<uint32_t>& colours = scaleColours(scale);
        // One colour per step: 0 to 7 for counts, 0 to 5 for probabilities, 0 to 4 for
        // correlations and shares. The step functions return indexes into these lists, so a list
        // of another length would break the match between them.
        ASSERT_EQ(colours.size(), scale == Scale::count ? 8u : scale == Scale::probability ? 6u : 5u);
        for (std::size_t k = 0; k < colours.size(); ++k) {
            // A data step in the grey of the cells without a test would show a tested pair as
            // untested; the diagonal's grey would mislead in the same way.
            EXPECT_NE(colours[k], kNoTestRgb) << "no data step is the no-test grey";
            EXPECT_NE(colours[k], kDiagonalRgb);
            EXPECT_EQ(stepRgb(scale, static_cast<uint8_t>(k)), colours[k]);
        }
        // The cells of a raster without a test, and its diagonal, keep their own colours.
        EXPECT_EQ(stepRgb(scale, kNoTestStep), kNoTestRgb);
        EXPECT_EQ(stepRgb(scale, kDiagonalStep), kDiagonalRgb);
        for (int vision = 0; vision < 3; ++vision)
            for (std::size_t k = 1; k < colours.size(); ++k) {
                // Each step is compared with the one before it, since neighbouring steps are the
                // hardest to tell apart.
                Lab before = labOf(colours[k - 1], vision), here = labOf(colours[k], vision);
                // Neighbouring steps differ for every reader: by lightness in the sequential
                // scales (each darker than the last), by at least 6 units of colour in all (the
                // nine-class schemes of ColorBrewer step by 6-8 at their pale end).
                EXPECT_GT(deltaE(before, here), 6.0)
                    << static_cast<int>(scale) << " step " << k << " vision " << vision;
                // The share scale is left out because it diverges: it grows lighter up to its
                // middle and darker after it. Its own checks follow below.
                if (scale != Scale::share) {
                    EXPECT_LT(here.l, before.l - 4) << static_cast<int>(scale) << " step " << k << " vision " << vision;
                }
            }
    }
    // The diverging scale: its ends darker than its middle, and apart from each other for a
    // red-green blind reader too.
    const std::vector<uint32_t>& share = scaleColours(Scale::share);
    for (int vision = 0; vision < 3; ++vision) {
        // Index 2 is the middle of the five share colours. The two ends mean opposite things and
        // are about equally dark, so they must differ by much more than neighbours do, for all
        // three kinds of vision.
        EXPECT_GT(deltaE(labOf(share.front(), vision), labOf(share.back(), vision)), 30.0) << vision;
        EXPECT_LT(labOf(share.front(), vision).l, labOf(share[2], vision).l - 30);
        EXPECT_LT(labOf(share.back(), vision).l, labOf(share[2], vision).l - 30);
    }
}

TEST(PlotRender, CellColoursAndMarksAsRendered) {
    // This table has no permutation columns, so the cells show p and the marks follow q_bh.
    std::string dir = dirWith("fix.pairs.tsv", fixture());
    RunResult r = plot(dir, {"fix.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fileExists(dir + "/fix.svg"));
    expectWellFormed(dir, "fix.svg");
    std::string svg = readFileBytes(dir + "/fix.svg");
    Image image = render(dir, "fix.svg");
    // At 10 pixels per millimetre the default width of 180 mm gives 1800 pixels. This comes first
    // because the pixel reads below are meaningful only at this scale.
    ASSERT_EQ(image.width, 1800) << "180 mm at 254 dpi";

    struct Case {
        const char* title;
        const char* fill;    // the cell away from its mark
        const char* centre;  // the cell's centre: the dot, or the fill
    } cases[] = {
        {"A × B, P1: n 20", "#a50f15", "#000000"},  // p = 1e-6, q = 1e-5: top red and the dot
        {"A × C, P1: n 20", "#ffffff", "#ffffff"},  // p = 0.5: white, no mark
        {"A × D, P1: no test (no_test)", "#d9d9d9", "#d9d9d9"},
        {"B × C, P1: n 20", "#fcae91", "#fcae91"},  // p = 0.01: the ring leaves the centre
        {"B × D, P1: n 20", "#fee5d9", "#fee5d9"},  // p = 0.03: coloured, for it is at most 0.05
        {"C × D, P1: n 20", "#ffffff", "#ffffff"},  // p = 0.2
        {"C × D, P2: no test (fixed)", "#d9d9d9", "#d9d9d9"},
        {"A × B, pooled: n 20", "#de2d26", "#000000"},  // p = 1e-4
        {"A × B, combined: n 20", "#a50f15", "#000000"},
        {"A × C, combined: n 20", "#ffffff", "#ffffff"},
    };
    // Each cell is checked three ways: the fill written in the markup, a rendered pixel away from
    // the marks, and the rendered centre. The first catches a wrong step, the others a mark or a
    // line drawn over the cell or missing from it.
    for (const Case& c : cases) {
        Box box = cellOf(svg, std::regex_replace(c.title, std::regex("×"), kTimes));
        ASSERT_GE(box.x, 0) << c.title;
        // A cell without a test is filled with a pattern, so its markup names the pattern and not
        // a colour. The grey in the case table serves as the sign for such a cell; its pixels are
        // judged as a whole by hatched().
        if (std::string(c.fill) == "#d9d9d9") {
            EXPECT_EQ(box.fill, "url(#notest)") << c.title;
            EXPECT_TRUE(hatched(image, box)) << c.title;
            continue;
        }
        EXPECT_EQ(box.fill, c.fill) << c.title;
        auto [x, y] = plainPixel(box);
        EXPECT_EQ(image.colour(x, y), c.fill) << c.title;
        EXPECT_EQ(image.colour(box.x + box.size / 2, box.y + box.size / 2), c.centre) << c.title;
    }
    // The ring of (B, C): dark on its circle, 0.3 of a cell from the centre.
    Box ring = cellOf(svg, "B " + kTimes + " C, P1:");
    // A step of 3/10 of the cell to the right of the centre lands on the circle, 18 units in a
    // cell of 60. The bound of 0x80 on the red channel leaves room for the smoothing of a thin
    // line.
    std::string onRing = image.colour(ring.x + ring.size / 2 + ring.size * 3 / 10, ring.y + ring.size / 2);
    EXPECT_LT(std::stoi(onRing.substr(1, 2), nullptr, 16), 0x80) << onRing;
}

TEST(PlotRender, ValueAndMarksChooseWhatTheCellsShow) {
    std::vector<std::string> columns = pairsColumns();
    columns.push_back("p_perm");
    columns.push_back("q_bh_perm");
    // With p_perm and q_bh_perm in the table, the defaults change: colours come from p_perm and
    // dots from q_bh_perm. The cases use pairs whose asymptotic and permutation values fall on
    // different steps.
    std::string dir = dirWith("fix.pairs.tsv", tableText(fixtureRows(), columns));
    struct Case {
        // Either empty or an option followed by its value; the message built below prints the
        // first two entries whenever there are any.
        std::vector<std::string> options;
        const char* title;
        const char* fill;
        const char* centre;
    } cases[] = {
        {{}, "A × B, P1:", "#fb6a4a", "#000000"},                // p_perm = 0.001, q_bh_perm = 0.006: the default
        {{}, "A × C, P1:", "#d9d9d9", "#d9d9d9"},                // p_perm NA: no test
        {{}, "B × C, P1:", "#ffffff", "#ffffff"},                // p_perm = 0.5: no ring though p = 0.01
        {{"--value", "p"}, "A × B, P1:", "#a50f15", "#000000"},  // the asymptotic p, marked by q_bh
        {{"--value", "p"}, "B × D, P1:", "#fee5d9", "#fee5d9"},
        {{"--value", "q"}, "B × C, P1:", "#ffffff", "#ffffff"},  // q = 0.2: white; its ring stays (p = 0.01)
        {{"--value", "q"}, "A × B, P1:", "#de2d26", "#000000"},  // q = 1e-5
        {{"--value", "r"}, "A × B, P1:", "#08519c", "#08519c"},  // |r| = 0.9, no marks unless asked
        {{"--value", "r", "--marks", "q"}, "A × B, P1:", "#08519c", "#ffffff"},  // the dot white on dark blue
        {{"--value", "r"}, "B × D, P1:", "#6baed6", "#6baed6"},                  // |r| = 0.5
        {{"--value", "r"}, "A × C, P1:", "#eff3ff", "#eff3ff"},                  // |r| = 0.05
        {{"--marks", "q"}, "A × B, P1:", "#fb6a4a", "#000000"},                  // p_perm's colour, q_bh's dot
        {{"--marks", "none"}, "A × B, P1:", "#fb6a4a", "#fb6a4a"},
    };
    // Case k writes v<k>.svg, and the checks after the loop open some of these by number: v0 is
    // the default picture, v3 has --value p, v7 has --value r. A case inserted before them shifts
    // the numbers, so the names below must move with it.
    int k = 0;
    for (const Case& c : cases) {
        std::string out = "v" + std::to_string(k++) + ".svg";
        std::vector<std::string> args = {"fix.pairs.tsv", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = plot(dir, args);
        std::string what = (c.options.empty() ? "" : c.options[0] + " " + c.options[1]) + " " + c.title;
        ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
        expectWellFormed(dir, out);
        std::string svg = readFileBytes(dir + "/" + out);
        Image image = render(dir, out);
        Box box = cellOf(svg, std::regex_replace(c.title, std::regex("×"), kTimes));
        ASSERT_GE(box.x, 0) << what;
        if (std::string(c.fill) == "#d9d9d9") {
            EXPECT_TRUE(hatched(image, box)) << what;
            continue;
        }
        auto [x, y] = plainPixel(box);
        EXPECT_EQ(image.colour(x, y), c.fill) << what;
        EXPECT_EQ(image.colour(box.x + box.size / 2, box.y + box.size / 2), c.centre) << what;
    }
    std::string automatic = readFileBytes(dir + "/v0.svg");
    ASSERT_EQ(plot(dir, {"fix.pairs.tsv", "-o", "perm.svg", "--value", "perm", "--marks", "perm"}).status, 0);
    EXPECT_EQ(readFileBytes(dir + "/perm.svg"), automatic) << "p_perm and its marks are the default";
    // Four of P1's six pairs count as tested: (A, C) has p_perm NA, and (A, D) has the status
    // no_test although a p_perm is written for it. Only (A, B), with q_bh_perm 0.006, is at most
    // 0.05.
    EXPECT_NE(automatic.find(">1 of 4</text>"), std::string::npos) << "P1: q_bh_perm counts, over its 4 tests";
    EXPECT_NE(automatic.find("pairs with q_bh_perm \xE2\x89\xA4 0.05 of the pairs tested"), std::string::npos);
    EXPECT_EQ(readFileBytes(dir + "/v7.svg").find("<circle"), std::string::npos) << "r: no marks, no mark keys";
    std::string r = readFileBytes(dir + "/v7.svg");
    // All combined rows have NA for r_common, so that panel is dropped and not drawn full of grey
    // cells.
    EXPECT_EQ(panelNames(r), (std::vector<std::string>{"P1", "P2", "pooled"})) << "no r, no combined panel";
    EXPECT_NE(r.find("|r_common|"), std::string::npos);
    std::string p = readFileBytes(dir + "/v3.svg");
    // With the asymptotic p the pair (A, C) has a test again, p = 0.5, which raises the number of
    // tests from 4 to 5.
    EXPECT_NE(p.find(">1 of 5</text>"), std::string::npos) << "P1: q_bh counts with --value p";
}

TEST(PlotRender, TablesWithAddedColumnsAreReadByName) {
    // The columns of a table made with today's defaults: populations_combined after population,
    // shuffles, t2 and p_t2 among the rest.
    std::vector<std::string> columns = pairsColumns();
    // begin() + 2 is the place right after population. It shifts every later column by one, so a
    // reader that went by position would take a locus name from the wrong field.
    columns.insert(columns.begin() + 2, "populations_combined");
    // Inserting at end() - 1 puts a column before the last one, which is status as long as nothing
    // has been pushed behind it. The two insertions give t2, p_t2, status, and must come before
    // the columns appended below.
    columns.insert(columns.end() - 1, "t2");
    columns.insert(columns.end() - 1, "p_t2");
    columns.push_back("p_perm");
    columns.push_back("q_bh_perm");
    columns.push_back("shuffles");
    std::vector<std::string> plain = pairsColumns();
    plain.push_back("p_perm");
    plain.push_back("q_bh_perm");
    std::string dir = dirWith("new.pairs.tsv", tableText(fixtureRows(), columns));
    writeFileBytes(dir + "/old.pairs.tsv", tableText(fixtureRows(), plain));
    ASSERT_EQ(plot(dir, {"new.pairs.tsv", "-o", "new.svg"}).status, 0);
    ASSERT_EQ(plot(dir, {"old.pairs.tsv", "-o", "old.svg"}).status, 0);
    std::string added = readFileBytes(dir + "/new.svg"), old = readFileBytes(dir + "/old.svg");
    // p_perm = 0.001 lies exactly on the bound of step 3, so this colour shows that the value was
    // found by its column name.
    EXPECT_EQ(cellOf(added, "A " + kTimes + " B, P1:").fill, "#fb6a4a");
    // The question marks are the values field() gives to columns it does not know. The hover text
    // lists shuffles before t2 although the table has them the other way round, so its order is
    // not the table's.
    EXPECT_NE(added.find("p_perm 0.001, q_bh_perm 0.006, shuffles ?, t2 ?"), std::string::npos)
        << "the added values on hover";
    // Apart from the hover texts and the file's name, the pictures are the same.
    auto bare = [](std::string s) {
        // Hover texts go first, then the file names, so that two pictures made from tables with
        // different columns and names can be compared byte by byte.
        s = std::regex_replace(s, std::regex("<title>[^<]*</title>"), "");
        return std::regex_replace(s, std::regex("(new|old)\\.pairs"), "x.pairs");
    };
    EXPECT_EQ(bare(added), bare(old));
}

TEST(PlotLayout, PanelsCellsCountsAndSelection) {
    std::string dir = dirWith("fix.pairs.tsv", fixture());
    ASSERT_EQ(plot(dir, {"fix.pairs.tsv", "--quiet"}).status, 0);
    std::string svg = readFileBytes(dir + "/fix.svg");
    EXPECT_EQ(panelNames(svg), (std::vector<std::string>{"P1", "P2", "pooled", "combined"}));
    // 24 cells, one background and 7 swatches make 32 rectangles. The swatches are the six steps
    // of the probability scale and the grey for no test.
    EXPECT_EQ(count(svg, "<rect x="), 4u * 6u + 1u + 7u) << "4 panels x 4·3/2 cells, background, 7 legend swatches";
    // The comma and the spaces around the name make the search match the hover texts alone, one
    // per pair, and not the heading of the panel.
    for (const char* name : {"P1:", "P2:", "pooled:", "combined:"})
        EXPECT_EQ(count(svg, ", " + std::string(name) + " "), 6u) << name;
    // P1 has no test for (A, D), which leaves 5, and of these only (A, B) has a q of at most 0.05.
    EXPECT_NE(svg.find(">1 of 5</text>"), std::string::npos);  // P1
    EXPECT_NE(svg.find(">0 of 5</text>"), std::string::npos);  // P2: one pair fixed
    EXPECT_EQ(count(svg, ">1 of 6</text>"), 2u);               // pooled, combined
    EXPECT_EQ(count(svg, "<circle "), 2u + 5u) << "legend ring and dot; P1: a dot and two rings, pooled, combined";
    EXPECT_NE(svg.find("Benjamini\xE2\x80\x93Hochberg"), std::string::npos);

    // Populations may be given by name, by number, as a list or as a range, and the panels still
    // come in the table's order: "2,P1" draws P1 before P2, and "combined,pooled" draws pooled
    // first. --pops alone keeps the pooled and combined panels; --scope decides whether they are
    // drawn.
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
        // All cases write the same sel.svg, so --force is needed from the second one on.
        std::vector<std::string> args = {"fix.pairs.tsv", "-o", "sel.svg", "--force", "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = plot(dir, args);
        ASSERT_EQ(r.status, 0) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(panelNames(readFileBytes(dir + "/sel.svg")), c.panels) << c.args[1];
    }
}

TEST(PlotLayout, APairWithoutARowIsGreyWithItsReason) {
    std::vector<Row> rows = fixtureRows();
    // Index 1 is the second of the four rows of (A, B). The header stays, and the other rows still
    // name both loci and P2, so the pair is known to be absent and is not simply unknown.
    rows.erase(rows.begin() + 1);  // P2's row of (A, B)
    std::string dir = dirWith("gap.pairs.tsv", tableText(rows, pairsColumns()));
    RunResult r = plot(dir, {"gap.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ldsub plot: 4 panels, 4 loci, 4 columns, 180 x 240 mm -> gap.svg ("), std::string::npos)
        << r.err;
    std::string svg = readFileBytes(dir + "/gap.svg");
    EXPECT_EQ(cellOf(svg, "A " + kTimes + " B, P2: no row in the table").fill, "url(#notest)");
    // P2 loses one test to the missing row and one to the fixed pair (C, D): 4 remain of 6, none
    // with a small q.
    EXPECT_NE(svg.find(">0 of 4</text>"), std::string::npos);
}

TEST(PlotLayout, SameTableGivesTheSameBytesWhateverTheColumnOrder) {
    std::vector<std::string> reversed = pairsColumns();
    std::reverse(reversed.begin(), reversed.end());
    // field() fills this column with question marks. The pictures are compared with their hover
    // texts included, so the extra column must not appear there either.
    reversed.insert(reversed.begin() + 3, "extra");  // a column the picture does not use
    std::string dir = dirWith("a.pairs.tsv", fixture());
    writeFileBytes(dir + "/b.pairs.tsv", tableText(fixtureRows(), reversed));
    writeFileBytes(dir + "/c.pairs.tsv", crlf(fixture()));
    ASSERT_EQ(plot(dir, {"a.pairs.tsv", "-o", "one.svg"}).status, 0);
    ASSERT_EQ(plot(dir, {"a.pairs.tsv", "-o", "two.svg"}).status, 0);
    ASSERT_EQ(plot(dir, {"b.pairs.tsv", "-o", "three.svg"}).status, 0);
    ASSERT_EQ(plot(dir, {"c.pairs.tsv", "-o", "four.svg"}).status, 0);
    std::string one = readFileBytes(dir + "/one.svg");
    // Two runs over the same file must agree to the byte, so nothing that varies from run to run,
    // such as a time, may enter the picture.
    EXPECT_EQ(one, readFileBytes(dir + "/two.svg"));
    // The file's name is in the title; the rest is the same.
    auto named = [](std::string s, const std::string& from) {
        // `from` is a regular expression, hence the escaped dot at the calls. The replacement
        // makes the title name a.pairs in all pictures before they are compared.
        return std::regex_replace(s, std::regex(from), "a.pairs");
    };
    EXPECT_EQ(one, named(readFileBytes(dir + "/three.svg"), "b\\.pairs"));
    EXPECT_EQ(one, named(readFileBytes(dir + "/four.svg"), "c\\.pairs"));
    // A dash for the output name sends the picture to standard output, where it has to be the same
    // bytes as the file.
    RunResult toOut = plot(dir, {"a.pairs.tsv", "-o", "-", "--quiet"});
    EXPECT_EQ(toOut.status, 0);
    EXPECT_EQ(toOut.out, one);
}

TEST(PlotLayout, NamesAreEscapedAndAnyBytesGiveWellFormedMarkup) {
    std::vector<Row> rows = fixtureRows();
    for (Row& row : rows) {
        // The three names cover the characters that markup reserves, a byte that is not valid
        // UTF-8 by itself, and a control character that XML 1.0 does not allow even when escaped.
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
    // The single byte E9 is read as Latin-1 and becomes C3 A9, the same letter in UTF-8.
    EXPECT_NE(svg.find("Loc\xC3\xA9 " + kTimes + " B, North &amp; "), std::string::npos);
    // The two-byte letter stays as it is, while the control character is replaced by U+FFFD, EF BF
    // BD in UTF-8.
    EXPECT_NE(svg.find(">\xCE\xB1-\xEF\xBF\xBD</text>"), std::string::npos);
}

// What stands in a name is kept where it is UTF-8 and read as Latin-1 where it is not: the ends of
// every sequence length, overlong forms, surrogates and code points above U+10FFFF.
TEST(PlotLayout, NamesKeepUtf8AndReadOtherBytesAsLatin1) {
    // The input and the markup expected for it; the bar separates the two ends of a range. A byte
    // read as Latin-1 turns into two: E0 9F BF is an overlong form, so its bytes become C3 A0, C2
    // 9F and C2 BF one by one. In the last case the parenthesis must survive between the two
    // converted bytes, since a broken sequence may not swallow the character that breaks it.
    struct {
        const char* bytes;
        const char* markup;
    } cases[] = {
        {"\xC2\x80|\xDF\xBF", "\xC2\x80|\xDF\xBF"},                                  // two bytes, both ends
        {"\xC1\xBF", "\xC3\x81\xC2\xBF"},                                            // overlong two bytes
        {"\xE0\xA0\x80|\xEF\xBF\xBF", "\xE0\xA0\x80|\xEF\xBF\xBF"},                  // three bytes, both ends
        {"\xE0\x9F\xBF", "\xC3\xA0\xC2\x9F\xC2\xBF"},                                // overlong three bytes
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},                                            // the last before the surrogates
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                                // a surrogate
        {"\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF"},  // four bytes
        {"\xF0\x8F\xBF\xBF", "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF"},                    // overlong four bytes
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},                    // above U+10FFFF
        {"\xE2\x82", "\xC3\xA2\xC2\x82"},                                            // cut short at the end
        {"\xE2(\xAC", "\xC3\xA2(\xC2\xAC"},                                          // broken by an ASCII byte
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.bytes), c.markup) << c.markup;
}

namespace {

// A generated table of more than 100 loci: one population and pooled; the pair (L1, L2) has the
// smallest p, every pair (L1, Lk) of the population no test.
std::string largeTable(int loci) {
    std::string text =
        "scope\tpopulation\tlocus_a\tlocus_b\tn\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\t"
        "p_report\tp_bonferroni\tq_bh\tstatus\n";
    // A linear congruential generator with a fixed seed, wrapping in 32 bits, gives the same table
    // on every run and platform.
    uint32_t state = 7;
    for (int a = 1; a < loci; ++a)
        for (int b = a + 1; b <= loci; ++b) {
            state = state * 1103515245u + 12345u;
            // Six digits after the point, from 100000 to 999999, keep p at 0.1 or more. All pairs
            // but (L1, L2) are therefore white or, without a test, grey, and a coloured pixel can
            // come from one pair only.
            std::string p = a == 1 && b == 2 ? "1e-09" : "0." + std::to_string(100000 + state % 900000);
            std::string pair = "L" + std::to_string(a) + "\tL" + std::to_string(b) + "\t";
            // The rows (L1, Lk) of the population with k above 2 have no test, while the pooled
            // rows for the same pairs do. The first column of the first panel is thus grey below
            // its top cell.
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
    // A panel shows the triangle below the diagonal, which has a row for each locus but the first
    // and a column for each but the last: 119 a side for 120 loci. The whole-number division 600 /
    // 119 gives 5 pixels per cell, so the PNG is 595 pixels wide.
    const int loci = 120, side = 119, cell = 600 / side;  // PNG pixels per cell
    std::string dir = dirWith("big.pairs.tsv", largeTable(loci));
    RunResult r = plot(dir, {"big.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectWellFormed(dir, "big.svg");
    std::string svg = readFileBytes(dir + "/big.svg");
    EXPECT_EQ(panelNames(svg), (std::vector<std::string>{"Only", "pooled"}));
    EXPECT_EQ(count(svg, "<image "), 2u);
    // One hover text for each pair would add thousands of them; beyond a hundred loci the single
    // title left is that of the document.
    EXPECT_EQ(count(svg, "<title>"), 1u) << "the document's title only: no per-cell values";
    EXPECT_EQ(svg.find(">L7<"), std::string::npos) << "no locus names";
    EXPECT_NE(svg.find(">50</text>"), std::string::npos);
    EXPECT_NE(svg.find(">100</text>"), std::string::npos);
    EXPECT_NE(svg.find("without locus names, marks or values"), std::string::npos);

    std::smatch m;
    // Takes the first image in the file, which is the population's panel, with its place, its
    // width and its data.
    ASSERT_TRUE(std::regex_search(svg, m,
                                  std::regex("<image x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" [^>]*"
                                             "base64,([A-Za-z0-9+/=]+)\"")));
    int x0 = std::stoi(m[1]), y0 = std::stoi(m[2]);
    // The PNG's pixels per cell and the layout units per cell are different scales: the image is
    // stretched to the width written in the markup.
    const double drawn = std::stoi(m[3]) / static_cast<double>(side);  // layout units per cell
    EXPECT_GE(drawn, 2.0);
    std::string b64 = m[4];
    std::string png;
    // The value of one base64 character. Padding must be dealt with by the caller, since '=' would
    // come back as 63.
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : 63;
    };
    for (std::size_t k = 0; k + 4 <= b64.size(); k += 4) {
        // Four characters of 6 bits make 24 bits, and so three bytes. "TWE=" has the values 19, 22
        // and 4, which give 0x4D6100: the bytes 4D and 61, "Ma". The padding counts as zero bits,
        // and the byte that it stands for is not written.
        int v = digit(b64[k]) << 18 | digit(b64[k + 1]) << 12 | (b64[k + 2] == '=' ? 0 : digit(b64[k + 2]) << 6) |
                (b64[k + 3] == '=' ? 0 : digit(b64[k + 3]));
        png += static_cast<char>(v >> 16);
        if (b64[k + 2] != '=') png += static_cast<char>(v >> 8 & 0xFF);
        if (b64[k + 3] != '=') png += static_cast<char>(v & 0xFF);
    }
    Image cells = decodePng(png);
    ASSERT_EQ(cells.width, side * cell);
    ASSERT_EQ(cells.height, side * cell);
    // Pixel (1, 1) lies in the top left cell, the column of L1 and the row of L2.
    EXPECT_EQ(cells.colour(1, 1), "#a50f15") << "(L1, L2): p = 1e-9";
    // The rows begin with L2, so L7 is row 5. Its centre is the pixel (2, 27) with cells of 5
    // pixels.
    EXPECT_EQ(cells.colour(cell / 2, 5 * cell + cell / 2), "#d9d9d9") << "(L1, L7): no test";
    // The top right pixel belongs to the column of L119 and the row of L2, above the diagonal,
    // where a panel has no cell. The bottom left one, (L1, L120), is a cell without a test and
    // must be opaque.
    EXPECT_EQ(cells.alpha(side * cell - 1, 0), 0) << "the upper triangle is transparent";
    EXPECT_EQ(cells.alpha(0, side * cell - 1), 255);

    Image image = render(dir, "big.svg");
    ASSERT_GT(image.width, x0 + 2);
    // The same two cells again, now in the rendered page: the places come from the image's corner
    // and the drawn size of a cell, so an image put in the wrong place or scaled wrongly fails
    // here even if its data are right.
    EXPECT_EQ(image.colour(x0 + static_cast<int>(drawn / 2), y0 + static_cast<int>(drawn / 2) + 1), "#a50f15");
    EXPECT_EQ(image.colour(x0 + static_cast<int>(drawn / 2), y0 + static_cast<int>(5.5 * drawn)), "#d9d9d9");
}

TEST(PlotRaster, PngEncoderKeepsPaletteAndTransparency) {
    // Palette indexes row by row. Index 7 appears both at the end of the second row's middle and
    // elsewhere among opaque pixels, so transparency is checked inside the picture and not just at
    // its edge.
    std::vector<uint8_t> pixels = {0, 1, 2, 3, 4, 5, 6, 7, 7, 0, 1, 2, 3, 4, 5};  // 5 x 3, odd width
    std::vector<uint32_t> palette = {0xffffff, 0xfee5d9, 0xfcae91, 0xfb6a4a, 0xde2d26, 0xa50f15, 0xd9d9d9, 0x123456};
    // The last argument is the palette index to make transparent. Its colour 0x123456 does not
    // matter, so for those pixels only the alpha is checked.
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
        // Six digits with leading zeros, in the form that Image::colour returns.
        std::snprintf(want, sizeof want, "#%06x", palette[pixels[static_cast<std::size_t>(k)]]);
        EXPECT_EQ(image.colour(x, y), want) << k;
        EXPECT_EQ(image.alpha(x, y), 255) << k;
    }
    std::string b64;
    // The function appends to the string it is given. The four calls cover an empty input, which
    // adds nothing, and inputs of 1, 2 and 3 bytes, which need two, one and no padding characters.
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
    // The good table with one line replaced, counted from 1. All other lines stay valid, so a
    // message about another line, or about another fault, does not match the pattern expected for
    // the case.
    auto withLine = [&good](int line, const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Splits at each newline. A last line without one would be lost, which does not happen
        // here because the fixture ends in a newline.
        for (std::size_t nl; (nl = good.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(good.substr(start, nl - start));
        lines[static_cast<std::size_t>(line - 1)] = text;
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    };
    std::vector<std::string> noQ = pairsColumns();
    noQ.erase(std::find(noQ.begin(), noQ.end(), "q_bh"));
    // 2 MiB without a newline: the program has to give up on the line at 1 MiB and not gather the
    // whole file in search of its end.
    std::string binary(1 << 21, 'x');
    const std::vector<Row> rows = fixtureRows();
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> options;
        // The exit status tells the kinds of refusal apart: 64 for options that are wrong in
        // themselves, 1 for a table or a request that the table cannot satisfy. Further below, 2
        // stands for an input that does not exist, and 3 for an output that cannot be created.
        int status;
        // A regular expression looked for anywhere in standard error. A leading ^ ties it to the
        // beginning, and a final \n$ says that nothing follows the message.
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
        {"perm marks without p_perm",
         good,
         {"--marks", "perm"},
         1,
         "line 1: the column p_perm is missing; --marks perm"},
        {"within of a pairs table", good, {"--value", "within"}, 1, "--value within draws the summary table"},
        {"a width under 40 mm", good, {"--width-mm", "39"}, 64, "--width-mm must be between 40 and 1000"},
        {"a width over 1000 mm", good, {"--width-mm", "1001"}, 64, "--width-mm must be between 40 and 1000"},
        {"a height under 40 mm", good, {"--height-mm", "20"}, 64, "--height-mm must be between 40 and 1000"},
        {"no columns", good, {"--columns", "0"}, 64, "--columns must be between 1 and 1000"},
        {"a word for columns", good, {"--columns", "two"}, 64, "--columns"},
        {"an unknown mark", good, {"--marks", "all"}, 64, "--marks"},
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
    // Each case runs in a directory of its own, so the listing at the end shows exactly what that
    // run left. A refusal must leave the input alone there: no picture, not even part of one under
    // another name.
    for (const Case& c : cases) {
        std::string dir = dirWith("in.pairs.tsv", c.input);
        std::vector<std::string> args = {"in.pairs.tsv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = plot(dir, args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.errPattern))) << c.what << "\n" << r.err;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.pairs.tsv"}) << c.what;
    }

    // In an empty directory a missing input and a missing argument must both fail without creating
    // a file.
    std::string dir = makeTempDir();
    RunResult missing = plot(dir, {"none.pairs.tsv"});
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("none.pairs.tsv"), std::string::npos);
    EXPECT_EQ(plot(dir, {}).status, 64);
    EXPECT_TRUE(listDir(dir).empty());
}

TEST(PlotBadInput, AnExistingPictureIsKeptUnlessForce) {
    std::string dir = dirWith("in.pairs.tsv", fixture());
    // The old picture holds three bytes that no picture could hold, so it is easy to see whether
    // it was kept or written over.
    writeFileBytes(dir + "/in.svg", "old");
    RunResult r = plot(dir, {"in.pairs.tsv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in.svg exists; use --force"), std::string::npos) << r.err;
    // The refused run must leave the old bytes, not just a file of that name.
    EXPECT_EQ(readFileBytes(dir + "/in.svg"), "old");
    r = plot(dir, {"in.pairs.tsv", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/in.svg").substr(0, 5), "<?xml");
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"in.pairs.tsv", "in.svg"}));
    // A picture that cannot be written completely leaves nothing behind.
    r = plot(dir, {"in.pairs.tsv", "-o", "/dev/full"});
    EXPECT_EQ(r.status, 1) << "/dev/full exists: refused without --force";
    r = plot(dir, {"in.pairs.tsv", "-o", "no/such/dir/x.svg"});
    // The directory of the output does not exist, which gives status 3, and the listing after it
    // shows that the run added nothing beside the input either.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"in.pairs.tsv", "in.svg"}));
}

TEST(PlotReadmePicture, ScriptRendersTheSummaryAndThePanelsAt300Dpi) {
    std::vector<Row> rows;
    const char* pairs[][2] = {{"fca8", "fca23"}, {"fca8", "fca43"}, {"fca23", "fca43"}};
    std::string ohta = "locus_a\tlocus_b\tpopulations\td2_is\td2p_is\td2_st\td2p_st\td2_it\n";
    for (const auto& pair : pairs) {
        // The first population has small values and the other four have large ones, so the panels
        // are not all alike. The permutation values are given too, because the columns p_perm and
        // q_bh_perm are added below.
        for (int p = 1; p <= 5; ++p)
            rows.push_back({"subpop", "P0" + std::to_string(p), pair[0], pair[1], "0.3", p == 1 ? "1e-05" : "0.4",
                            p == 1 ? "4e-05" : "0.8", "ok", p == 1 ? "0.001" : "0.4", p == 1 ? "0.003" : "0.8"});
        rows.push_back({"pooled", "NA", pair[0], pair[1], "0.2", "0.02", "0.06", "ok", "0.03", "0.09"});
        rows.push_back({"combined", "NA", pair[0], pair[1], "NA", "0.3", "0.3", "ok", "0.004", "0.012"});
        ohta += std::string(pair[0]) + "\t" + pair[1] + "\t5\t0.01\t0.02\t0.005\t0.002\t0.025\n";
    }
    std::vector<std::string> columns = pairsColumns();
    columns.push_back("p_perm");
    columns.push_back("q_bh_perm");
    std::string dir = dirWith("cats.pairs.tsv", tableText(rows, columns));
    writeFileBytes(dir + "/cats.ohta.tsv", ohta);
    // env passes the path of the binary under test to the script, so the script draws with this
    // build and not with an installed program. The last two arguments are the common beginning of
    // the input names and the directory for the pictures.
    std::vector<std::string> script = {"env",         std::string("LDSUB=") + LDSUB_BINARY,
                                       "bash",        sourceDir() + "/scripts/readme-picture.sh",
                                       dir + "/cats", dir + "/out"};
    // The summary table beside the pairs is drawn as it is.
    writeFileBytes(dir + "/cats.summary.tsv", std::string(kSummaryHeader) +
                                                  "fca8\tfca23\t5\t5\t1\t1e-07\t1e-07\t0.03\t0.3\t0.01\t0.005\t0.8\n"
                                                  "fca8\tfca43\t5\t0\t0\t0.5\t0.5\t0.03\t0.3\t0.01\t0.005\t0.8\n"
                                                  "fca23\tfca43\t5\t0\t0\t0.5\t0.5\t0.03\t0.3\t0.01\t0.005\t0.8\n");
    RunResult r = runIn(dir, script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The exact listing also shows that the script removes what it makes on the way to the PNG
    // files.
    EXPECT_EQ(listDir(dir + "/out"), (std::vector<std::string>{"ldsub-plot.png", "ldsub-summary.png"}));
    for (const char* name : {"ldsub-plot.png", "ldsub-summary.png"}) {
        Image image = decodePng(readFileBytes(dir + "/out/" + name));
        // 180 mm are 180 / 25.4 · 300 = 2125.98 pixels at 300 dpi, rounded to 2126.
        EXPECT_EQ(image.width, 2126) << name << ": 180 mm at 300 dpi";
        EXPECT_GT(image.height, 300) << name;
        EXPECT_EQ(image.colour(1, 1), "#ffffff") << name;
    }
    // Kept in memory because the second run writes over the file.
    const std::string first = readFileBytes(dir + "/out/ldsub-summary.png");
    // Another summary gives another picture.
    writeFileBytes(dir + "/cats.summary.tsv", std::string(kSummaryHeader) +
                                                  "fca8\tfca23\t5\t0\t0\t0.5\t0.5\t0.03\t0.3\t0.01\t0.005\t0.8\n"
                                                  "fca8\tfca43\t5\t5\t1\t1e-07\t1e-07\t0.03\t0.3\t0.01\t0.005\t0.8\n"
                                                  "fca23\tfca43\t5\t0\t0\t0.5\t0.5\t0.03\t0.3\t0.01\t0.005\t0.8\n");
    r = runIn(dir, script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The second summary moves the small p from the pair (fca8, fca23) to (fca8, fca43). An
    // unchanged picture would mean that the script does not draw the summary lying beside the
    // pairs table.
    EXPECT_NE(readFileBytes(dir + "/out/ldsub-summary.png"), first);
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"cats.ohta.tsv", "cats.pairs.tsv", "cats.summary.tsv", "out"}))
        << "nothing else left behind";
}

namespace {

// A pairs table of `pops` populations of `loci` loci each, pooled and combined, in the order
// ldsub table writes it.
std::string populationsTable(int pops, int loci) {
    // Each pair gives pops + 2 rows. For 40 populations and 20 loci that is 190 pairs of 42 rows
    // each, 7980 in all.
    std::string text;
    for (std::size_t c = 0; c < std::size(kColumns); ++c) text += (c ? "\t" : "") + std::string(kColumns[c]);
    text += "\n";
    uint32_t state = 11;
    // Writes one row and moves the generator on by one step, so the p values depend on the order
    // of the calls.
    auto row = [&](const std::string& scope, const std::string& pop, const std::string& pair) {
        state = state * 1103515245u + 12345u;
        // Dropping the first of the six digits leaves five: 123456 becomes 0.23456. Unlike in
        // largeTable, p can fall below 0.05 here, so these panels hold coloured cells as well as
        // white ones.
        std::string p = "0." + std::to_string(100000 + state % 900000).substr(1);
        text +=
            scope + "\t" + pop + "\t" + pair + "\t30\t4\t0.1\t0.01\t9.5\t4\t" + p + "\t" + p + "\t1\t" + p + "\tok\n";
    };
    for (int a = 1; a < loci; ++a)
        for (int b = a + 1; b <= loci; ++b) {
            std::string pair = "Loc" + std::to_string(a) + "\tLoc" + std::to_string(b);
            for (int k = 1; k <= pops; ++k) row("subpop", "Pop" + std::to_string(k), pair);
            row("pooled", "NA", pair);
            row("combined", "NA", pair);
        }
    return text;
}

// The printed size of every text of an SVG in points, from its width in mm and its viewBox.
std::vector<double> textPoints(const std::string& svg) {
    // The page's width in millimetres and in layout units gives the size of one unit in print.
    std::smatch m;
    std::vector<double> points;
    if (!std::regex_search(svg, m, std::regex("width=\"([0-9.]+)mm\" height=\"[0-9.]+mm\" viewBox=\"0 0 (\\d+) ")))
        return points;
    double mmPerUnit = std::stod(m[1]) / std::stod(m[2]);
    std::regex size("font-size=\"([0-9.]+)\"");
    // A point is 1/72 inch and an inch 25.4 mm. With 0.1 mm to the unit, a font size of 25 is 2.5
    // mm or about 7.1 points. Every font size named in the markup is converted, so the smallest
    // one shows whether the print stays legible.
    for (std::sregex_iterator it(svg.begin(), svg.end(), size), end; it != end; ++it)
        points.push_back(std::stod((*it)[1]) * mmPerUnit * 72 / 25.4);
    return points;
}

}  // namespace

TEST(PlotPrint, FortyPopulationsPrintLegiblyAtAJournalsWidth) {
    std::string dir = dirWith("forty.pairs.tsv", populationsTable(40, 20));
    RunResult r = plot(dir, {"forty.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectWellFormed(dir, "forty.svg");
    std::string svg = readFileBytes(dir + "/forty.svg");
    // The 40 populations, pooled and combined.
    EXPECT_EQ(panelNames(svg).size(), 42u);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(svg, m, std::regex("width=\"180mm\" height=\"([0-9.]+)mm\" viewBox=\"0 0 1800 (\\d+)\"")));
    EXPECT_LE(std::stod(m[1]), 240.0);
    // The height must have the same 10 units per millimetre as the width; otherwise the page would
    // be stretched in one direction.
    EXPECT_EQ(std::stod(m[1]) * 10, std::stod(m[2]));
    std::vector<double> points = textPoints(svg);
    // Guards the minimum below, which needs a list that is not empty, and shows that the texts
    // were really found.
    ASSERT_GT(points.size(), 100u);
    EXPECT_GE(*std::min_element(points.begin(), points.end()), 6.0);
    // Every cell at least 1 mm (10 units) wide.
    std::regex cellRect("<rect x=\"\\d+\" y=\"\\d+\" width=\"(\\d+)\" height=\"\\d+\" fill=\"[^\"]+\"><title>");
    // Starts above any possible width, so the first cell sets it. Cells are counted in the same
    // pass, for a smallest size over too few cells would prove nothing.
    int smallest = 1 << 30, cells = 0;
    for (std::sregex_iterator it(svg.begin(), svg.end(), cellRect), end; it != end; ++it, ++cells)
        smallest = std::min(smallest, std::stoi((*it)[1]));
    // 20 loci give 20 · 19 / 2 = 190 pairs in each of the 42 panels.
    EXPECT_EQ(cells, 42 * 190);
    EXPECT_GE(smallest, 10);
    Image image = render(dir, "forty.svg");
    EXPECT_EQ(image.width, 1800);

    // --columns chooses the grid; --width-mm the printed width.
    ASSERT_EQ(plot(dir, {"forty.pairs.tsv", "-o", "wide.svg", "--width-mm", "300", "--columns", "6"}).status, 0);
    std::string wide = readFileBytes(dir + "/wide.svg");
    EXPECT_NE(wide.find("width=\"300mm\""), std::string::npos);
    // Each panel's name has an x of its own column, so the number of different x values is the
    // number of columns in the grid.
    std::set<std::string> lefts;
    std::regex panelAt("<g class=\"panel\">\n<text x=\"(\\d+)\"");
    for (std::sregex_iterator it(wide.begin(), wide.end(), panelAt), end; it != end; ++it) lefts.insert((*it)[1]);
    EXPECT_EQ(lefts.size(), 6u);
}

TEST(PlotPrint, LongPopulationNamesAreCutAboveTheirPanelsWhereTheGridNeedsTheRoom) {
    // Puts a long name with the old number at its end in place of each PopN. The tabs on both
    // sides keep the replacement to the population field.
    std::string text = std::regex_replace(populationsTable(40, 20), std::regex("\tPop(\\d+)\t"),
                                          "\tPopulation of the northern valley $1\t");
    std::string dir = dirWith("long.pairs.tsv", text);
    RunResult r = plot(dir, {"long.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectWellFormed(dir, "long.svg");
    std::string svg = readFileBytes(dir + "/long.svg");
    std::vector<std::string> names = panelNames(svg);
    ASSERT_EQ(names.size(), 42u);
    // Cut in the middle, so that the names stay apart by their ends.
    EXPECT_EQ(names[0].rfind("Popul", 0), 0u) << names[0];
    EXPECT_NE(names[0].find("\xE2\x80\xA6"), std::string::npos) << names[0];
    // The last eight bytes are "valley 1" for the first population and "alley 10" for the tenth.
    // The numbers at the end are the only difference between the forty names, so a cut at the end
    // would make them all the same.
    EXPECT_EQ(names[0].substr(names[0].size() - 8), "valley 1") << names[0];
    EXPECT_EQ(names[9].substr(names[9].size() - 8), "alley 10") << names[9];
    EXPECT_NE(svg.find(", Population of the northern valley 1: n 30"), std::string::npos) << "whole on hover";
    // Index 40 follows the forty populations. Its short name fits and stays whole.
    EXPECT_EQ(names[40], "pooled");
}

TEST(PlotPrint, MorePanelsThanFitAreRefusedWithTheParts) {
    std::string dir = dirWith("many.pairs.tsv", populationsTable(80, 20));
    RunResult r = plot(dir, {"many.pairs.tsv"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m,
        std::regex("^ldsub: 82 panels of 20 loci do not fit 180 x 240 mm with cells of at least 1 mm and text of "
                   "at least 6 pt; (\\d+) fit\\. Draw them in parts: --pops 1-(\\d+), then --pops (\\d+)-")))
        << r.err;
    // `fit` is the number of panels that the message says the page holds, `first` the last
    // population of the first part it proposes. That part is drawn with the pooled and combined
    // panels, so it has two populations fewer than the page has places.
    int fit = std::stoi(m[1]), first = std::stoi(m[2]);
    EXPECT_EQ(first, fit - 2) << "the first part takes pooled and combined with it";
    EXPECT_EQ(std::stoi(m[3]), first + 1);
    EXPECT_NE(r.err.find("--scope subpop"), std::string::npos);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"many.pairs.tsv"});
    // The parts it names do fit; one panel more does not.
    EXPECT_EQ(plot(dir, {"many.pairs.tsv", "--pops", "1-" + std::to_string(first), "-o", "a.svg"}).status, 0);
    // One population more makes fit + 1 panels and must be refused, so the number in the message
    // is the true limit and not a cautious one.
    EXPECT_EQ(plot(dir, {"many.pairs.tsv", "--pops", "1-" + std::to_string(first + 1), "-o", "b.svg"}).status, 1);
    // The second part leaves out pooled and combined, so it can hold `fit` populations: from first
    // + 1 to first + fit, but no further than the 80 of the table.
    EXPECT_EQ(plot(dir, {"many.pairs.tsv", "--pops",
                         std::to_string(first + 1) + "-" + std::to_string(std::min(80, first + fit)), "--scope",
                         "subpop", "-o", "c.svg"})
                  .status,
              0);
    // Ten populations with pooled and combined are 12 panels, which would fit in a free grid but
    // not one below another in a single column.
    RunResult narrow = plot(dir, {"many.pairs.tsv", "--columns", "1", "--pops", "1-10"});
    EXPECT_EQ(narrow.status, 1);
    EXPECT_NE(narrow.err.find("in 1 columns"), std::string::npos) << narrow.err;
}

namespace {

// Four loci; the largest count of populations tested is 4, so each count has its own step.
std::string summaryFixture() {
    return std::string(kSummaryHeader) +
           "A\tB\t4\t4\t2\t1e-07\t4e-07\t0.001\t0.3\t0.02\t0.002\t0.9\n"
           "A\tC\t4\t0\t0\t0.5\t0.6\t0.4\t0.01\t0.001\t0.009\t0.1\n"
           "A\tD\t0\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n"
           "B\tC\t4\t2\t1\t0.003\t0.009\t0.02\t0.2\t0.01\t0.01\t0.5\n"
           "B\tD\t3\t1\t0\t0.04\t0.06\t0.3\t0.1\t0\t0\tNA\n"
           "C\tD\t4\t3\t0\t0.0008\t0.0024\t0.01\t0.25\t0.02\t0.008\t0.7\n";
}

// The texts of a picture joined by spaces: wrapped lines read as one.
std::string visibleText(const std::string& svg) {
    // The content is joined as it stands, so a sentence that the legend breaks into several lines
    // can be searched for as a whole. Characters escaped in the markup remain escaped.
    std::string out;
    std::regex text("<text[^>]*>([^<]*)</text>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) out += (*it)[1].str() + " ";
    return out;
}

// The two cells of a pair in a summary figure: above the diagonal (first in the file), below it.
std::pair<Box, Box> summaryCells(const std::string& svg, const std::string& a, const std::string& b) {
    // The colon ends the second name, so that a pair is not taken for one whose name merely begins
    // alike.
    std::string title = a + " " + kTimes + " " + b + ":";
    Box upper = cellOf(svg, title);
    // Both cells of a pair have the same hover text, so the second search has to begin behind the
    // first cell's closing tag. The pair must be in the picture: with no match, substr would be
    // given a place past the end and throw.
    std::size_t after = svg.find("<title>" + title);
    after = svg.find("</rect>", after);
    Box lower = cellOf(svg.substr(after), title);
    return {upper, lower};
}

}  // namespace

TEST(PlotSummary, OneMatrixOfCountsBelowAndCombinedPAbove) {
    std::string dir = dirWith("fix.summary.tsv", summaryFixture());
    RunResult r = plot(dir, {"fix.summary.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ldsub plot: summary of 4 loci, 180 x 240 mm -> fix.summary.svg ("), std::string::npos)
        << r.err;
    expectWellFormed(dir, "fix.summary.svg");
    std::string svg = readFileBytes(dir + "/fix.summary.svg");
    Image image = render(dir, "fix.summary.svg");
    ASSERT_EQ(image.width, 1800);
    struct Case {
        // Upper is the combined p with its dot, and lower the count of populations in LD. The
        // largest number tested is 4, so each count from 0 to 4 has a step and a colour of its
        // own.
        const char *a, *b;
        const char *upper, *upperCentre, *lower;  // "hatch": no test
    } cases[] = {
        {"A", "B", "#a50f15", "#000000", "#807dba"},  // p 1e-7 and its dot; 4 of 4 populations
        {"A", "C", "#ffffff", "#ffffff", "#ffffff"},  // p 0.5; none in LD
        {"A", "D", "hatch", "hatch", "hatch"},        // no population tested
        {"B", "C", "#fcae91", "#000000", "#bcbddc"},  // p 0.003, q 0.009; 2
        {"B", "D", "#fee5d9", "#fee5d9", "#efedf5"},  // p 0.04, q 0.06: no dot; 1
        {"C", "D", "#fb6a4a", "#000000", "#9e9ac8"},  // p 0.0008; 3
    };
    for (const Case& c : cases) {
        auto [upper, lower] = summaryCells(svg, c.a, c.b);
        std::string what = std::string(c.a) + " " + c.b;
        ASSERT_GE(upper.x, 0) << what;
        ASSERT_GE(lower.x, 0) << what;
        // Above the diagonal means further right and higher up, with y growing downwards. This
        // checks that the first cell in the file really is the upper one, on which summaryCells
        // relies.
        EXPECT_GT(upper.x, lower.x) << what;
        EXPECT_LT(upper.y, lower.y) << what;
        if (std::string(c.upper) == "hatch") {
            EXPECT_TRUE(hatched(image, upper)) << what;
            EXPECT_TRUE(hatched(image, lower)) << what;
            continue;
        }
        auto [ux, uy] = plainPixel(upper);
        auto [lx, ly] = plainPixel(lower);
        EXPECT_EQ(image.colour(ux, uy), c.upper) << what;
        EXPECT_EQ(image.colour(upper.x + upper.size / 2, upper.y + upper.size / 2), c.upperCentre) << what;
        EXPECT_EQ(image.colour(lx, ly), c.lower) << what;
        // The centre of the lower cell has the same colour as the rest of it: dots mark the
        // combined p and so belong to the upper half alone.
        EXPECT_EQ(image.colour(lower.x + lower.size / 2, lower.y + lower.size / 2), c.lower) << what;
    }
    for (const char* locus : {"A", "B", "C", "D"}) {
        // The closing tag makes the search match the hover text that is the locus name alone,
        // which is the diagonal's, and not those of the pairs that begin with this locus.
        Box diagonal = cellOf(svg, std::string(locus) + "</title>");
        ASSERT_GE(diagonal.x, 0) << locus;
        EXPECT_EQ(diagonal.fill, "#737373");
        EXPECT_EQ(image.colour(diagonal.x + diagonal.size / 2, diagonal.y + diagonal.size / 2), "#737373");
    }
    EXPECT_NE(svg.find("<title>A " + kTimes +
                       " B: populations 4, populations_ld 4, populations_ld_q 2, combined_p_perm 1e-07, "
                       "combined_q_bh_perm 4e-07, pooled_p_perm 0.001, mean_r_common 0.3, d2_is 0.02, d2_st 0.002, "
                       "within_share 0.9</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("populations with p_perm \xE2\x89\xA4 0.05 (populations_ld)"), std::string::npos);
    // The text is searched with its lines joined, since the note may be wrapped. No run.tsv lies
    // in this directory, so the legend has to say that the level 0.05 was not read from one.
    EXPECT_NE(visibleText(svg).find("the table's run.tsv, which records its level, was not found"), std::string::npos);
    std::vector<double> points = textPoints(svg);
    EXPECT_GE(*std::min_element(points.begin(), points.end()), 6.0);
    ASSERT_EQ(plot(dir, {"fix.summary.tsv", "-o", "again.svg"}).status, 0);
    EXPECT_EQ(readFileBytes(dir + "/again.svg"), svg) << "the same bytes for the same input";
}

TEST(PlotSummary, WithinShareAlphaOfTheTableAndTheColumnsOfARunWithoutPermutations) {
    std::string dir = dirWith("fix.summary.tsv", summaryFixture());
    ASSERT_EQ(plot(dir, {"fix.summary.tsv", "--value", "within", "-o", "within.svg"}).status, 0);
    std::string svg = readFileBytes(dir + "/within.svg");
    Image image = render(dir, "within.svg");
    // The shares 0.9, 0.1, 0.5 and 0.7 come from the fixture. They fall on the last step, the
    // first, the middle one and the one after it, so both arms of the diverging scale are seen.
    struct Case {
        const char *a, *b, *upper;
    } cases[] = {{"A", "B", "#018571"}, {"A", "C", "#a6611a"}, {"B", "C", "#f5f5f5"}, {"C", "D", "#80cdc1"}};
    for (const Case& c : cases) {
        Box upper = summaryCells(svg, c.a, c.b).first;
        auto [x, y] = plainPixel(upper);
        EXPECT_EQ(image.colour(x, y), c.upper) << c.a << c.b;
        // The centre has the cell's own colour because marks belong to p values, and this picture
        // shows none.
        EXPECT_EQ(image.colour(upper.x + upper.size / 2, upper.y + upper.size / 2), c.upper) << "no dots";
    }
    EXPECT_TRUE(hatched(image, summaryCells(svg, "B", "D").first)) << "within_share NA";
    EXPECT_EQ(svg.find("<circle"), std::string::npos);

    // The level the table was made with, from its run.tsv, in the legend; --alpha sets the dots.
    writeFileBytes(dir + "/fix.run.tsv", "key\tvalue\nprogram\tldsub\nalpha\t0.01\n");
    // Two levels are at work and must not be mixed up: 0.01 from run.tsv says how populations_ld
    // was counted, while --alpha 0.1 decides which upper cells get a dot.
    ASSERT_EQ(plot(dir, {"fix.summary.tsv", "--alpha", "0.1", "-o", "alpha.svg"}).status, 0);
    svg = readFileBytes(dir + "/alpha.svg");
    EXPECT_NE(svg.find("populations with p_perm \xE2\x89\xA4 0.01 (populations_ld)"), std::string::npos);
    EXPECT_NE(visibleText(svg).find("the level the table was made with (its run.tsv)"), std::string::npos);
    EXPECT_NE(svg.find("combined_q_bh_perm \xE2\x89\xA4 0.1<"), std::string::npos);
    image = render(dir, "alpha.svg");
    Box bd = summaryCells(svg, "B", "D").first;
    // (B, D) had no dot at the default level, since 0.06 is above 0.05.
    EXPECT_EQ(image.colour(bd.x + bd.size / 2, bd.y + bd.size / 2), "#000000") << "q 0.06 <= 0.1";

    // A run without permutations names its columns combined_p and combined_q_bh; any order, any
    // added column, any file name.
    std::string text = summaryFixture();
    text = std::regex_replace(text, std::regex("combined_p_perm\tcombined_q_bh_perm\tpooled_p_perm"),
                              "combined_p\tcombined_q_bh\tpooled_p");
    // Adds the field "extra" to the end of every line, the header included, so the column is
    // called extra and holds extra. The hover text then ends in "extra extra", name and value.
    text = std::regex_replace(text, std::regex("\n"), "\textra\n");
    writeFileBytes(dir + "/asymptotic.tsv", text);
    RunResult r = plot(dir, {"asymptotic.tsv", "-o", "asymptotic.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    svg = readFileBytes(dir + "/asymptotic.svg");
    EXPECT_NE(svg.find("Above: combined_p<"), std::string::npos);
    // The run.tsv written above belongs to the name fix, not to asymptotic, so the level is again
    // the default.
    EXPECT_NE(svg.find("populations with p \xE2\x89\xA4 0.05"), std::string::npos);
    EXPECT_NE(svg.find("within_share 0.9, extra extra</title>"), std::string::npos);
    image = render(dir, "asymptotic.svg");
    Box ab = summaryCells(svg, "A", "B").first;
    EXPECT_EQ(image.colour(ab.x + ab.size / 2, ab.y + ab.size / 2), "#000000");
}

TEST(PlotSummary, MoreThanAHundredLociDrawOneImage) {
    std::string text = kSummaryHeader;
    const int loci = 120;
    for (int a = 1; a < loci; ++a)
        for (int b = a + 1; b <= loci; ++b) {
            // (L1, L2) alone has a small p and all 79 populations in LD. All other pairs are white
            // above and below, so a cell drawn in the wrong place shows.
            bool first = a == 1 && b == 2;
            text += "L" + std::to_string(a) + "\tL" + std::to_string(b) + "\t79\t" + (first ? "79" : "0") + "\t0\t" +
                    (first ? "1e-09" : "0.5") + "\t" + (first ? "1e-08" : "0.9") + "\t0.5\t0.1\t0.01\t0.01\t0.5\n";
        }
    std::string dir = dirWith("big.summary.tsv", text);
    RunResult r = plot(dir, {"big.summary.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectWellFormed(dir, "big.summary.svg");
    std::string svg = readFileBytes(dir + "/big.summary.svg");
    EXPECT_EQ(count(svg, "<image "), 1u);
    EXPECT_EQ(count(svg, "<title>"), 1u);
    EXPECT_NE(svg.find(">100</text>"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("<image x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\"")));
    int x0 = std::stoi(m[1]), y0 = std::stoi(m[2]);
    // The summary is a full square with a diagonal: 120 cells a side for 120 loci, not one fewer
    // as in a panel's triangle.
    double drawn = std::stoi(m[3]) / static_cast<double>(loci);
    Image image = render(dir, "big.summary.svg");
    // The pixel at the centre of a cell, the row given first. The arithmetic is in fractions and
    // cut to whole pixels at the end, because a cell need not be a whole number of units wide.
    auto at = [&](int row, int column) {
        return image.colour(x0 + static_cast<int>((column + 0.5) * drawn), y0 + static_cast<int>((row + 0.5) * drawn));
    };
    EXPECT_EQ(at(0, 1), "#a50f15") << "(L1, L2) above: p 1e-9";
    EXPECT_EQ(at(1, 0), "#3f007d") << "below: 79 of 79 populations, the last step";
    EXPECT_EQ(at(0, 0), "#737373") << "the diagonal";
    EXPECT_EQ(at(5, 7), "#ffffff");
    EXPECT_EQ(at(7, 5), "#ffffff");

    // The image shrinks with the page down to 4 mm a side (a millimetre of page is a millimetre of
    // image here): the shortest page that draws it draws it at 4 to 5 mm.
    int refused = 40, drawnAt = 1000;
    while (drawnAt - refused > 1) {
        const int height = (refused + drawnAt) / 2;
        RunResult small = plot(dir, {"big.summary.tsv", "-o", "small.svg", "--force", "--width-mm", "40", "--height-mm",
                                     std::to_string(height)});
        (small.status == 0 ? drawnAt : refused) = height;
    }
    // Draws once more at the height found. This also covers the upper limit of 1000, which the
    // loop takes as drawn but does not try itself.
    ASSERT_EQ(plot(dir, {"big.summary.tsv", "-o", "small.svg", "--force", "--width-mm", "40", "--height-mm",
                         std::to_string(drawnAt)})
                  .status,
              0);
    const std::string smallSvg = readFileBytes(dir + "/small.svg");
    ASSERT_TRUE(std::regex_search(smallSvg, m, std::regex("<image [^>]*width=\"(\\d+)\"")));
    // 40 units are 4 mm. Less would break the smallest size allowed, while 50 or more would mean
    // that pages are refused although the image could still shrink.
    EXPECT_GE(std::stoi(m[1]), 40) << "at " << drawnAt << " mm";
    EXPECT_LT(std::stoi(m[1]), 50) << "at " << drawnAt << " mm";
}

TEST(PlotSummary, ASummaryThatIsNotOneIsRefused) {
    const std::string good = summaryFixture();
    // Removes the first occurrence of a whole row, newline included, so no empty line stays
    // behind. The row must be in the table.
    auto without = [&good](const std::string& line) {
        std::string text = good;
        text.erase(text.find(line), line.size());
        return text;
    };
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> options;
        int status;
        const char* errPattern;
    } cases[] = {
        {"no populations_ld",
         std::regex_replace(good, std::regex("populations_ld\t"), "populations_in_ld\t"),
         {},
         1,
         "^ldsub: in.summary.tsv, line 1: the column populations_ld is missing; a summary table"},
        {"no combined p",
         std::regex_replace(good, std::regex("combined_q_bh_perm"), "q"),
         {},
         1,
         "line 1: the column combined_q_bh_perm is missing"},
        {"within without its column",
         std::regex_replace(good, std::regex("within_share"), "share"),
         {"--value", "within"},
         1,
         "line 1: the column within_share is missing"},
        {"a pair twice",
         good + "D\tC\t4\t3\t0\t0.0008\t0.0024\t0.01\t0.25\t0.02\t0.008\t0.7\n",
         {},
         1,
         "^ldsub: in.summary.tsv, line 8: a second row for the pair C, D \\(the first on line 7\\)\n$"},
        {"a pair missing",
         without("B\tC\t4\t2\t1\t0.003\t0.009\t0.02\t0.2\t0.01\t0.01\t0.5\n"),
         {},
         1,
         "^ldsub: in.summary.tsv: no row for the pair B, C; a summary table has a row for every pair of its 4 loci\n$"},
        {"more in LD than tested",
         std::regex_replace(good, std::regex("B\tD\t3\t1"), "B\tD\t3\t5"),
         {},
         1,
         "line 6, column populations_ld: 5 populations in LD of 3 tested"},
        {"a word for a count",
         std::regex_replace(good, std::regex("A\tC\t4"), "A\tC\tfour"),
         {},
         1,
         "line 3, column populations: \"four\" is not a count of populations"},
        {"p above 1",
         std::regex_replace(good, std::regex("0\\.0008"), "1.5"),
         {},
         1,
         "line 7, column combined_p_perm: \"1.5\" is not a value between 0 and 1"},
        {"a short row",
         std::regex_replace(good, std::regex("\t0\\.7\n"), "\n"),
         {},
         1,
         "line 7: 11 fields where the header has 12 columns"},
        {"a locus with itself",
         std::regex_replace(good, std::regex("A\tB\t"), "A\tA\t"),
         {},
         1,
         "line 2: the pair joins the locus A with itself"},
        {"a header alone", kSummaryHeader, {}, 1, "holds a header and no rows"},
        {"saved with a byte-order mark",
         "\xEF\xBB\xBF" + good,
         {},
         1,
         "^ldsub: in.summary.tsv, line 1: the file begins with a byte-order mark"},
        {"written by R with quotes",
         std::regex_replace(good, std::regex("locus_a\tlocus_b"), "\"locus_a\"\t\"locus_b\""),
         {},
         1,
         "^ldsub: in.summary.tsv, line 1: the names of the header are quoted, as R's write.table"},
        {"q of a summary", good, {"--value", "q"}, 1, "a summary table draws the combined p"},
        {"p of a permutation summary", good, {"--value", "p"}, 1, "--value p: this summary holds combined_p_perm"},
        {"perm of a summary without permutations",
         std::regex_replace(good, std::regex("combined_p_perm\tcombined_q_bh_perm"), "combined_p\tcombined_q_bh"),
         {"--value", "perm"},
         1,
         "line 1: --value perm: this summary holds combined_p"},
        {"panels of a summary", good, {"--pops", "1"}, 64, "--pops and --scope choose the panels of a pairs table"},
        {"marks of a summary", good, {"--marks", "q"}, 64, "--marks"},
        {"too small a page",
         good,
         {"--width-mm", "40", "--height-mm", "40"},
         1,
         "^ldsub: the summary of 4 loci does not fit 40 x 40 mm"},
    };
    for (const Case& c : cases) {
        std::string dir = dirWith("in.summary.tsv", c.input);
        std::vector<std::string> args = {"in.summary.tsv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = plot(dir, args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.errPattern))) << c.what << "\n" << r.err;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.summary.tsv"}) << c.what;
    }
}

TEST(PlotBadInput, DamagedTablesAreDrawnOrRefusedNeverWorse) {
    // Deterministic damage to a valid pairs table and a valid summary table: a byte changed to a
    // tab, a newline, a digit, a letter or a high byte, or the file cut short.  Each run either
    // draws a well-formed picture or is refused (status 1) without one.
    const std::string tables[][2] = {{"in.pairs.tsv", fixture()}, {"in.summary.tsv", summaryFixture()}};
    const char replacements[] = {'\t', '\n', '7', 'x', '\xE9', '-', '.'};
    // A fixed seed, so a case that fails comes again under the same number with the same damage.
    uint32_t state = 2024;
    for (const auto& table : tables) {
        const std::string& good = table[1];
        for (int k = 0; k < 60; ++k) {
            state = state * 1664525u + 1013904223u;
            std::string bad = good;
            // The place comes from the whole state and the new byte from its upper half. The low
            // bits of such a generator repeat after few steps, so a choice made from them would
            // use the replacements in a short cycle.
            std::size_t at = state % bad.size();
            // The cases 9, 19 and so on to 59 cut the file short; the others change one byte and
            // keep the length.
            if (k % 10 == 9)
                bad.resize(at);
            else
                bad[at] = replacements[(state >> 16) % std::size(replacements)];
            std::string dir = dirWith(table[0], bad);
            RunResult r = plot(dir, {table[0], "-o", "out.svg"});
            std::string what = table[0] + " damaged at " + std::to_string(at) + " (case " + std::to_string(k) + ")";
            // The bound is on the status, not on the outcome: changing a digit may leave a valid
            // table. A crash would show as 128 or more and a program that could not start as 127,
            // so neither can pass.
            ASSERT_TRUE(r.status == 0 || r.status == 1) << what << "\n" << r.err;
            if (r.status == 1) {
                EXPECT_EQ(listDir(dir), std::vector<std::string>{table[0]}) << what;
                // A refusal has to be the program's own message from its first byte on.
                EXPECT_EQ(r.err.rfind("ldsub: ", 0), 0u) << what << "\n" << r.err;
            } else {
                expectWellFormed(dir, "out.svg");
            }
        }
    }
}

// Loci drawn by the places of a locus map: the columns chromosome_a, chromosome_b, position_a,
// position_b (and distance) that `ldsub table --locus-map` writes after locus_b.

TEST(PlotMap, ChromosomesInNaturalOrder) {
    // Runs of digits compare by value, so 2 comes before 10, and scaffold_9 before scaffold_10.
    // Letters follow numbers and compare among themselves, which puts MT before X. Leading zeros
    // only break a tie, 02 before 2, so that two different names never count as equal. A name is
    // not before itself, as sorting requires.
    struct Case {
        const char *a, *b;
        bool before;
    } cases[] = {
        {"1", "2", true},         {"2", "10", true},          {"10", "2", false},  {"9", "X", true},
        {"X", "Y", true},         {"Y", "X", false},          {"MT", "X", true},   {"chr2", "chr10", true},
        {"chr10", "chr9", false}, {"chr22", "chrX", true},    {"1", "chr1", true}, {"scaffold_9", "scaffold_10", true},
        {"2", "2a", true},        {"2a", "2b", true},         {"02", "2", true},   {"2", "02", false},
        {"007", "7", true},       {"LG1.10", "LG1.9", false}, {"X", "X", false},   {"", "1", true},
    };
    for (const Case& c : cases) EXPECT_EQ(chromosomeBefore(c.a, c.b), c.before) << c.a << " before " << c.b;
}

TEST(PlotMap, LociByChromosomeThenPositionThenFileOrderUnplacedLast) {
    // Reads one place into a fresh record. notePlace returns an empty string on success and the
    // reason otherwise, so the check inside reports a bad place in the case table itself.
    auto place = [](const char* chromosome, const char* position) {
        LocusPlace p;
        EXPECT_EQ(notePlace(p, chromosome, position), "");
        return p;
    };
    struct Case {
        const char* what;
        std::vector<LocusPlace> places;
        // Indexes into the file's order, listed in drawing order. In the second case locus 3 at
        // 7.5 and locus 4 at 1e3, which is 1000, lead as chromosome 2; locus 1 on chromosome 10
        // follows, then 0 and 2 without a place.
        std::vector<int> order;
        // "10:2+1" is the block of chromosome 10, beginning at drawing place 2 with one locus. The
        // blocks follow one another without gaps and cover all loci, and the loci without a place
        // form a block of their own.
        std::vector<std::string> blocks;  // "name:first+count"
    } cases[] = {
        {"no map", {place("NA", "NA"), place("NA", "NA"), place("NA", "NA")}, {0, 1, 2}, {}},
        {"unplaced last, in file order",
         {place("NA", "NA"), place("10", "5"), place("NA", "NA"), place("2", "7.5"), place("2", "1e3")},
         {3, 4, 1, 0, 2},
         {"2:0+2", "10:2+1", "(unmapped):3+2"}},
        {"equal positions in file order, a chromosome without position after its positioned loci",
         {place("X", "NA"), place("X", "20"), place("X", "10"), place("X", "20"), place("X", "-3")},
         {4, 2, 1, 3, 0},
         {"X:0+5"}},
        {"one chromosome, out of order in the file",
         {place("3", "300"), place("3", "100"), place("3", "200")},
         {1, 2, 0},
         {"3:0+3"}},
    };
    for (const Case& c : cases) {
        LocusOrder order = orderLoci(c.places);
        EXPECT_EQ(order.fileIndex, c.order) << c.what;
        // Without any place there are no blocks and the order counts as unmapped, so a table whose
        // map columns are all NA is drawn like one that has none.
        EXPECT_EQ(order.mapped, !c.blocks.empty()) << c.what;
        std::vector<std::string> blocks;
        for (const ChromosomeBlock& b : order.blocks)
            blocks.push_back(b.name + ":" + std::to_string(b.first) + "+" + std::to_string(b.count));
        EXPECT_EQ(blocks, c.blocks) << c.what;
    }
    // The table repeats a locus in many rows. The same place again is accepted, another one is
    // refused with both places named, and the first place is the one that counts.
    LocusPlace p = place("2", "100");
    EXPECT_EQ(notePlace(p, "2", "100"), "");
    EXPECT_EQ(notePlace(p, "3", "100"), "placed on 3 at 100 here and on 2 at 100 in an earlier row");
    // A fresh record, so these refusals come from the values themselves and not from a
    // contradiction. "inf" parses as a number for the C library, but is not a place that could be
    // sorted or subtracted.
    LocusPlace q;
    EXPECT_EQ(notePlace(q, "2", "far"), "\"far\" is not a position (a number, or NA)");
    EXPECT_EQ(notePlace(q, "2", "inf"), "\"inf\" is not a position (a number, or NA)");
    EXPECT_EQ(notePlace(q, "NA", "12"), "a position (12) without a chromosome");
    LocusPlace unplaced = place("NA", "NA");
    EXPECT_EQ(notePlace(unplaced, "NA", "N7"), "a position (N7) without a chromosome");
    // NA counts as a statement too: a locus once given without a place may not get one in a later
    // row.
    EXPECT_EQ(notePlace(unplaced, "4", "NA"), "placed on 4 at NA here and nowhere in an earlier row");
}

namespace {

// The first four are needed together for a map; distance may be there as well. They are written
// after locus_b.
const char* const kPlaceColumns[] = {"chromosome_a", "chromosome_b", "position_a", "position_b", "distance"};

// The place of each locus of the map fixture; "" for a locus the map does not name.
struct Placed {
    // Plain C strings, so the table can be constant data. The first character tells whether there
    // is a place, which the functions below test with *p.chromosome.
    const char *name, *chromosome, *position;
};
// In file order.  By the map: chromosome 2 (D and G at 100, in file order, then B), 10 (A),
// X (E), then the unplaced C and F in file order.
const Placed kPlaced[] = {{"A", "10", "500"}, {"B", "2", "300"}, {"C", "", ""},    {"D", "2", "100"},
                          {"E", "X", "1"},    {"F", "", ""},     {"G", "2", "100"}};
// The order that kPlaced must be drawn in. File order and map order differ for nearly every locus,
// so a picture in file order fails. D and G share a position and keep their file order.
const std::vector<std::string> kMapOrder = {"D", "G", "B", "A", "E", "C", "F"};

// The pairs table of the map fixture, one population: p 1e-7 within a chromosome, 0.5 across;
// with `mapped` false the map columns are there but NA (a table made without a map).
std::string mappedTable(bool mapped) {
    std::vector<std::string> columns = pairsColumns();
    // begin() + 4 is the place after scope, population and the two loci.
    columns.insert(columns.begin() + 4, std::begin(kPlaceColumns), std::end(kPlaceColumns));
    std::string text;
    for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "\t" : "") + columns[c];
    text += "\n";
    const std::size_t n = std::size(kPlaced);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const Placed &a = kPlaced[i], &b = kPlaced[j];
            // A locus counts as placed if the table is to have a map and the chromosome is not the
            // empty string.
            const bool ca = mapped && *a.chromosome, cb = mapped && *b.chromosome;
            // Both must be placed. Otherwise C and F, whose chromosomes are both empty, would
            // compare equal and pass for linked.
            const bool linked = ca && cb && std::string(a.chromosome) == b.chromosome;
            // The eight values leave the permutation columns empty, which are not in this table's
            // header.
            Row row{"subpop", "P1", a.name, b.name, "0.3", linked ? "1e-07" : "0.5", linked ? "1e-06" : "0.9", "ok"};
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const std::string& col = columns[c];
                // The positions are turned into numbers only for linked pairs, because the
                // conditional leaves the other branch alone; an empty position would make stoi
                // throw. D at 100 and B at 300 give the distance 200 that a test looks for.
                std::string v =
                    col == "chromosome_a"   ? (ca ? a.chromosome : "NA")
                    : col == "chromosome_b" ? (cb ? b.chromosome : "NA")
                    : col == "position_a"   ? (ca ? a.position : "NA")
                    : col == "position_b"   ? (cb ? b.position : "NA")
                    : col == "distance"
                        ? (linked ? std::to_string(std::abs(std::stoi(a.position) - std::stoi(b.position))) : "NA")
                        : field(row, col);
                text += (c ? "\t" : "") + v;
            }
            text += "\n";
        }
    return text;
}

// The loci in drawing order, from the hover titles of the first panel ("A (10:500) × B (2:300),"):
// rows are written one after another, each from the first column.
std::vector<std::string> drawnOrder(const std::string& svg) {
    // Rebuilds the order from the pairs alone. The first cell joins the first two loci, D and G
    // here, and each later row brings in one new locus as its second name. The places in
    // parentheses are optional in the pattern, so they do not become part of a name.
    std::vector<std::string> order;
    std::regex title("<title>([^ <]+) (?:\\([^)]*\\) )?" + kTimes + " ([^ <]+) (?:\\([^)]*\\))?[,:]");
    for (std::sregex_iterator it(svg.begin(), svg.end(), title), end; it != end; ++it) {
        std::string a = (*it)[1], b = (*it)[2];
        if (order.empty()) order.push_back(a);
        if (std::find(order.begin(), order.end(), b) == order.end()) order.push_back(b);
    }
    return order;
}

// Texts that are exactly one of `names`, with their x and y, in the order of the file.
struct Label {
    // The coordinates tell which side of the cells a text stands on.
    std::string name;
    double x, y;
};
// Matches texts whose tag has just x and y and whose whole content is one of the alternatives, so
// "2" does not match inside a longer text. The alternatives are part of a regular expression: the
// parentheses of (unmapped) have to be escaped by the caller.
std::vector<Label> labels(const std::string& svg, const std::string& alternatives) {
    std::vector<Label> out;
    std::regex text("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\">(" + alternatives + ")</text>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it)
        out.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
    return out;
}

}  // namespace

TEST(PlotMap, PanelsDrawTheLociByTheMapWithChromosomesNamedAndSeparated) {
    std::string dir = dirWith("map.pairs.tsv", mappedTable(true));
    RunResult r = plot(dir, {"map.pairs.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ldsub plot: 1 panel, 7 loci by the map (3 chromosomes, 2 unplaced), 1 column"),
              std::string::npos)
        << r.err;
    expectWellFormed(dir, "map.svg");
    const std::string svg = readFileBytes(dir + "/map.svg");
    // Read from the hover texts; the pixels below check the same order independently, so that
    // names and colours cannot be out of step.
    EXPECT_EQ(drawnOrder(svg), kMapOrder);
    EXPECT_NE(svg.find("<title>D (2:100) " + kTimes + " G (2:100), P1: n 20, r_common 0.3"), std::string::npos);
    EXPECT_NE(svg.find("<title>A (10:500) " + kTimes + " C (unmapped), P1:"), std::string::npos);
    EXPECT_TRUE(std::regex_search(svg, std::regex("<title>D \\(2:100\\) " + kTimes +
                                                  " B \\(2:300\\), P1: [^<]*, q_bh 1e-06, distance 200</title>")));
    const std::string text = visibleText(svg);
    // The note is wrapped in the legend, hence the joined text.
    EXPECT_NE(text.find("chromosomes in natural order (1, 2, \xE2\x80\xA6, 10, X)"), std::string::npos) << text;
    EXPECT_NE(text.find("The 2 loci the map does not place come last, in file order, as (unmapped)."),
              std::string::npos)
        << text;

    // Cells where the map puts them: dark within a chromosome, white across.
    Box first = cellOf(svg, "D (2:100) " + kTimes + " G");
    ASSERT_GE(first.x, 0);
    // The first cell belongs to the column of the first locus and the row of the second. Its
    // corner and size give the place of every other cell of the triangle.
    const int x0 = first.x, y0 = first.y, cs = first.size;
    Image image = render(dir, "map.svg");
    for (std::size_t j = 1; j < kMapOrder.size(); ++j)
        for (std::size_t i = 0; i < j; ++i) {
            // Looks up the two loci by name, as the drawing order has no places of its own.
            const Placed *a = nullptr, *b = nullptr;
            for (const Placed& p : kPlaced) {
                if (p.name == kMapOrder[i]) a = &p;
                if (p.name == kMapOrder[j]) b = &p;
            }
            bool linked = *a->chromosome && std::string(a->chromosome) == b->chromosome;
            // Column i and row j - 1: the triangle's rows begin with the second locus. Linked
            // pairs have p 1e-07, below the last bound of 1e-6, and so the darkest red; the others
            // have 0.5 and are white.
            Box cell{x0 + static_cast<int>(i) * cs, y0 + static_cast<int>(j - 1) * cs, cs, ""};
            auto [x, y] = plainPixel(cell);
            EXPECT_EQ(image.colour(x, y), linked ? "#a50f15" : "#ffffff") << kMapOrder[i] << " " << kMapOrder[j];
        }

    // A black line along the top of the first row of each chromosome but the first (A: 10,
    // E: X, C: unmapped), and down its first column; white grid lines elsewhere.
    struct Edge {
        // The locus is an index into the map order. Places 3, 4 and 5 are A, E and C, the first
        // loci of chromosome 10, of X and of the unplaced ones. Places 2 and 6, B and F, continue
        // the block before them and show that no line is drawn inside a block.
        int locus;
        bool line;
    } edges[] = {{2, false}, {3, true}, {4, true}, {5, true}, {6, false}};
    for (const Edge& e : edges) {
        int y = y0 + (e.locus - 1) * cs;
        // Half a cell in from the left, since the first column has a cell in every row of the
        // triangle.
        EXPECT_EQ(image.colour(x0 + cs / 2, y), e.line ? "#000000" : "#ffffff") << "above the row of " << e.locus;
        int x = x0 + e.locus * cs;
        // The last locus has a row but no column. The last row is used for the columns because it
        // is the only one that reaches across all six.
        if (e.locus < 6) {
            EXPECT_EQ(image.colour(x, y0 + 5 * cs + cs / 2), e.line ? "#000000" : "#ffffff")
                << "left of the column of " << e.locus;
        }
    }

    // The chromosomes named beside the locus names, in the map's order; under the cells too
    // (the unplaced block of one column has no room for its name there).
    std::vector<Label> names = labels(svg, "2|10|X|\\(unmapped\\)");
    std::vector<std::string> left, bottom;
    // A name left of the cells belongs to the rows, one below the six rows to the columns.
    for (const Label& l : names) {
        if (l.x < x0) left.push_back(l.name);
        if (l.y > y0 + 6 * cs) bottom.push_back(l.name);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"2", "10", "X", "(unmapped)"}));
    EXPECT_EQ(bottom, (std::vector<std::string>{"2", "10", "X"}));
    // The names on the left come first in the file and must go from top to bottom. The loop ends
    // at the first name that is not on the left.
    for (std::size_t k = 1; k < names.size() && names[k].x < x0; ++k) EXPECT_GT(names[k].y, names[k - 1].y);

    ASSERT_EQ(plot(dir, {"map.pairs.tsv", "-o", "again.svg"}).status, 0);
    EXPECT_EQ(readFileBytes(dir + "/again.svg"), svg) << "the same bytes for the same input";
}

TEST(PlotMap, TablesWithoutPlacesDrawAsWithoutTheColumns) {
    struct Case {
        const char* name;
        // The plain table is given; the other is made from it in the loop, once addColumns exists.
        std::string plain, withColumns;
        std::vector<std::string> options;
    } cases[] = {
        {"t.pairs.tsv", fixture(), "", {}},
        {"t.pairs.tsv", fixture(), "", {"--value", "r"}},
        {"t.summary.tsv", summaryFixture(), "", {}},
        {"t.summary.tsv", summaryFixture(), "", {"--value", "within"}},
    };
    // The map columns after locus_b, all NA.
    auto addColumns = [](const std::string& table) {
        std::string out;
        std::size_t start = 0;
        for (std::size_t nl; (nl = table.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = table.substr(start, nl - start);
            std::size_t at = 0;
            // The number of fields up to and including locus_b: four in a pairs table, two in a
            // summary. A line of a pairs table is known by its first word, a scope or the header's
            // own "scope".
            int tabs = line.rfind("scope", 0) == 0 || line.rfind("subpop", 0) == 0 || line.rfind("pooled", 0) == 0 ||
                               line.rfind("combined", 0) == 0
                           ? 4
                           : 2;
            // Each turn moves just past the next tab, so `at` ends at the beginning of the field
            // after locus_b, where the new fields go in. Each of them brings its own tab at the
            // end.
            for (int k = 0; k < tabs; ++k) at = line.find('\t', at) + 1;
            line.insert(at, start == 0 ? "chromosome_a\tchromosome_b\tposition_a\tposition_b\tdistance\t"
                                       : "NA\tNA\tNA\tNA\tNA\t");
            out += line + "\n";
        }
        return out;
    };
    for (Case& c : cases) {
        c.withColumns = addColumns(c.plain);
        ASSERT_NE(c.withColumns.find("locus_b\tchromosome_a"), std::string::npos) << c.withColumns;
        // Two directories with the same file name, because the name is printed in the picture and
        // would otherwise be a difference.
        std::string a = dirWith(c.name, c.plain), b = dirWith(c.name, c.withColumns);
        std::vector<std::string> args = {c.name, "-o", "out.svg"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(plot(a, args).status, 0) << c.name;
        RunResult r = plot(b, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string svg = readFileBytes(b + "/out.svg");
        // Equality to the byte covers the hover texts and the legend as well: columns that are all
        // NA must leave no trace, not even the word chromosome.
        EXPECT_EQ(readFileBytes(a + "/out.svg"), svg) << c.name;
        EXPECT_EQ(svg.find("chromosome"), std::string::npos) << c.name;
    }
}

namespace {

// The summary of the map fixture: every pair tested in 3 populations, 3 in LD within a
// chromosome (p 1e-7), none across (p 0.5).
std::string mappedSummary() {
    // Takes the two locus names off the common header and puts them back with the five map columns
    // behind them, so the rest of the header is kept in one place.
    std::string text = "locus_a\tlocus_b\tchromosome_a\tchromosome_b\tposition_a\tposition_b\tdistance\t" +
                       std::string(kSummaryHeader).substr(std::string("locus_a\tlocus_b\t").size());
    const std::size_t n = std::size(kPlaced);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const Placed &a = kPlaced[i], &b = kPlaced[j];
            // The same rule as in mappedTable: two loci without a place are not linked to each
            // other.
            bool linked = *a.chromosome && std::string(a.chromosome) == b.chromosome;
            // A place that is missing in kPlaced is written as NA, the table's word for it.
            auto na = [](const char* s) { return *s ? std::string(s) : std::string("NA"); };
            text += std::string(a.name) + "\t" + b.name + "\t" + na(a.chromosome) + "\t" + na(b.chromosome) + "\t" +
                    na(a.position) + "\t" + na(b.position) + "\tNA\t3\t" + (linked ? "3" : "0") + "\t0\t" +
                    (linked ? "1e-07" : "0.5") + "\t" + (linked ? "1e-06" : "0.9") + "\t0.5\t0.1\t0.01\t0.01\t0.5\n";
        }
    return text;
}

}  // namespace

TEST(PlotMap, TheSummaryFigureDrawsTheLociByTheMap) {
    std::string dir = dirWith("map.summary.tsv", mappedSummary());
    RunResult r = plot(dir, {"map.summary.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectWellFormed(dir, "map.summary.svg");
    const std::string svg = readFileBytes(dir + "/map.summary.svg");
    // The diagonal's cells, by their place along it.
    std::vector<std::pair<int, std::string>> diagonal;
    // The diagonal names each locus once with its place, in file order here. The x values found
    // are sorted afterwards, and the names that come out are the order in which the picture has
    // them.
    for (const Placed& p : kPlaced) {
        std::string where = *p.chromosome ? std::string(p.chromosome) + ":" + p.position : "unmapped";
        // The closing tag is needed because the hover texts of pairs begin with the same name and
        // place.
        Box b = cellOf(svg, std::string(p.name) + " (" + where + ")</title>");
        ASSERT_GE(b.x, 0) << p.name;
        diagonal.push_back({b.x, p.name});
    }
    std::sort(diagonal.begin(), diagonal.end());
    std::vector<std::string> order;
    for (auto& d : diagonal) order.push_back(d.second);
    EXPECT_EQ(order, kMapOrder);

    Box top = cellOf(svg, "D (2:100)</title>");
    // D is drawn first, so its diagonal cell is the top left corner of the matrix.
    const int x0 = top.x, y0 = top.y, cs = top.size;
    Image image = render(dir, "map.summary.svg");
    for (std::size_t row = 0; row < kMapOrder.size(); ++row)
        for (std::size_t column = 0; column < kMapOrder.size(); ++column) {
            // The diagonal has its own colour and is checked above by its names.
            if (row == column) continue;
            const Placed *a = nullptr, *b = nullptr;
            for (const Placed& p : kPlaced) {
                if (p.name == kMapOrder[row]) a = &p;
                if (p.name == kMapOrder[column]) b = &p;
            }
            bool linked = *a->chromosome && std::string(a->chromosome) == b->chromosome;
            Box cell{x0 + static_cast<int>(column) * cs, y0 + static_cast<int>(row) * cs, cs, ""};
            auto [x, y] = plainPixel(cell);
            // Above the diagonal the darkest red for p 1e-07, below it the third step for 3 of 3
            // populations. The other pairs are white on both sides, for p 0.5 and for a count of
            // 0.
            const char* want = !linked ? "#ffffff" : row < column ? "#a50f15" : "#9e9ac8";  // 3 of 3 populations
            EXPECT_EQ(image.colour(x, y), want) << kMapOrder[row] << " " << kMapOrder[column];
        }
    // Lines right across the matrix between the chromosomes.
    for (int b : {1, 2, 3, 4, 5, 6}) {
        bool line = b >= 3 && b <= 5;  // before A (10), E (X) and C (unmapped)
        // Looking near the left edge, in the last column and in the top row shows that the lines
        // run through both halves of the square, not just along one triangle.
        EXPECT_EQ(image.colour(x0 + cs / 2, y0 + b * cs), line ? "#000000" : "#ffffff") << b;
        EXPECT_EQ(image.colour(x0 + 6 * cs + cs / 2, y0 + b * cs), line ? "#000000" : "#ffffff") << b;
        EXPECT_EQ(image.colour(x0 + b * cs, y0 + cs / 2), line ? "#000000" : "#ffffff") << b;
    }
    std::vector<std::string> left;
    for (const Label& l : labels(svg, "2|10|X|\\(unmapped\\)"))
        if (l.x < x0) left.push_back(l.name);
    EXPECT_EQ(left, (std::vector<std::string>{"2", "10", "X", "(unmapped)"}));
    EXPECT_NE(visibleText(svg).find("The 2 loci the map does not place come last"), std::string::npos);
    ASSERT_EQ(plot(dir, {"map.summary.tsv", "-o", "again.svg"}).status, 0);
    EXPECT_EQ(readFileBytes(dir + "/again.svg"), svg);
}

TEST(PlotMap, BeyondAHundredLociChromosomeNamesStandInForLocusNames) {
    // 120 loci, the chromosomes 1, 2 and 10 in turn through the file, every tenth locus unplaced:
    // by the map, each chromosome's loci are one block along the diagonal.
    const int loci = 120;
    // Every tenth locus, 9, 19 and so on, has no place, which makes 12 of 120. The others take 10,
    // 1 and 2 in turn, so the loci of a chromosome are scattered over the file and neither file
    // order nor the order of first appearance gives the blocks.
    auto chromosome = [](int k) -> std::string {
        if (k % 10 == 9) return "NA";
        const char* names[] = {"10", "1", "2"};
        return names[k % 3];
    };
    std::string pairs =
        "scope\tpopulation\tlocus_a\tlocus_b\tchromosome_a\tchromosome_b\tposition_a\tposition_b\t"
        "distance\tn\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\tp_report\tp_bonferroni\tq_bh\t"
        "status\n";
    std::string summary = "locus_a\tlocus_b\tchromosome_a\tchromosome_b\tposition_a\tposition_b\tdistance\t" +
                          std::string(kSummaryHeader).substr(std::string("locus_a\tlocus_b\t").size());
    for (int a = 0; a < loci; ++a)
        for (int b = a + 1; b < loci; ++b) {
            std::string ca = chromosome(a), cb = chromosome(b);
            bool linked = ca != "NA" && ca == cb;
            // Positions fall along the file, so each chromosome is drawn in the reverse of file
            // order.
            std::string pa = ca == "NA" ? "NA" : std::to_string(1000 - a),
                        pb = cb == "NA" ? "NA" : std::to_string(1000 - b);
            std::string place = "L" + std::to_string(a) + "\tL" + std::to_string(b) + "\t" + ca + "\t" + cb + "\t" +
                                pa + "\t" + pb + "\tNA\t";
            std::string p = linked ? "1e-09" : "0.5";
            pairs += "subpop\tOnly\t" + place + "30\t4\t0.1\t0.01\t9.5\t4\t" + p + "\t" + p + "\t1\t" + p + "\tok\n";
            summary += place + "2\t" + (linked ? "2" : "0") + "\t0\t" + p + "\t" + p + "\t0.5\t0.1\t0.01\t0.01\t0.5\n";
        }
    // Drawn: 1 (loci 1, 4, ..., in falling position: file order reversed), 2, 10, then the
    // unplaced in file order.
    std::vector<std::string> blockOf;
    // The chromosome at each drawing place. The order of the loci within a chromosome does not
    // matter for the colours, as p depends only on whether the two chromosomes are the same.
    for (const char* c : {"1", "2", "10", "NA"})
        for (int k = 0; k < loci; ++k)
            if (chromosome(k) == c) blockOf.push_back(c);
    ASSERT_EQ(blockOf.size(), static_cast<std::size_t>(loci));

    for (const char* name : {"big.pairs.tsv", "big.summary.tsv"}) {
        const bool isSummary = std::string(name) == "big.summary.tsv";
        std::string dir = dirWith(name, isSummary ? summary : pairs);
        RunResult r = plot(dir, {name, "-o", "big.svg"});
        ASSERT_EQ(r.status, 0) << r.err;
        expectWellFormed(dir, "big.svg");
        std::string svg = readFileBytes(dir + "/big.svg");
        // Ticks at every fiftieth locus count places in the file, which mean nothing once the loci
        // are sorted by the map.
        EXPECT_EQ(svg.find(">50</text>"), std::string::npos) << name << ": no ticks by file position";
        EXPECT_EQ(svg.find("ticks every"), std::string::npos) << name;
        EXPECT_NE(visibleText(svg).find("named along the axes in place of the locus names"), std::string::npos);
        EXPECT_NE(visibleText(svg).find("The 12 loci the map does not place come last"), std::string::npos);
        std::vector<std::string> left;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(svg, m, std::regex("<image x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\"")));
        const int x0 = std::stoi(m[1]), y0 = std::stoi(m[2]);
        for (const Label& l : labels(svg, "1|2|10|\\(unmapped\\)"))
            if (l.x < x0) left.push_back(l.name);
        EXPECT_EQ(left, (std::vector<std::string>{"1", "2", "10", "(unmapped)"})) << name;
        // A summary is a square of 120 cells a side, a panel a triangle of 119.
        const int cells = isSummary ? loci : loci - 1;
        const double drawn = std::stoi(m[3]) / static_cast<double>(cells);
        Image image = render(dir, "big.svg");
        // One counter for the 7140 pairs, so a picture that is wrong all over gives one failure
        // and not thousands. In the summary the half above the diagonal is read, which shows the
        // combined p in the same colours as a panel.
        int wrong = 0;
        for (int j = 1; j < loci; ++j)
            for (int i = 0; i < j; ++i) {
                // Row j, column i: a panel's lower triangle starts at the second locus.
                int row = isSummary ? i : j - 1, column = isSummary ? j : i;
                std::string colour = image.colour(x0 + static_cast<int>((column + 0.5) * drawn),
                                                  y0 + static_cast<int>((row + 0.5) * drawn));
                // The drawing places without a chromosome are excluded by hand, or the block of
                // unplaced loci would be expected to be dark.
                bool linked = blockOf[static_cast<std::size_t>(i)] != "NA" &&
                              blockOf[static_cast<std::size_t>(i)] == blockOf[static_cast<std::size_t>(j)];
                if (colour != (linked ? "#a50f15" : "#ffffff")) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << name;
        ASSERT_EQ(plot(dir, {name, "-o", "again.svg"}).status, 0);
        EXPECT_EQ(readFileBytes(dir + "/again.svg"), svg) << name;
    }
}

TEST(PlotMap, PlacesThatContradictOrAreNotNumbersAreRefused) {
    const std::string good = mappedTable(true), summary = mappedSummary();
    // Changes the first occurrence only. A text that is not there is reported by name before
    // replace is given an impossible place, so a change of the fixture shows as what it is.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        const char* name;
        std::string input;
        const char* errPattern;
    } cases[] = {
        {"a position that is not a number", "in.pairs.tsv",
         replaced(good, "A\tB\t10\t2\t500\t300", "A\tB\t10\t2\t500bp\t300"),
         "^ldsub: in.pairs.tsv, line 2, column chromosome_a: locus A: \"500bp\" is not a position"},
        {"a locus on two chromosomes", "in.pairs.tsv", replaced(good, "B\tD\t2\t2\t300\t100", "B\tD\t2\t3\t300\t100"),
         "^ldsub: in.pairs.tsv, line 9, column chromosome_b: locus D: placed on 3 at 100 here and on 2 at 100 in "
         "an earlier row\n$"},
        {"a position without a chromosome", "in.pairs.tsv",
         replaced(good, "A\tC\t10\tNA\t500\tNA", "A\tC\t10\tNA\t500\t7"),
         "line 3, column chromosome_b: locus C: a position \\(7\\) without a chromosome"},
        {"a map column missing", "in.pairs.tsv", replaced(good, "\tposition_b\t", "\tposition_c\t"),
         "^ldsub: in.pairs.tsv, line 1: the column position_b is missing; the places of the loci are the columns"},
        {"a summary's locus at two positions", "in.summary.tsv",
         replaced(summary, "B\tD\t2\t2\t300\t100", "B\tD\t2\t2\t300\t150"),
         "^ldsub: in.summary.tsv, line \\d+, column chromosome_b: locus D: placed on 2 at 150 here"},
        {"a summary without chromosome_a", "in.summary.tsv", replaced(summary, "\tchromosome_a\t", "\tchr_a\t"),
         "^ldsub: in.summary.tsv, line 1: the column chromosome_a is missing"},
    };
    for (const Case& c : cases) {
        std::string dir = dirWith(c.name, c.input);
        RunResult r = plot(dir, {c.name});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.errPattern))) << c.what << "\n" << r.err;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{c.name}) << c.what;
    }
}

TEST(PlotMap, DamagedPlacesAreDrawnOrRefusedNeverWorse) {
    // The damage of DamagedTablesAreDrawnOrRefusedNeverWorse, to tables with places: a byte of a
    // chromosome or position cell (or anywhere) changed, or the file cut short.
    const std::string tables[][2] = {{"in.pairs.tsv", mappedTable(true)}, {"in.summary.tsv", mappedSummary()}};
    const char replacements[] = {'\t', '\n', '7', 'x', '\xE9', '-', '.', 'e'};
    // Another seed than in the test without places, so the two do not damage the same spots.
    uint32_t state = 18;
    for (const auto& table : tables) {
        const std::string& good = table[1];
        for (int k = 0; k < 60; ++k) {
            state = state * 1664525u + 1013904223u;
            std::string bad = good;
            std::size_t at = state % bad.size();
            // Half of the cases are aimed at the place cells, which are a small part of a row and
            // would seldom be hit by chance.
            if (k % 2 == 0) {
                // The place cells of the row around `at`: the fields after the two locus names.
                std::size_t line = bad.rfind('\n', at) + 1;
                // Skips the fields before the places, four in a pairs table and two in a summary.
                // In the first line the search for a newline finds none, and npos + 1 wraps to 0,
                // the beginning of the file.
                std::size_t field = line;
                for (int f = 0; f < (table[0] == "in.pairs.tsv" ? 4 : 2); ++f) field = bad.find('\t', field) + 1;
                // One of the first 12 bytes from the first place cell on; tabs are among them, so
                // the number of fields can change too. The offset uses other bits of the state
                // than the replacement does. Near the end of the file it can pass the last byte,
                // hence the comparison with the size before a byte is changed.
                at = field + (state >> 8) % 12;
            }
            if (k % 10 == 9)
                bad.resize(std::min(at, bad.size()));
            else if (at < bad.size())
                bad[at] = replacements[(state >> 16) % std::size(replacements)];
            std::string dir = dirWith(table[0], bad);
            RunResult r = plot(dir, {table[0], "-o", "out.svg"});
            std::string what = table[0] + " damaged at " + std::to_string(at) + " (case " + std::to_string(k) + ")";
            // Either outcome is right, as damage to a place may leave a valid one; what is ruled
            // out is a crash, which would show as 128 or more.
            ASSERT_TRUE(r.status == 0 || r.status == 1) << what << "\n" << r.err;
            if (r.status == 1) {
                EXPECT_EQ(listDir(dir), std::vector<std::string>{table[0]}) << what;
                EXPECT_EQ(r.err.rfind("ldsub: ", 0), 0u) << what << "\n" << r.err;
            } else {
                expectWellFormed(dir, "out.svg");
            }
        }
    }
}
