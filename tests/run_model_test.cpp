// Whole runs of ornifex on a small hand-made genome (tests/fixtures/tmodel,
// made by make_fixture.py there) and on bad inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace {

// FIXTURE_DIR is a macro defined outside this source. The closing slash lets file names be
// appended directly.
const std::string fixture = std::string(FIXTURE_DIR) + "/tmodel/";

// maxOrder is text, not a number, so it goes into the file exactly as given. An empty codon list
// writes no START or STOP line at all, which is how the bad-input cases ask for an empty set. The
// format is fixed to KALIX because the gene lists used here are lines of left, right and strand.
std::string settingsText(const std::string& maxOrder, int upstream, int downstream,
                         const std::vector<std::string>& starts = {"ATG", "GTG", "TTG"},
                         const std::vector<std::string>& stops = {"TAA", "TAG", "TGA"}) {
    std::string text = "MAXORDER=" + maxOrder + "\nUPSTREAM=" + std::to_string(upstream) +
                       "\nDOWNSTREAM=" + std::to_string(downstream) + "\n";
    for (const std::string& codon : starts) text += "START=" + codon + "\n";
    for (const std::string& codon : stops) text += "STOP=" + codon + "\n";
    return text + "INPUT=KALIX\n";
}

// Blank lines are kept, a last line without a line end still counts, and empty text gives no
// lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The '?' strand and the zeros are what a line of the wrong width comes back as.
struct TableLine {
    long long left = 0, right = 0, length = 0;
    char strand = '?';
    double up = 0, tru = 0, down = 0;
};

// One result-table line, read by its fixed columns.
TableLine parseLine(const std::string& line) {
    // The width is two ends of 10, a blank, the strand and four columns of 15: 20 + 2 + 60 = 82.
    // These are EXPECTs because gtest's ASSERT macros can only be used in functions that return
    // void.
    EXPECT_EQ(line.size(), 82u) << line;
    EXPECT_EQ(line[20], ' ') << line;
    TableLine t;
    // The wrong width has been reported by now. Cutting columns out of such a line could make
    // substr, stoll or stod throw and hide that message.
    if (line.size() != 82u) return t;
    t.left = std::stoll(line.substr(0, 10));
    t.right = std::stoll(line.substr(10, 10));
    t.strand = line[21];
    t.length = std::stoll(line.substr(22, 15));
    t.up = std::stod(line.substr(37, 15));
    t.tru = std::stod(line.substr(52, 15));
    t.down = std::stod(line.substr(67, 15));
    // Both ends are inclusive and the stop codon is not counted. A gene from 10 to 45 spans 36
    // bases, so its length is (45 - 10 - 2) / 3 = 11 codons.
    EXPECT_EQ(t.length, (t.right - t.left - 2) / 3) << line;
    return t;
}

// Which end holds the stop codon: the right end on the forward strand.
std::pair<char, long long> stopEnd(const TableLine& t) { return {t.strand, t.strand == '+' ? t.right : t.left}; }

// The slice starts at the cascade heading and ends just before the outputs heading, so the closing
// rule of dashes is its last line. A missing or misplaced heading gives empty text, which
// expectCascade reports together with the whole console.
std::string cascadeOf(const std::string& console) {
    const std::size_t from = console.find("CASCADE COMBINATION OF DIFFERENT MARKOV MODELS...\n");
    const std::size_t to = console.find("OUTPUTS...\n");
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return console.substr(from, to - from);
}

// The cascade section: its heading, then per order its own heading, the pass's two lines and 1 to 20 percentage lines (a fallback
// line may stand before the first).
void expectCascade(const std::string& console, int maxOrder) {
    const std::vector<std::string> lines = linesOf(cascadeOf(console));
    ASSERT_FALSE(lines.empty()) << console;
    std::size_t at = 0;
    EXPECT_EQ(lines[at++], "CASCADE COMBINATION OF DIFFERENT MARKOV MODELS...");
    // With maxOrder -1 the loop does not run, and the section must be just its heading and the
    // rule of dashes.
    for (int k = 0; k <= maxOrder; ++k) {
        ASSERT_LT(at + 2, lines.size());
        if (k == 0) {
            EXPECT_EQ(lines[at++], "  POST-PROCESS ORIGNAL INPUT TISs BY A 0-TH ORDER MARKOV MODEL:");
        } else {
            // From order 1 on the heading takes two lines and names the previous order as the
            // source. Order 1 reads "FROM A 0-TH" on the first line and "A 1-TH" on the second.
            EXPECT_EQ(lines[at++], "  POST-PROCESS OUTPUT TISs FROM A " + std::to_string(k - 1) +
                                       "-TH ORDER MARKOV MODEL BY ");
            EXPECT_EQ(lines[at++], std::string(32, ' ') + "A " + std::to_string(k) + "-TH ORDER MARKOV MODEL:");
        }
        EXPECT_EQ(lines[at++], "    TRAIN PARAMTERS VIA ITERATION...");
        EXPECT_EQ(lines[at++], "    % TIS UNCHANGED:");
        int percentages = 0;
        // The block of one order ends at the heading of the next order or at the rule of dashes.
        // rfind with position 0 is a starts-with test.
        for (; at < lines.size() && lines[at].rfind("  POST-PROCESS", 0) != 0 && lines[at][0] != '-'; ++at) {
            const std::string& line = lines[at];
            // A percentage is recognised by its shape: 19 characters, at least four leading
            // blanks, then nothing but number characters. The letter e and the signs admit
            // scientific notation.
            if (line.size() == 19 && line.find_first_not_of(' ') >= 4 &&
                line.find_first_not_of("0123456789.e+-", line.find_first_not_of(' ')) == std::string::npos)
                ++percentages;
            else
                EXPECT_EQ(percentages, 0) << "only the fallback line may stand among the percentages: " << line;
        }
        // At least one percentage proves that the pass iterated, and 20 is the most it may print.
        EXPECT_GE(percentages, 1) << "order " << k;
        EXPECT_LE(percentages, 20) << "order " << k;
    }
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at], std::string(64, '-'));
    EXPECT_EQ(at + 1, lines.size());
}

// This is a plain search for lower-case text, so it catches "-nan" and "-inf" too. It would also
// trip over a word containing either, so the result files must not gain one.
void expectNoNan(const std::string& dir) {
    for (const char* name : {"tis_predictions.txt", "all_candidates.txt", "paramters.txt"}) {
        const std::string text = readFile(dir + "/" + name);
        EXPECT_EQ(text.find("nan"), std::string::npos) << name;
        EXPECT_EQ(text.find("inf"), std::string::npos) << name;
    }
}

// The folder is held together with what was read from it, so a test can still open the result
// files after the run. The parsed vectors and the line vectors run in parallel: entry n of one is
// entry n of the other.
struct RunOutcome {
    TempDir dir;
    RunResult result;
    std::vector<TableLine> predictions, candidates;
    std::vector<std::string> predictionLines, candidateLines;
};

// The outcome is passed in rather than returned so that a test can prepare run.dir first, as the
// unwritable-file test does with mkdir. The program runs inside that folder, finds "settings"
// there by name and leaves its results there.
void runCase(RunOutcome& run, const std::string& settings, const std::string& genome, const std::string& genes) {
    writeFile(run.dir.file("settings"), settings);
    // The timeout turns a hang into a failure (status 124).
    run.result = runIn(run.dir.path, "timeout 120 " + shellQuote(ORNIFEX_PATH) + " " + shellQuote(genome) + " " +
                                         shellQuote(genes));
    if (run.result.status != 0) return;  // the files may hold anything then
    // These vectors stay empty after a failed run, so loops over them check nothing. Callers have
    // to look at the status first.
    run.predictionLines = linesOf(readFile(run.dir.file("tis_predictions.txt")));
    run.candidateLines = linesOf(readFile(run.dir.file("all_candidates.txt")));
    for (const std::string& line : run.predictionLines) run.predictions.push_back(parseLine(line));
    for (const std::string& line : run.candidateLines) run.candidates.push_back(parseLine(line));
}

// Reading ends at the first entry that does not parse as two numbers and a word. Only the first
// letter of the strand is kept.
std::vector<std::tuple<long long, long long, char>> geneLines(const std::string& path) {
    std::vector<std::tuple<long long, long long, char>> genes;
    std::istringstream in(readFile(path));
    long long left = 0, right = 0;
    std::string strand;
    while (in >> left >> right >> strand) genes.emplace_back(left, right, strand[0]);
    return genes;
}

}  // namespace

// The parameter is MAXORDER.
class FixtureRun : public ::testing::TestWithParam<int> {};

TEST_P(FixtureRun, HeadingsFilesAndConsistency) {
    const int maxOrder = GetParam();
    RunOutcome run;
    runCase(run, settingsText(std::to_string(maxOrder), 20, 20), fixture + "genome.fna", fixture + "genes.txt");
    // This has to be an ASSERT, because after a failed run the prediction and candidate vectors
    // are empty and the rest would only add misleading failures.
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    expectCascade(run.result.output, maxOrder);
    EXPECT_NE(run.result.output.find("OUTPUTS...\n  BAYESIAN SCORES FOR ALL CANDIDATES: all_candidates.txt\n"
                                     "  TIS PREDICTION FOR EACH GENE: tis_predictions.txt\n"
                                     "  PARAMTERS LERANED: paramters.txt\n"),
              std::string::npos)
        << run.result.output;
    expectNoNan(run.dir.path);
    // The heading carries the highest order even when nothing was trained, so MAXORDER -1 gives
    // "-1-TH MARKOV MODEL FOR".
    EXPECT_EQ(linesOf(readFile(run.dir.file("paramters.txt"))).at(0), std::to_string(maxOrder) + "-TH MARKOV MODEL FOR");

    // One prediction per annotated gene, every stop where the annotation put it.
    const auto annotated = geneLines(fixture + "genes.txt");
    ASSERT_EQ(run.predictions.size(), annotated.size());
    // The stop end and strand identify a gene here, since a run may move its start but not its
    // stop. Multisets make a dropped or doubled gene show up even where two genes share a stop.
    std::multiset<std::pair<char, long long>> annotatedStops, predictedStops;
    for (const auto& [left, right, strand] : annotated) annotatedStops.insert({strand, strand == '+' ? right : left});
    for (const TableLine& t : run.predictions) predictedStops.insert(stopEnd(t));
    EXPECT_EQ(predictedStops, annotatedStops);

    // Candidates: posteriors that sum to 1 (6 digits each); the genes that
    // have any also have their prediction line among them, byte for byte.
    ASSERT_FALSE(run.candidates.empty());
    std::set<std::pair<char, long long>> scoredGenes;
    for (const TableLine& c : run.candidates) {
        // Rounding to six decimals shifts each value by at most 0.0000005, so three of them are
        // off by at most 0.0000015, which is inside the tolerance.
        EXPECT_NEAR(c.up + c.tru + c.down, 1.0, 2e-6);
        // Eleven codons plus the stop make 36 bases, the shortest candidate accepted here.
        EXPECT_GE(c.length, 11);
        scoredGenes.insert(stopEnd(c));
    }
    const std::set<std::string> candidateLines(run.candidateLines.begin(), run.candidateLines.end());
    int checked = 0;
    for (std::size_t n = 0; n < run.predictions.size(); ++n) {
        if (!scoredGenes.count(stopEnd(run.predictions[n]))) continue;
        ++checked;
        // Without training the two files differ on purpose: a prediction carries 0 0 0 and a
        // candidate 0 1 0, so their lines cannot match.
        if (maxOrder >= 0) {
            EXPECT_EQ(candidateLines.count(run.predictionLines[n]), 1u) << run.predictionLines[n];
        }
    }
    // Without this count the loop above could pass by skipping every gene.
    EXPECT_GE(checked, 10);
    // The gene at the genome's beginning has no candidates; the last one
    // (stop 22 bases before the end) has none once MAXORDER reaches 2.
    EXPECT_FALSE(scoredGenes.count({'+', 456}));
    EXPECT_EQ(scoredGenes.count({'+', 8694}), maxOrder >= 2 ? 0u : 1u);

    if (maxOrder < 0) {
        // Nothing trained: the annotation's genes unchanged with 0 0 0, and
        // every candidate with the untrained priors 0 1 0.
        std::multiset<std::tuple<long long, long long, char>> want(annotated.begin(), annotated.end()), got;
        // Comparing as multisets leaves the order of the output lines open. Exact equality of the
        // doubles is fine because 0 and 1 have exact representations.
        for (const TableLine& t : run.predictions) {
            got.insert({t.left, t.right, t.strand});
            EXPECT_EQ(std::make_tuple(t.up, t.tru, t.down), std::make_tuple(0.0, 0.0, 0.0));
        }
        EXPECT_EQ(got, want);
        for (const TableLine& c : run.candidates)
            EXPECT_EQ(std::make_tuple(c.up, c.tru, c.down), std::make_tuple(0.0, 1.0, 0.0));
    } else {
        // The motif makes the planted starts clear: all recovered, and the
        // genes with candidates carry posteriors that sum to 1.
        const auto truth = geneLines(fixture + "truth.txt");
        // Every prediction is compared, including genes without candidates, so truth.txt has to
        // list those as well.
        std::multiset<std::tuple<long long, long long, char>> want(truth.begin(), truth.end()), got;
        for (const TableLine& t : run.predictions) {
            got.insert({t.left, t.right, t.strand});
            if (scoredGenes.count(stopEnd(t))) {
                EXPECT_NEAR(t.up + t.tru + t.down, 1.0, 2e-6);
            }
        }
        EXPECT_EQ(got, want);
    }
}

// These give no training pass, a single pass, and a cascade of three passes.
INSTANTIATE_TEST_SUITE_P(MaxOrders, FixtureRun, ::testing::Values(-1, 0, 2));

namespace {

// Bases are broken into lines of 60 under one heading; empty input leaves just the heading.
std::string fasta(const std::string& bases) {
    std::string text = ">bad input\n";
    for (std::size_t i = 0; i < bases.size(); i += 60) text += bases.substr(i, 60) + "\n";
    return text;
}

std::string repeat(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

}  // namespace

TEST(BadInput, EachRunsToTheEndWithoutNan) {
    const std::string fixtureGenome = readFile(fixture + "genome.fna");
    std::string gapped = fixtureGenome;
    // Bytes at 100, 197, 294 and so on are replaced. The odd step flips the parity each time, so
    // 'U' (100) and '-' (197) alternate. Line ends are left alone, so the line structure of the
    // file stays intact.
    for (std::size_t i = 100; i < gapped.size(); i += 97)
        if (gapped[i] != '\n') gapped[i] = i % 2 ? '-' : 'U';
    const std::string fixtureGenes = readFile(fixture + "genes.txt");
    // Genes that mostly end in no stop codon of the set (the first three
    // genomes, an empty stop set) say that genome and annotation do not
    // belong together: the run stops before training.
    struct Case {
        // The label is printed with each failure, because all cases share one test body.
        const char* what;
        std::string settings, genome, genes;
        // The exit status the program must end with: 0 for a complete run, 1 for a stop with a
        // message.
        int status;
    } cases[] = {
        {"no stop codon in the genome", settingsText("2", 20, 20), fasta(repeat("ACG", 400)),
         "10 309 +\n400 699 -\n2 1100 +\n", 1},
        {"all N", settingsText("2", 20, 20), fasta(std::string(3000, 'N')), "1 600 +\n901 1200 -\n", 1},
        {"genome shorter than a window", settingsText("2", 20, 20), fasta("ATGAAACCCGGGTTTTAAATGCCCAAATAG"),
         "1 12 +\n5 16 -\n", 1},
        {"empty start codon set", settingsText("2", 20, 20, {}), fixtureGenome, fixtureGenes, 0},
        {"empty stop codon set", settingsText("2", 20, 20, {"ATG", "GTG", "TTG"}, {}), fixtureGenome, fixtureGenes, 1},
        {"MAXORDER 0, windows of 0", settingsText("0", 0, 0), fixtureGenome, fixtureGenes, 0},
        {"MAXORDER 3, windows of 0", settingsText("3", 0, 0), fixtureGenome, fixtureGenes, 0},
        {"non-base letters all over", settingsText("2", 20, 20), gapped, fixtureGenes, 0},
        {"empty gene list", settingsText("1", 20, 20), fixtureGenome, "", 1},
        {"empty genome", settingsText("1", 20, 20), ">nothing\n", fixtureGenes, 1},
    };
    for (const Case& c : cases) {
        // The inputs get a folder of their own, apart from the one the program works in, so the
        // run folder holds just the settings and what the program writes.
        TempDir inputs;
        writeFile(inputs.file("genome.fna"), c.genome);
        writeFile(inputs.file("genes.txt"), c.genes);
        RunOutcome run;
        runCase(run, c.settings, inputs.file("genome.fna"), inputs.file("genes.txt"));
        // A complete run or a stop with a message, as the case says; never a
        // signal or the timeout.
        EXPECT_EQ(run.result.status, c.status) << c.what << "\n" << run.result.output;
        if (run.result.status != 0) {
            // A stopped run must not leave a prediction file that could be taken for a result.
            EXPECT_FALSE(fileExists(run.dir.file("tis_predictions.txt"))) << c.what;
        } else {
            // The line naming the parameter file is the last of the outputs list, so finding it
            // shows that the run got to its end.
            EXPECT_NE(run.result.output.find("PARAMTERS LERANED: paramters.txt"), std::string::npos) << c.what;
            expectNoNan(run.dir.path);
            for (const TableLine& t : run.candidates) EXPECT_NEAR(t.up + t.tru + t.down, 1.0, 2e-6) << c.what;
        }
    }
}

TEST(BadInput, ResultFileThatCannotBeWrittenEndsWithStatus1) {
    for (const char* name : {"all_candidates.txt", "paramters.txt"}) {
        RunOutcome run;
        // A directory of that name: the file cannot be created.
        ASSERT_EQ(runIn(run.dir.path, std::string("mkdir ") + name).status, 0);
        runCase(run, settingsText("0", 20, 20), fixture + "genome.fna", fixture + "genes.txt");
        EXPECT_EQ(run.result.status, 1) << name << "\n" << run.result.output;
        // The message has to be the last thing printed and must name the file in question, so a
        // failed write cannot be followed by further output.
        const std::vector<std::string> lines = linesOf(run.result.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(name), std::string::npos) << lines.back();
    }
}
