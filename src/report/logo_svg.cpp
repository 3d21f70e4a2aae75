#include "report/logo_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillet {

namespace {

// Layout in SVG user units (pixels at 100 % zoom). A column of 20 leaves room
// for a three-character offset label in a 9-unit font; 50 units per bit make
// the 2-bit axis 100 units high, so a 1 % letter is still half a unit tall.
constexpr double columnWidth = 20.0;
constexpr double letterWidth = 18.0;  // one unit of air on each side of a stack
constexpr double unitsPerBit = 50.0;
constexpr double maxBits = 2.0;       // log2 of four letters
constexpr double plotHeight = maxBits * unitsPerBit;
constexpr double marginLeft = 64.0;   // tick labels and the rotated "bits" title
constexpr double marginRight = 16.0;
constexpr double narrowestPicture = 780.0;  // the heading line at its 14-unit font
constexpr double headingHeight = 44.0;
constexpr double panelTitleHeight = 24.0;
constexpr double labelRowHeight = 22.0;
constexpr double panelGap = 16.0;
constexpr double panelHeight = panelTitleHeight + plotHeight + labelRowHeight + panelGap;
// Letters thinner than this are invisible at any sensible zoom and only
// bloat the file; the stack above still keeps its exact place.
constexpr double thinnestLetter = 0.2;

const char* const baseLetters = "ACGT";
// The usual logo colours: A green, C blue, G orange, T red.
const char* const baseColours[4] = {"#1a9641", "#2166ac", "#f39c12", "#d7301f"};

// The four letters as outlines in a 100 x 100 box (y down), so that a stack
// height in bits is drawn exactly, whatever fonts the viewer has. A carries
// its counter as an even-odd hole.
const char* const glyphPaths[4] = {
    "M0,100 L38,0 L62,0 L100,100 L78,100 L69,74 L31,74 L22,100 Z M38,56 L62,56 L50,22 Z",
    "M88.30,17.86 A50,50 0 1 0 88.30,82.14 L72.98,69.28 A30,30 0 1 1 72.98,30.72 Z",
    "M88.30,17.86 A50,50 0 1 0 100,50 L55,50 L55,62 L77.50,62 A30,30 0 1 1 72.98,30.72 Z",
    "M0,0 L100,0 L100,18 L59,18 L59,100 L41,100 L41,18 L0,18 Z",
};

// Reals in the picture: two decimals are a hundredth of a unit, far below
// what any renderer shows.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Scale factors of a letter: four decimals keep it within a hundredth of a
// unit over its 100-unit box.
std::string factor(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Titles may come from anywhere; the five XML specials are escaped.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Rule: information of a base distribution is log2(4) minus its entropy in
// bits (0 log 0 = 0), never below 0 when rounding makes the entropy exceed 2.
double informationBits(const std::array<double, 4>& p) {
    double entropy = 0.0;
    for (double x : p)
        if (x > 0.0) entropy -= x * std::log2(x);
    return std::max(0.0, maxBits - entropy);
}

// Rule: the base at a column is the first of its (k+1)-mer, which is the row
// index divided by 4^k; the k later bases are summed out. The four sums are
// divided by their total, so a table that is not exactly normalised still
// gives a distribution; an all-zero column gives the zero distribution.
std::array<double, 4> firstBaseDistribution(const ProbabilityMatrix& table, TableForm form, int col) {
    std::array<double, 4> p{};
    const int rowsPerBase = table.rows / 4;
    for (int r = 0; r < table.rows; ++r) {
        const double value = entry(table, r, col);
        p[static_cast<std::size_t>(r / rowsPerBase)] += form == TableForm::logarithms ? std::exp(value) : value;
    }
    const double total = p[0] + p[1] + p[2] + p[3];
    if (total > 0.0)
        for (double& x : p) x /= total;
    return p;
}

// Rule: letters are stacked smallest at the bottom, largest on top; equal
// heights keep the order A, C, G, T from the bottom up.
std::array<int, 4> stackOrder(const std::array<double, 4>& height) {
    std::array<int, 4> order = {0, 1, 2, 3};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return height[a] < height[b]; });
    return order;
}

// Rule: every column is labelled with its offset while the labels fit the
// column; longer ones (windows beyond 99 bases) only at multiples of 5.
int labelStep(const std::vector<LogoColumn>& columns) {
    for (const LogoColumn& column : columns)
        if (std::to_string(column.offset).size() > 3) return 5;
    return 1;
}

std::size_t widestLogo(const std::vector<ClassLogo>& logos) {
    std::size_t widest = 0;
    for (const ClassLogo& logo : logos) widest = std::max(widest, logo.columns.size());
    return widest;
}

void appendDefinitions(std::string& svg) {
    svg += "<defs>\n";
    for (int b = 0; b < 4; ++b)
        svg += std::string("<path id=\"base-") + baseLetters[b] + "\" fill=\"" + baseColours[b] +
               "\" fill-rule=\"evenodd\" d=\"" + glyphPaths[b] + "\"/>\n";
    svg += "</defs>\n";
}

// Rule: the codon is the columns at offsets 0, 1 and 2; its band spans the
// plot and the label row so that the labels under it read as part of it.
void appendCodonBand(std::string& svg, const std::vector<LogoColumn>& columns, double top) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
        if (columns[j].offset < 0 || columns[j].offset > 2) continue;
        svg += "<rect x=\"" + number(marginLeft + static_cast<double>(j) * columnWidth) + "\" y=\"" + number(top) +
               "\" width=\"" + number(columnWidth) + "\" height=\"" + number(plotHeight + labelRowHeight) +
               "\" fill=\"#e4e4e4\"/>\n";
    }
}

void appendAxis(std::string& svg, double plotTop, double plotWidth) {
    const double bottom = plotTop + plotHeight;
    const double axisX = marginLeft - 4.0;
    svg += "<g stroke=\"#333333\" stroke-width=\"1\">\n";
    svg += "<line x1=\"" + number(axisX) + "\" y1=\"" + number(plotTop) + "\" x2=\"" + number(axisX) + "\" y2=\"" +
           number(bottom) + "\"/>\n";
    svg += "<line x1=\"" + number(marginLeft) + "\" y1=\"" + number(bottom) + "\" x2=\"" +
           number(marginLeft + plotWidth) + "\" y2=\"" + number(bottom) + "\"/>\n";
    for (int half = 0; half <= 4; ++half) {
        const double y = bottom - half * 0.5 * unitsPerBit;
        const double tick = half % 2 == 0 ? 6.0 : 3.0;
        svg += "<line x1=\"" + number(axisX - tick) + "\" y1=\"" + number(y) + "\" x2=\"" + number(axisX) +
               "\" y2=\"" + number(y) + "\"/>\n";
    }
    svg += "</g>\n";
    svg += "<g font-family=\"sans-serif\" font-size=\"11\" fill=\"#333333\" text-anchor=\"end\">\n";
    for (int bits = 0; bits <= 2; ++bits)
        svg += "<text x=\"" + number(axisX - 8.0) + "\" y=\"" + number(bottom - bits * unitsPerBit + 4.0) + "\">" +
               std::to_string(bits) + "</text>\n";
    svg += "</g>\n";
    const double titleX = marginLeft - 40.0, titleY = plotTop + plotHeight / 2.0;
    svg += "<text font-family=\"sans-serif\" font-size=\"12\" fill=\"#333333\" text-anchor=\"middle\" x=\"" +
           number(titleX) + "\" y=\"" + number(titleY) + "\" transform=\"rotate(-90 " + number(titleX) + " " +
           number(titleY) + ")\">bits</text>\n";
}

void appendOffsetLabels(std::string& svg, const std::vector<LogoColumn>& columns, double plotBottom) {
    const int step = labelStep(columns);
    svg += "<g font-family=\"sans-serif\" font-size=\"9\" fill=\"#333333\" text-anchor=\"middle\">\n";
    for (std::size_t j = 0; j < columns.size(); ++j) {
        if (columns[j].offset % step != 0) continue;
        const double x = marginLeft + (static_cast<double>(j) + 0.5) * columnWidth;
        svg += "<text x=\"" + number(x) + "\" y=\"" + number(plotBottom + 14.0) + "\">" +
               std::to_string(columns[j].offset) + "</text>\n";
    }
    svg += "</g>\n";
}

void appendStacks(std::string& svg, const std::vector<LogoColumn>& columns, double plotBottom) {
    const double scaleX = letterWidth / 100.0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const double x = marginLeft + static_cast<double>(j) * columnWidth + (columnWidth - letterWidth) / 2.0;
        double y = plotBottom;
        for (int b : stackOrder(columns[j].height)) {
            const double h = columns[j].height[static_cast<std::size_t>(b)] * unitsPerBit;
            y -= h;
            if (h < thinnestLetter) continue;
            svg += std::string("<use xlink:href=\"#base-") + baseLetters[b] + "\" transform=\"translate(" + number(x) +
                   " " + number(y) + ") scale(" + factor(scaleX) + " " + factor(h / 100.0) + ")\"/>\n";
        }
    }
}

void appendPanel(std::string& svg, const ClassLogo& logo, double top) {
    const double plotTop = top + panelTitleHeight;
    const double plotBottom = plotTop + plotHeight;
    const double plotWidth = static_cast<double>(logo.columns.size()) * columnWidth;
    svg += "<text font-family=\"sans-serif\" font-size=\"13\" font-weight=\"bold\" fill=\"#222222\" x=\"" +
           number(marginLeft) + "\" y=\"" + number(top + 16.0) + "\">" + escapeXml(logo.title) + "</text>\n";
    appendCodonBand(svg, logo.columns, plotTop);
    appendAxis(svg, plotTop, plotWidth);
    appendStacks(svg, logo.columns, plotBottom);
    appendOffsetLabels(svg, logo.columns, plotBottom);
}

}  // namespace

// Rule: height of base b at a column = p(b) x (2 - H(p)) bits, the standard
// logo; a uniform column has no information and so no letters.
std::vector<LogoColumn> logoColumns(const ProbabilityMatrix& table, TableForm form, int upstream) {
    std::vector<LogoColumn> columns;
    if (table.rows < 4) return columns;
    for (int j = 0; j < table.cols; ++j) {
        LogoColumn column;
        column.offset = j - upstream;
        column.probability = firstBaseDistribution(table, form, j);
        column.information = informationBits(column.probability);
        for (std::size_t b = 0; b < 4; ++b) column.height[b] = column.probability[b] * column.information;
        columns.push_back(column);
    }
    return columns;
}

// Rule: the classes stand in the order of every other output, upstream
// false, true, downstream false, under the names the parameter report uses.
std::vector<ClassLogo> modelLogos(const TisModel& model, int upstream) {
    return {
        {"UPSTREAM FALSE TIS", logoColumns(model.upstreamFalse, TableForm::logarithms, upstream)},
        {"TRUE TIS", logoColumns(model.trueTis, TableForm::logarithms, upstream)},
        {"DOWNSTREAM FALSE TIS", logoColumns(model.downstreamFalse, TableForm::logarithms, upstream)},
    };
}

ClassLogo motifLogo(const std::string& title, const std::vector<std::array<double, 4>>& profile, int firstOffset) {
    ClassLogo logo{title, {}};
    for (std::size_t j = 0; j < profile.size(); ++j) {
        LogoColumn column;
        column.offset = firstOffset + static_cast<int>(j);
        column.probability = profile[j];
        column.information = informationBits(column.probability);
        for (std::size_t b = 0; b < 4; ++b) column.height[b] = column.probability[b] * column.information;
        logo.columns.push_back(column);
    }
    return logo;
}

// Rule: text is drawn in a generic font family and the letters as outlines
// defined once, so the file needs nothing outside itself.
std::string renderLogoSvg(const std::vector<ClassLogo>& logos, int order) {
    const double width =
        std::max(narrowestPicture, marginLeft + static_cast<double>(widestLogo(logos)) * columnWidth + marginRight);
    const double height = headingHeight + static_cast<double>(logos.size()) * panelHeight;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
           "width=\"" + number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
           number(height) + "\">\n";
    const std::string heading = "Start model, Markov order " + std::to_string(order) +
                                ": information per window position (offset 0 = first base of the start codon)";
    svg += "<title>" + escapeXml(heading) + "</title>\n";
    appendDefinitions(svg);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text font-family=\"sans-serif\" font-size=\"14\" fill=\"#222222\" x=\"" + number(marginLeft) +
           "\" y=\"20\">" + escapeXml(heading) + "</text>\n";
    svg += "<text font-family=\"sans-serif\" font-size=\"11\" fill=\"#555555\" x=\"" + number(marginLeft) +
           "\" y=\"36\">Grey band: the start codon. Letter height = probability x information (bits).</text>\n";
    for (std::size_t n = 0; n < logos.size(); ++n)
        appendPanel(svg, logos[n], headingHeight + static_cast<double>(n) * panelHeight);
    svg += "</svg>\n";
    return svg;
}

}  // namespace quillet
