#include "plot/heatmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "plot/pngimage.h"

namespace {

const char* const kRedSteps[] = {"#ffffff", "#fee5d9", "#fcae91", "#fb6a4a", "#de2d26", "#a50f15"};
const char* const kGreySteps[] = {"#ffffff", "#bfbfbf", "#808080", "#404040", "#000000"};
const char* const kNoTestColour = "#d9d9d9";
const char* const kOutlineColour = "#969696";
const char* const kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";

constexpr uint32_t kRedRgb[] = {0xffffff, 0xfee5d9, 0xfcae91, 0xfb6a4a, 0xde2d26, 0xa50f15};
constexpr uint32_t kGreyRgb[] = {0xffffff, 0xbfbfbf, 0x808080, 0x404040, 0x000000};
constexpr uint32_t kNoTestRgb = 0xd9d9d9;

constexpr int kMargin = 24;
constexpr int kPanelGap = 28;
constexpr int kHeaderHeight = 40;
constexpr int kRasterSide = 600;  // a raster panel is drawn this wide when its loci allow whole pixels
constexpr std::size_t kFlushAt = 1 << 20;

bool isRed(PlotValue v) { return v != PlotValue::r; }
int stepCount(PlotValue v) { return isRed(v) ? 6 : 5; }

// Marks on the darkest grey steps are drawn white.
bool darkStep(PlotValue v, uint8_t step) { return !isRed(v) && step >= 3 && step < cell::kNoTest; }

struct Tenths {
    long value;
};

// Text gathered in memory and handed to the output file a megabyte at a time.
class Svg {
public:
    explicit Svg(TextFile& file) : file_(file) { text_.reserve(kFlushAt + (1 << 16)); }
    Svg& operator<<(std::string_view s) {
        text_ += s;
        if (text_.size() >= kFlushAt) flush();
        return *this;
    }
    Svg& operator<<(const char* s) { return *this << std::string_view(s); }
    Svg& operator<<(const std::string& s) { return *this << std::string_view(s); }
    Svg& operator<<(long v) {
        char t[24];
        auto r = std::to_chars(t, t + sizeof t, v);
        text_.append(t, r.ptr);
        return *this;
    }
    Svg& operator<<(int v) { return *this << static_cast<long>(v); }
    Svg& operator<<(Tenths t) {
        long v = t.value;
        if (v < 0) {
            text_ += '-';
            v = -v;
        }
        *this << v / 10;
        if (v % 10 != 0) {
            text_ += '.';
            text_ += static_cast<char>('0' + v % 10);
        }
        return *this;
    }
    std::string& raw() { return text_; }
    void flush() {
        putBytes(file_, text_);
        text_.clear();
    }

private:
    TextFile& file_;
    std::string text_;
};

// Text for markup: & < > " escaped; bytes that are not UTF-8 taken as Latin-1 (names written by
// older programs), control characters replaced, so that the file is always well-formed.
std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t k = 0;
    while (k < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += static_cast<char>(c);
            }
            ++k;
            continue;
        }
        std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        bool valid = len > 0 && k + len <= s.size();
        for (std::size_t t = 1; valid && t < len; ++t) valid = (static_cast<unsigned char>(s[k + t]) & 0xC0) == 0x80;
        if (valid && len == 3) {
            unsigned char c1 = static_cast<unsigned char>(s[k + 1]);
            valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (valid && len == 4) {
            unsigned char c1 = static_cast<unsigned char>(s[k + 1]);
            valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (valid) {
            out.append(s.substr(k, len));
            k += len;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++k;
        }
    }
    return out;
}

// Characters of UTF-8 text (escapes count as one).
int characters(std::string_view s) {
    int n = 0;
    bool inEntity = false;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (inEntity) {
            if (c == ';') inEntity = false;
            continue;
        }
        if (c == '&') {
            inEntity = true;
            ++n;
        } else if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

// Width of text in pixels, as an average glyph of 0.6 em gives it.
int textWidth(std::string_view markup, int fontSize) { return (characters(markup) * fontSize * 6 + 9) / 10; }

std::string shortest(double v) {
    char t[32];
    auto r = std::to_chars(t, t + sizeof t, v);
    return std::string(t, r.ptr);
}

struct Layout {
    int n = 0, m = 0;  // loci, cells per side
    bool raster = false;
    int cell = 0;         // pixels per cell
    int font = 0;         // locus labels
    bool rotate = false;  // bottom labels turned upright
    int left = 0, bottom = 0;
    int panelWidth = 0, panelHeight = 0;
    int columns = 0, rows = 0;
    int gridTop = 0;
    int width = 0, height = 0;
};

struct Words {
    std::string heading;  // what the colour shows
    std::string pColumn;  // the probability of the ring
    std::string qColumn;  // the adjusted probability of the dot
};

Words wordsFor(PlotValue v) {
    switch (v) {
    case PlotValue::p: return {"\xE2\x88\x92log10 p", "p", "q_bh"};
    case PlotValue::q: return {"\xE2\x88\x92log10 q_bh", "p", "q_bh"};
    case PlotValue::r: return {"|r_common|", "p", "q_bh"};
    case PlotValue::perm: return {"\xE2\x88\x92log10 p_perm", "p_perm", "q_bh_perm"};
    }
    return {};
}

std::vector<std::string> stepLabels(PlotValue v) {
    if (isRed(v))
        return {"< 0.8",
                "0.8\xE2\x80\x93"
                "1.6",
                "1.6\xE2\x80\x93"
                "2.4",
                "2.4\xE2\x80\x93"
                "3.2",
                "3.2\xE2\x80\x93"
                "4",
                "\xE2\x89\xA5 4"};
    return {"< 0.2",
            "0.2\xE2\x80\x93"
            "0.4",
            "0.4\xE2\x80\x93"
            "0.6",
            "0.6\xE2\x80\x93"
            "0.8",
            "\xE2\x89\xA5 0.8"};
}

std::string countLine(const Panel& panel, const Words& words, const std::string& alpha) {
    return words.qColumn + " \xE2\x89\xA4 " + alpha + ": " + std::to_string(panel.significant) + " of " +
           std::to_string(panel.tested) + (panel.tested == 1 ? " test" : " tests");
}

// Lines of the legend under its two rows of keys.
std::vector<std::string> legendNotes(const PairsPicture& picture, const Words& words, bool raster) {
    std::vector<std::string> notes;
    notes.push_back(words.qColumn + ": Benjamini\xE2\x80\x93Hochberg adjustment of " + words.pColumn +
                    " within each panel; its family is the panel's tested pairs, as many as the count after "
                    "\xE2\x80\x9Cof\xE2\x80\x9D above the panel.");
    bool combined = std::any_of(picture.panels.begin(), picture.panels.end(),
                                [](const Panel& p) { return p.kind == Panel::Kind::combined; });
    if (combined)
        notes.push_back("combined: for each pair, Fisher's combination of the populations' " + words.pColumn + ".");
    if (raster)
        notes.push_back("Panels of more than " + std::to_string(kMaxVectorLoci) +
                        " loci: the cells are one image, without locus names, marks or values; ticks every " +
                        std::to_string(kTickLoci) + " loci (positions in file order).");
    else
        notes.push_back("Each cell shows its values on hover.");
    return notes;
}

Layout layoutFor(const PairsPicture& picture, int headerWidth, int legendWidth, int legendBottom) {
    Layout l;
    l.n = static_cast<int>(picture.loci.size());
    l.m = l.n - 1;
    l.raster = !picture.titles;
    if (l.raster) {
        l.cell = std::max(1, kRasterSide / l.m);
        l.font = 10;
        int digits = static_cast<int>(std::to_string(l.n).size());
        l.left = textWidth(std::string(static_cast<std::size_t>(digits), '0'), l.font) + 10;
        l.bottom = l.font + 12;
    } else {
        l.cell = l.m <= 24 ? 20 : l.m <= 50 ? 12 : 8;
        l.font = l.cell >= 20 ? 12 : l.cell >= 12 ? 10 : 7;
        int widest = 0;
        for (const std::string& name : picture.loci) widest = std::max(widest, textWidth(escaped(name), l.font));
        l.left = widest + 6;
        l.rotate = widest > l.cell - 2;
        l.bottom = l.rotate ? widest + 8 : l.font + 8;
    }
    int side = l.m * l.cell;
    l.panelWidth = std::max(l.left + side, headerWidth) + kPanelGap;
    l.panelHeight = kHeaderHeight + side + l.bottom + kPanelGap;
    int panels = static_cast<int>(picture.panels.size());
    l.columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(panels))));
    l.rows = (panels + l.columns - 1) / l.columns;
    l.gridTop = legendBottom;
    l.width = std::max(2 * kMargin + l.columns * l.panelWidth - kPanelGap, 2 * kMargin + legendWidth);
    l.height = l.gridTop + l.rows * l.panelHeight - kPanelGap + kMargin;
    return l;
}

void swatch(Svg& svg, int x, int y, const char* fill) {
    svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"14\" height=\"14\" fill=\"" << fill << "\" stroke=\""
        << kOutlineColour << "\" stroke-width=\"1\"/>\n";
}

void text(Svg& svg, int x, int y, int size, const std::string& markup, const char* extra = "") {
    svg << "<text x=\"" << x << "\" y=\"" << y << "\" font-size=\"" << size << "\"" << extra << ">" << markup
        << "</text>\n";
}

// The legend from y = top; returns its bottom.
int writeLegend(Svg& svg, const PairsPicture& picture, const Words& words, const std::vector<std::string>& notes,
                const std::string& alpha) {
    int y = 52;
    int x = kMargin;
    text(svg, x, y + 11, 12, escaped(words.heading), " font-weight=\"bold\"");
    x += textWidth(words.heading, 12) + 12;
    std::vector<std::string> labels = stepLabels(picture.value);
    for (int s = 0; s < stepCount(picture.value); ++s) {
        swatch(svg, x, y, stepColour(picture.value, static_cast<uint8_t>(s)));
        text(svg, x + 18, y + 11, 11, escaped(labels[static_cast<std::size_t>(s)]));
        x += 18 + textWidth(labels[static_cast<std::size_t>(s)], 11) + 14;
    }
    y += 24;
    x = kMargin;
    swatch(svg, x, y, kNoTestColour);
    text(svg, x + 18, y + 11, 11, "no test");
    x += 18 + textWidth("no test", 11) + 20;
    svg << "<circle cx=\"" << x + 7 << "\" cy=\"" << y + 7 << "\" r=\"5\" fill=\"none\" stroke=\"#000000\" "
        << "stroke-width=\"1.5\"/>\n";
    std::string ring = escaped(words.pColumn + " \xE2\x89\xA4 " + alpha + ", " + words.qColumn + " > " + alpha);
    text(svg, x + 18, y + 11, 11, ring);
    x += 18 + textWidth(ring, 11) + 20;
    svg << "<circle cx=\"" << x + 7 << "\" cy=\"" << y + 7 << "\" r=\"5\" fill=\"#000000\"/>\n";
    std::string dot = escaped(words.qColumn + " \xE2\x89\xA4 " + alpha);
    text(svg, x + 18, y + 11, 11, dot);
    y += 14;
    for (const std::string& note : notes) {
        y += 16;
        text(svg, kMargin, y, 11, escaped(note));
    }
    return y + 20;
}

void writeTicks(Svg& svg, const Layout& l, int x0, int y0) {
    const int side = l.m * l.cell;
    svg << "<g stroke=\"#000000\" stroke-width=\"1\">\n";
    for (int locus = kTickLoci; locus <= l.n; locus += kTickLoci) {
        if (locus >= 2) {
            int y = y0 + (locus - 2) * l.cell + l.cell / 2;
            svg << "<line x1=\"" << x0 - 5 << "\" y1=\"" << y << "\" x2=\"" << x0 << "\" y2=\"" << y << "\"/>\n";
        }
        if (locus <= l.m) {
            int x = x0 + (locus - 1) * l.cell + l.cell / 2;
            svg << "<line x1=\"" << x << "\" y1=\"" << y0 + side << "\" x2=\"" << x << "\" y2=\"" << y0 + side + 5
                << "\"/>\n";
        }
    }
    svg << "</g>\n<g font-size=\"" << l.font << "\">\n";
    for (int locus = kTickLoci; locus <= l.n; locus += kTickLoci) {
        if (locus >= 2)
            svg << "<text x=\"" << x0 - 7 << "\" y=\"" << y0 + (locus - 2) * l.cell + l.cell / 2 + l.font * 35 / 100
                << "\" text-anchor=\"end\">" << locus << "</text>\n";
        if (locus <= l.m)
            svg << "<text x=\"" << x0 + (locus - 1) * l.cell + l.cell / 2 << "\" y=\"" << y0 + side + 6 + l.font
                << "\" text-anchor=\"middle\">" << locus << "</text>\n";
    }
    svg << "</g>\n";
}

void writeRasterCells(Svg& svg, const PairsPicture& picture, const Panel& panel, const Layout& l, int x0, int y0) {
    const int side = l.m * l.cell;
    const std::size_t w = static_cast<std::size_t>(side);
    std::vector<uint8_t> pixels(w * w, 7);
    for (int j = 1; j <= l.m; ++j) {
        uint8_t* row = pixels.data() + static_cast<std::size_t>((j - 1) * l.cell) * w;
        for (int i = 0; i < j; ++i) {
            uint8_t c = panel.cells[pairIndex(static_cast<std::size_t>(i), static_cast<std::size_t>(j))];
            uint8_t step = c == cell::kNoRow ? cell::kNoTest : static_cast<uint8_t>(c & cell::kStepMask);
            std::fill_n(row + i * l.cell, l.cell, step);
        }
        for (int t = 1; t < l.cell; ++t) std::copy_n(row, w, row + static_cast<std::size_t>(t) * w);
    }
    std::vector<uint32_t> palette;
    // Indices as the cells' steps: the colours, no test at 6, the empty upper triangle at 7.
    if (isRed(picture.value)) {
        palette.assign(std::begin(kRedRgb), std::end(kRedRgb));
    } else {
        palette.assign(std::begin(kGreyRgb), std::end(kGreyRgb));
        palette.push_back(0xffffff);
    }
    palette.push_back(kNoTestRgb);
    palette.push_back(0xffffff);
    std::string png = encodePalettePng(side, side, pixels, palette, 7);
    svg << "<image x=\"" << x0 << "\" y=\"" << y0 << "\" width=\"" << side << "\" height=\"" << side
        << "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" xlink:href=\"data:image/png;base64,";
    appendBase64(svg.raw(), png);
    svg << "\"/>\n";
    svg.flush();
}

void writeVectorCells(Svg& svg, const PairsPicture& picture, const Panel& panel, const std::vector<std::string>& names,
                      const Layout& l, int x0, int y0) {
    const std::string where = ", " + escaped(panel.name) + ": ";
    svg << "<g>\n";
    for (int j = 1; j <= l.m; ++j)
        for (int i = 0; i < j; ++i) {
            std::size_t at = pairIndex(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
            uint8_t c = panel.cells[at];
            uint8_t step = c == cell::kNoRow ? cell::kNoTest : static_cast<uint8_t>(c & cell::kStepMask);
            svg << "<rect x=\"" << x0 + i * l.cell << "\" y=\"" << y0 + (j - 1) * l.cell << "\" width=\"" << l.cell
                << "\" height=\"" << l.cell << "\" fill=\"" << stepColour(picture.value, step) << "\"><title>"
                << names[static_cast<std::size_t>(i)] << " \xC3\x97 " << names[static_cast<std::size_t>(j)] << where;
            if (c == cell::kNoRow) {
                svg << "no row in the table";
            } else {
                std::size_t from = panel.titleAt[at];
                std::size_t to = panel.titles.find('\n', from);
                svg << std::string_view(panel.titles).substr(from, to - from);
            }
            svg << "</title></rect>\n";
        }
    svg << "</g>\n";

    // White lines between the cells, then the outline of the triangle.
    const int side = l.m * l.cell;
    svg << "<path fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\" shape-rendering=\"crispEdges\" "
           "pointer-events=\"none\" d=\"";
    for (int t = 1; t < l.m; ++t) {
        svg << "M" << x0 << " " << y0 + t * l.cell << "h" << (t + 1) * l.cell;
        svg << "M" << x0 + t * l.cell << " " << y0 + (t - 1) * l.cell << "V" << y0 + side;
    }
    svg << "\"/>\n";

    const long radius = l.cell * 3;  // tenths: 0.3 of a cell
    const long stroke = l.cell >= 12 ? 15 : 10;
    svg << "<g pointer-events=\"none\">\n";
    for (int j = 1; j <= l.m; ++j)
        for (int i = 0; i < j; ++i) {
            uint8_t c = panel.cells[pairIndex(static_cast<std::size_t>(i), static_cast<std::size_t>(j))];
            if (c == cell::kNoRow || !(c & (cell::kRing | cell::kDot))) continue;
            const char* ink = darkStep(picture.value, c & cell::kStepMask) ? "#ffffff" : "#000000";
            svg << "<circle cx=\"" << x0 + i * l.cell + l.cell / 2 << "\" cy=\"" << y0 + (j - 1) * l.cell + l.cell / 2
                << "\" r=\"" << Tenths{radius} << "\"";
            if (c & cell::kDot)
                svg << " fill=\"" << ink << "\"/>\n";
            else
                svg << " fill=\"none\" stroke=\"" << ink << "\" stroke-width=\"" << Tenths{stroke} << "\"/>\n";
        }
    svg << "</g>\n";

    svg << "<g font-size=\"" << l.font << "\">\n";
    for (int j = 1; j <= l.m; ++j)
        svg << "<text x=\"" << x0 - 4 << "\" y=\"" << y0 + (j - 1) * l.cell + l.cell / 2 + l.font * 35 / 100
            << "\" text-anchor=\"end\">" << names[static_cast<std::size_t>(j)] << "</text>\n";
    for (int i = 0; i < l.m; ++i) {
        int xc = x0 + i * l.cell + l.cell / 2;
        if (l.rotate)
            svg << "<text transform=\"translate(" << xc + l.font * 35 / 100 << "," << y0 + side + 4
                << ") rotate(-90)\" text-anchor=\"end\">" << names[static_cast<std::size_t>(i)] << "</text>\n";
        else
            svg << "<text x=\"" << xc << "\" y=\"" << y0 + side + 4 + l.font << "\" text-anchor=\"middle\">"
                << names[static_cast<std::size_t>(i)] << "</text>\n";
    }
    svg << "</g>\n";
}

void writeOutline(Svg& svg, const Layout& l, int x0, int y0) {
    svg << "<path fill=\"none\" stroke=\"" << kOutlineColour << "\" stroke-width=\"1\" pointer-events=\"none\" ";
    if (l.raster) {
        // Cells of a pixel or a few: a straight edge through the staircase's outer corners reads
        // better than the staircase.
        const int side = l.m * l.cell;
        svg << "d=\"M" << x0 << " " << y0 << "h" << l.cell << "L" << x0 + side << " " << y0 + side - l.cell << "V"
            << y0 + side << "H" << x0 << "Z\"/>\n";
        return;
    }
    svg << "shape-rendering=\"crispEdges\" d=\"M" << x0 << " " << y0;
    for (int t = 0; t < l.m; ++t) svg << "h" << l.cell << "v" << l.cell;
    svg << "H" << x0 << "Z\"/>\n";
}

}  // namespace

const char* stepColour(PlotValue value, uint8_t step) {
    if (step == cell::kNoTest) return kNoTestColour;
    if (isRed(value)) return kRedSteps[std::min<int>(step, 5)];
    return kGreySteps[std::min<int>(step, 4)];
}

void writeHeatMap(const PairsPicture& picture, TextFile& out) {
    Svg svg(out);
    const Words words = wordsFor(picture.value);
    const std::string alpha = shortest(picture.alpha);
    std::vector<std::string> names;
    for (const std::string& name : picture.loci) names.push_back(escaped(name));

    int headerWidth = 0;
    for (const Panel& panel : picture.panels)
        headerWidth =
            std::max({headerWidth, textWidth(escaped(panel.name), 13), textWidth(countLine(panel, words, alpha), 11)});
    std::vector<std::string> notes = legendNotes(picture, words, !picture.titles);
    std::vector<std::string> labels = stepLabels(picture.value);
    int legendWidth = textWidth(words.heading, 12) + 12;
    for (const std::string& label : labels) legendWidth += 18 + textWidth(label, 11) + 14;
    for (const std::string& note : notes) legendWidth = std::max(legendWidth, textWidth(note, 11));
    const std::string title = "Composite linkage disequilibrium: " + escaped(picture.fileLabel) + ", " +
                              escaped(words.heading) + " per locus pair";
    legendWidth = std::max(legendWidth, textWidth(title, 16));
    // The legend's height does not depend on where it is drawn: 52 + 24 + 14 + 16 per note + 20.
    const int legendBottom = 52 + 24 + 14 + 16 * static_cast<int>(notes.size()) + 20;
    const Layout l = layoutFor(picture, headerWidth, legendWidth, legendBottom);

    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
        << "width=\"" << l.width << "\" height=\"" << l.height << "\" viewBox=\"0 0 " << l.width << " " << l.height
        << "\" font-family=\"" << kFont << "\">\n"
        << "<title>" << title << "</title>\n"
        << "<rect x=\"0\" y=\"0\" width=\"" << l.width << "\" height=\"" << l.height << "\" fill=\"#ffffff\"/>\n";
    text(svg, kMargin, 30, 16, title, " font-weight=\"bold\"");
    writeLegend(svg, picture, words, notes, alpha);

    for (std::size_t k = 0; k < picture.panels.size(); ++k) {
        const Panel& panel = picture.panels[k];
        int px = kMargin + static_cast<int>(k % static_cast<std::size_t>(l.columns)) * l.panelWidth;
        int py = l.gridTop + static_cast<int>(k / static_cast<std::size_t>(l.columns)) * l.panelHeight;
        svg << "<g class=\"panel\">\n";
        text(svg, px, py + 15, 13, escaped(panel.name), " font-weight=\"bold\"");
        text(svg, px, py + 31, 11, escaped(countLine(panel, words, alpha)));
        int x0 = px + l.left, y0 = py + kHeaderHeight;
        if (l.raster) {
            writeRasterCells(svg, picture, panel, l, x0, y0);
            writeTicks(svg, l, x0, y0);
        } else {
            writeVectorCells(svg, picture, panel, names, l, x0, y0);
        }
        writeOutline(svg, l, x0, y0);
        svg << "</g>\n";
    }
    svg << "</svg>\n";
    svg.flush();
}
