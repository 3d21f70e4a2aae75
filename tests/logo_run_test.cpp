// End to end: a run writes tis_model.svg beside its other results, without
// changing paramters.txt; without a model it writes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "test_support.h"

namespace {

const std::string fixtures = std::string(FIXTURE_DIR) + "/logo";

// A working directory holding the fixture's settings, with MAXORDER replaced.
void prepare(const TempDir& dir, const std::string& maxOrder) {
    std::string settings = readFile(fixtures + "/settings");
    const std::size_t at = settings.find("MAXORDER=1\n");
    settings.replace(at, 11, "MAXORDER=" + maxOrder + "\n");
    writeFile(dir.file("settings"), settings);
}

RunResult runFixture(const TempDir& dir) {
    return runOrnifexIn(dir.path, shellQuote(fixtures + "/genome.fna") + " " + shellQuote(fixtures + "/genes.txt"));
}

// The tallest letter between two places of the SVG text, in units of its
// 100-unit glyph box: 1.0 is a letter of 2 bits.
double tallestLetter(const std::string& svg, std::size_t from, std::size_t to) {
    const std::regex scale(R"re(scale\([\d.]+ ([\d.]+)\))re");
    double tallest = 0.0;
    const std::string part = svg.substr(from, to - from);
    for (auto it = std::sregex_iterator(part.begin(), part.end(), scale); it != std::sregex_iterator(); ++it)
        tallest = std::max(tallest, std::stod((*it)[1]));
    return tallest;
}

bool have(const std::string& tool) { return runIn(".", "command -v " + tool + " >/dev/null").status == 0; }

}  // namespace

TEST(LogoRun, WritesTheLogoAndLeavesTheParameterReportAsItWas) {
    TempDir dir;
    prepare(dir, "1");
    const RunResult run = runFixture(dir);
    EXPECT_EQ(run.status, 0) << run.output;

    // paramters.golden was written by the program before the logo existed.
    EXPECT_EQ(readFile(dir.file("paramters.txt")), readFile(fixtures + "/paramters.golden"));

    ASSERT_TRUE(fileExists(dir.file("tis_model.svg")));
    const std::string svg = readFile(dir.file("tis_model.svg"));
    EXPECT_NE(svg.find("Markov order 1"), std::string::npos);
    const std::size_t upstream = svg.find(">UPSTREAM FALSE TIS<"), trueTis = svg.find(">TRUE TIS<"),
                      downstream = svg.find(">DOWNSTREAM FALSE TIS<");
    ASSERT_NE(downstream, std::string::npos);
    EXPECT_LT(upstream, trueTis);
    EXPECT_LT(trueTis, downstream);
    // Every planted gene has AGGAGG before its start. Even through the
    // pseudocounts of 60 genes (a fifth of each column at order 1) the true
    // class shows letters of about 0.9 bits there; tables read in the wrong
    // form would be close to uniform.
    EXPECT_GT(tallestLetter(svg, trueTis, downstream), 0.3);

    const std::size_t report = run.output.find("  PARAMTERS LERANED: paramters.txt\n");
    const std::size_t logo = run.output.find("  SEQUENCE LOGO OF THE MODEL: tis_model.svg\n");
    const std::size_t closing = run.output.find("QUESTIONS AND BUGS");
    ASSERT_NE(logo, std::string::npos) << run.output;
    EXPECT_LT(report, logo);
    EXPECT_LT(logo, closing);

    if (have("xmllint")) {
        const RunResult check = runIn(dir.path, "xmllint --noout tis_model.svg");
        EXPECT_EQ(check.status, 0) << check.output;
    }
    // A real SVG renderer (Debian librsvg2-bin) draws it without complaint.
    if (have("rsvg-convert")) {
        const RunResult render = runIn(dir.path, "rsvg-convert -o tis_model.png tis_model.svg");
        EXPECT_EQ(render.status, 0) << render.output;
        EXPECT_TRUE(fileExists(dir.file("tis_model.png")));
    }
}

TEST(LogoRun, NoModelNoLogo) {
    TempDir dir;
    prepare(dir, "-1");
    const RunResult run = runFixture(dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fileExists(dir.file("paramters.txt")));
    EXPECT_FALSE(fileExists(dir.file("tis_model.svg")));
    EXPECT_NE(run.output.find("  SEQUENCE LOGO OF THE MODEL: not written, MAXORDER is below 0"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("tis_model.svg"), std::string::npos);
}

// A directory in the file's place fails the run, which writes none of its files.
TEST(LogoRun, UnwritableLogoEndsTheRunWithStatusOne) {
    TempDir dir;
    prepare(dir, "0");
    std::filesystem::create_directory(dir.file("tis_model.svg"));
    const RunResult run = runFixture(dir);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Cannot write tis_model.svg"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("QUESTIONS AND BUGS"), std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("paramters.txt")));
}
