// Letter heights of the sequence logo on hand-made tables, and the SVG text.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "model/probability_matrix.h"
#include "report/logo_svg.h"
#include "test_support.h"

using namespace quillet;

namespace {

using Distribution = std::array<double, 4>;

// An order-0 table whose column j holds columns[j] (A, C, G, T).
ProbabilityMatrix orderZeroTable(const std::vector<Distribution>& columns) {
    // Four rows because at order 0 a row is a single base; at order k there would be 4^(k+1).
    ProbabilityMatrix table = makeMatrix(4, static_cast<int>(columns.size()), 0.0);
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (int b = 0; b < 4; ++b) entry(table, b, static_cast<int>(j)) = columns[j][static_cast<std::size_t>(b)];
    return table;
}

// One column and what the logo should make of it, bases in the order A, C, G, T. Each height is
// the base's probability times the column's information: in the skewed case 2 + 0.7 log2 0.7 + 3 x
// 0.1 log2 0.1 = 0.643220 bits, of which G, at 0.1, gets 0.064322 and A, at 0.7, gets 0.450254.
struct HeightCase {
    const char* name;
    Distribution probabilities;
    double information;
    Distribution heights;
};

// Values worked out by hand from 2 + sum p log2 p.
const HeightCase heightCases[] = {
    {"only G is two bits of G", {0, 0, 1, 0}, 2.0, {0, 0, 2, 0}},
    {"uniform is empty", {0.25, 0.25, 0.25, 0.25}, 0.0, {0, 0, 0, 0}},
    {"two equal bases share one bit", {0.5, 0, 0, 0.5}, 1.0, {0.5, 0, 0, 0.5}},
    {"skewed column", {0.7, 0.1, 0.1, 0.1}, 0.643220, {0.450254, 0.064322, 0.064322, 0.064322}},
};

// The caller sets the tolerance, because heights recovered from logarithms are less exact than
// those from plain probabilities.
void expectHeights(const LogoColumn& column, const HeightCase& expected, double tolerance) {
    EXPECT_NEAR(column.information, expected.information, tolerance) << expected.name;
    for (std::size_t b = 0; b < 4; ++b)
        EXPECT_NEAR(column.height[b], expected.heights[b], tolerance) << expected.name << ", base " << "ACGT"[b];
}

// Column j is heightCases[j], which lets the tests compare table and cases by index.
std::vector<Distribution> caseColumns() {
    std::vector<Distribution> columns;
    for (const HeightCase& c : heightCases) columns.push_back(c.probabilities);
    return columns;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int countOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

bool haveXmllint() { return runIn(".", "command -v xmllint >/dev/null").status == 0; }

}  // namespace

TEST(LogoColumns, HeightsOfProbabilityColumns) {
    const std::vector<LogoColumn> columns = logoColumns(orderZeroTable(caseColumns()), TableForm::probabilities, 0);
    // Fatal on a mismatch, since the loop below indexes heightCases by column and would run past
    // its end if there were more columns.
    ASSERT_EQ(columns.size(), std::size(heightCases));
    for (std::size_t j = 0; j < columns.size(); ++j) expectHeights(columns[j], heightCases[j], 1e-6);
}

// The run hands the logo its log tables, where a probability of 0 has become
// ln(1e-8): the heights must be those of the probabilities.
TEST(LogoColumns, LogFormGivesTheSameHeights) {
    ProbabilityMatrix table = orderZeroTable(caseColumns());
    logTransform(table);
    const std::vector<LogoColumn> columns = logoColumns(table, TableForm::logarithms, 0);
    ASSERT_EQ(columns.size(), std::size(heightCases));
    // Wider than the 1e-6 used for probabilities: a zero that comes back as 1e-8 shifts the
    // information by 1e-8 x log2(1e-8), about 2.7e-7 bits, and the column of only G has three of
    // them.
    for (std::size_t j = 0; j < columns.size(); ++j) expectHeights(columns[j], heightCases[j], 1e-5);
}

// Order 1: row r is the dinucleotide 4 x first + second. The column's base is
// the first one; reading the second instead gives quite different letters.
TEST(LogoColumns, OrderOneSumsOverTheSecondBase) {
    ProbabilityMatrix table = makeMatrix(16, 2, 0.0);
    const int A = 0, C = 1, G = 2, T = 3;
    // Column 0 sums to G = 0.5 + 0.3 = 0.8 and T = 0.2 by first base. By second base it would be A
    // 0.5, C 0.3 and T 0.2, with no G at all.
    entry(table, 4 * G + A, 0) = 0.5;
    entry(table, 4 * G + C, 0) = 0.3;
    entry(table, 4 * T + T, 0) = 0.2;
    // By first base this column is certain to be G, 2 bits; by second base it would be uniform and
    // empty, so the two readings are as far apart as they can be.
    for (int second = 0; second < 4; ++second) entry(table, 4 * G + second, 1) = 0.25;  // G then anything

    const std::vector<LogoColumn> columns = logoColumns(table, TableForm::probabilities, 0);
    ASSERT_EQ(columns.size(), 2u);
    const Distribution firstBase = {0, 0, 0.8, 0.2};
    for (std::size_t b = 0; b < 4; ++b) EXPECT_NEAR(columns[0].probability[b], firstBase[b], 1e-12);
    // 2 + 0.8 log2 0.8 + 0.2 log2 0.2 = 1.278072 bits, shared as 0.8 of it to G (1.022458) and 0.2
    // to T (0.255614).
    EXPECT_NEAR(columns[0].information, 1.278072, 1e-6);
    EXPECT_NEAR(columns[0].height[G], 1.022458, 1e-6);
    EXPECT_NEAR(columns[0].height[T], 0.255614, 1e-6);
    EXPECT_NEAR(columns[1].height[G], 2.0, 1e-12);
    EXPECT_NEAR(columns[1].information, 2.0, 1e-12);
}

// Column j gets offset j - upstream, so with 2 upstream the six columns run from -2 to 3: the
// codon takes 0, 1 and 2, and 3 is the one downstream base. The uniform contents play no part.
TEST(LogoColumns, OffsetsRunFromMinusUpstreamWithTheCodonAtZero) {
    // UPSTREAM 2, DOWNSTREAM 1: 2 + 1 + 3 columns.
    const std::vector<LogoColumn> columns =
        logoColumns(makeMatrix(4, 6, 0.25), TableForm::probabilities, 2);
    std::vector<int> offsets;
    for (const LogoColumn& column : columns) offsets.push_back(column.offset);
    EXPECT_EQ(offsets, (std::vector<int>{-2, -1, 0, 1, 2, 3}));
}

// An upstream length of 20 must not conjure up columns that the table does not have.
TEST(LogoColumns, EmptyTableHasNoColumns) {
    EXPECT_TRUE(logoColumns(ProbabilityMatrix{}, TableForm::logarithms, 20).empty());
}

// Each class is certain of a different base, so a table paired with the wrong title shows up as a
// letter of the wrong kind. The expected order puts the true class between the two false ones.
TEST(ModelLogos, ClassesInReportOrderFromLogTables) {
    TisModel model;
    model.upstreamFalse = orderZeroTable({{1, 0, 0, 0}});
    model.trueTis = orderZeroTable({{0, 1, 0, 0}});
    model.downstreamFalse = orderZeroTable({{0, 0, 0, 1}});
    // Needed because modelLogos takes no table form and reads the model's tables as logarithms;
    // logTransform changes them in place.
    for (ProbabilityMatrix* table : {&model.upstreamFalse, &model.trueTis, &model.downstreamFalse})
        logTransform(*table);

    const std::vector<ClassLogo> logos = modelLogos(model, 0);
    ASSERT_EQ(logos.size(), 3u);
    const char* titles[3] = {"UPSTREAM FALSE TIS", "TRUE TIS", "DOWNSTREAM FALSE TIS"};
    const int onlyBase[3] = {0, 1, 3};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(logos[n].title, titles[n]);
        ASSERT_EQ(logos[n].columns.size(), 1u);
        EXPECT_NEAR(logos[n].columns[0].height[static_cast<std::size_t>(onlyBase[n])], 2.0, 1e-6) << titles[n];
    }
}

// A column of only G is a single G letter filling the whole 0..2 bit axis; a
// uniform column draws nothing.
TEST(LogoSvg, FullColumnFillsTheAxisAndUniformColumnIsEmpty) {
    const ClassLogo logo{"one", logoColumns(orderZeroTable({{0, 0, 1, 0}, {0.25, 0.25, 0.25, 0.25}}),
                                            TableForm::probabilities, 0)};
    const std::string svg = renderLogoSvg({logo}, 0);
    // The uniform column has four letters of height 0, and none of them may leave an element
    // behind.
    EXPECT_EQ(countOf(svg, "<use "), 1);
    // Captures the base, the x and y of the translation, then the x and y scale, as groups 1 to 5.
    const std::regex letter(R"re(<use xlink:href="#base-(\w)" transform="translate\(([\d.]+) ([\d.]+)\) scale\(([\d.]+) ([\d.]+)\)"/>)re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(svg, found, letter));
    EXPECT_EQ(found[1], "G");
    // The y axis: a vertical line from the 2-bit tick down to 0.
    const std::regex axis(R"re(<line x1="([\d.]+)" y1="([\d.]+)" x2="\1" y2="([\d.]+)"/>)re");
    // The back-reference \1 requires both ends to share one x, so only a vertical line matches,
    // and the search takes the first one in the text.
    std::smatch axisFound;
    ASSERT_TRUE(std::regex_search(svg, axisFound, axis));
    const double axisTop = std::stod(axisFound[2]), axisBottom = std::stod(axisFound[3]);
    // The translation's y is the letter's top edge, and the glyph box is 100 units high, so the
    // drawn height is 100 times the y scale.
    const double letterTop = std::stod(found[3]), letterHeight = 100.0 * std::stod(found[5]);
    EXPECT_NEAR(letterTop, axisTop, 0.01);
    EXPECT_NEAR(letterTop + letterHeight, axisBottom, 0.01);
}

// The tallest letter stands on top of the stack, so it is drawn last.
TEST(LogoSvg, TallestLetterOnTop) {
    const ClassLogo logo{"skewed", logoColumns(orderZeroTable({{0.1, 0.1, 0.1, 0.7}}), TableForm::probabilities, 0)};
    const std::string svg = renderLogoSvg({logo}, 0);
    EXPECT_EQ(countOf(svg, "<use "), 4);
    // The "#" restricts the search to references, which place a letter; a glyph's own id is
    // written without it. Position in the text then stands for drawing order.
    const std::size_t tallest = svg.find("#base-T");
    ASSERT_NE(tallest, std::string::npos);
    for (const char* other : {"#base-A", "#base-C", "#base-G"}) EXPECT_LT(svg.find(other), tallest) << other;
}

TEST(LogoSvg, LabelsOffsetsAndMarksTheCodonInEveryPanel) {
    // UPSTREAM 20, DOWNSTREAM 20: columns -20 .. 22 (0, 1, 2 are also tick labels of the bit axis).
    const ClassLogo logo{"panel", logoColumns(makeMatrix(4, 43, 0.25), TableForm::probabilities, 20)};
    const std::string svg = renderLogoSvg({logo, logo, logo}, 2);
    // The enclosing > and < make the label an element's whole text, so ">3<" is not found inside
    // 13. One match per panel gives 3.
    for (const char* label : {">-20<", ">-1<", ">3<", ">22<"}) EXPECT_EQ(countOf(svg, label), 3) << label;
    // One step beyond either end of the 43 columns, to catch a label for a column that is not
    // there.
    for (const char* label : {">-21<", ">23<"}) EXPECT_EQ(countOf(svg, label), 0) << label;
    EXPECT_EQ(countOf(svg, "fill=\"#e4e4e4\""), 9);  // three codon columns per panel
    EXPECT_NE(svg.find("Markov order 2"), std::string::npos);
}

// The logo must display without fetching or running anything. The search is for href="http and not
// for http alone, because XML namespace declarations are such addresses too and load nothing.
TEST(LogoSvg, SelfContained) {
    // An uneven column, so that all four letters are drawn and there are references to count
    // below.
    const ClassLogo logo{"t", logoColumns(orderZeroTable({{0.4, 0.3, 0.2, 0.1}}), TableForm::probabilities, 0)};
    const std::string svg = renderLogoSvg({logo}, 0);
    for (const char* outside : {"<script", "<image", "<style", "@import", "url(", "href=\"http", "<a ", "@font-face",
                                "onload", "<foreignObject"})
        EXPECT_EQ(svg.find(outside), std::string::npos) << outside;
    // Every reference points into the file itself.
    EXPECT_EQ(countOf(svg, "href=\""), countOf(svg, "href=\"#"));
}

TEST(LogoSvg, WellFormedForAnXmlParser) {
    SKIP_UNLESS_TOOL(haveXmllint(), "xmllint (Debian: libxml2-utils)");
    ProbabilityMatrix table = orderZeroTable({{0, 0, 1, 0}, {0.25, 0.25, 0.25, 0.25}, {0.7, 0.1, 0.1, 0.1}});
    // The title holds characters that XML reserves; a bare & or < in the text would make the
    // parser reject the file.
    const ClassLogo logo{"A & B <class> \"quoted\"", logoColumns(table, TableForm::probabilities, 1)};
    TempDir dir;
    writeFile(dir.file("logo.svg"), renderLogoSvg({logo, logo, logo}, 1));
    const RunResult check = runIn(dir.path, "xmllint --noout logo.svg");
    EXPECT_EQ(check.status, 0) << check.output;
}
