// Start confidences: the softmax of a gene's candidate log-odds at a
// temperature, on small tables worked by hand, and on the planted-truth
// example, where they must rank the wrong starts below the right ones and
// match the share that is right.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "confidence_support.h"
#include "report/start_confidence.h"
#include "test_support.h"

using namespace quillet;

namespace {

FileGene gene(int left, int right, bool forward, double pTrue = 0.0) {
    FileGene g;
    g.left = left;
    g.right = right;
    g.forward = forward;
    g.posteriors.pTrue = pTrue;
    return g;
}

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

TEST(StartConfidence, SoftmaxOfTheCandidatesLogOdds) {
    // A forward gene ending at 900 with candidates at log-odds 2, 0 and -2,
    // the first chosen; a reverse gene ending at 1000 (its left end) with one.
    const std::vector<FileGene> candidates = {
        gene(100, 900, true, sigmoid(2.0)), gene(130, 900, true, sigmoid(0.0)), gene(160, 900, true, sigmoid(-2.0)),
        gene(1000, 1300, false, 0.7),
    };
    struct Case {
        double temperature;
        double confidence, alternative;
    } cases[] = {
        {1.0, 1 / (1 + std::exp(-2.0) + std::exp(-4.0)), std::exp(-2.0) / (1 + std::exp(-2.0) + std::exp(-4.0))},
        {2.0, 1 / (1 + std::exp(-1.0) + std::exp(-2.0)), std::exp(-1.0) / (1 + std::exp(-1.0) + std::exp(-2.0))},
    };
    for (const Case& c : cases) {
        const std::vector<StartConfidence> got =
            startConfidences({gene(100, 900, true), gene(1000, 1300, false), gene(5, 50, true)}, candidates, c.temperature);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_TRUE(got[0].known);
        EXPECT_NEAR(got[0].confidence, c.confidence, 1e-12) << c.temperature;
        EXPECT_TRUE(got[0].hasAlternative);
        EXPECT_EQ(got[0].alternativeStart, 130);
        EXPECT_NEAR(got[0].alternativeConfidence, c.alternative, 1e-12) << c.temperature;
        // One candidate: certain, and no runner-up.
        EXPECT_TRUE(got[1].known);
        EXPECT_EQ(got[1].confidence, 1.0);
        EXPECT_FALSE(got[1].hasAlternative);
        // No candidate at all: nothing known.
        EXPECT_FALSE(got[2].known);
    }
    // The same gene given twice lists its candidates twice: they count once.
    std::vector<FileGene> twice = candidates;
    twice.insert(twice.end(), candidates.begin(), candidates.begin() + 3);
    EXPECT_NEAR(startConfidences({gene(100, 900, true)}, twice, 1.0)[0].confidence, cases[0].confidence, 1e-12);
    // A chosen start that is a weaker candidate is told so; posteriors of 1
    // and 0 stay finite.
    const std::vector<FileGene> extreme = {gene(100, 900, true, 1.0), gene(130, 900, true, 0.0)};
    const StartConfidence weak = startConfidences({gene(130, 900, true)}, extreme, 2.0)[0];
    EXPECT_TRUE(std::isfinite(weak.confidence));
    EXPECT_LT(weak.confidence, 1e-15);
    EXPECT_EQ(weak.alternativeStart, 100);
    EXPECT_GE(confidentStarts(startConfidences({gene(100, 900, true), gene(130, 900, true)}, extreme, 2.0), 0.9), 1);
}

// The shipped example plants the true start of every gene; from an
// annotation wrong for every gene, the run finds most of them.
TEST(StartConfidence, PlantedStartsAreConfidentAndTheMissedOnesAreNot) {
    TempDir dir;
    const RunResult run = runOrnifexIn(dir.path, "-q -o out " + shellQuote(std::string(EXAMPLE_DIR) + "/genome.fna") +
                                                     " " + shellQuote(std::string(EXAMPLE_DIR) + "/genes.txt"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string gff3 = readFile(dir.file("out/tis_predictions.gff3"));
    expectSoundConfidences(gff3);
    std::map<std::pair<char, long>, long> truth;
    std::istringstream planted(readFile(std::string(EXAMPLE_DIR) + "/truth.txt"));
    long left = 0, right = 0;
    std::string strand;
    while (planted >> left >> right >> strand)
        truth[{strand[0], strand == "+" ? right : left}] = strand == "+" ? left : right;
    double allSum = 0;
    long rightCount = 0, wrongCount = 0, confidentRight = 0;
    std::vector<double> rightConfidences, wrongConfidences;
    std::istringstream lines(gff3);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream columns(line);
        std::string column[9];
        for (std::string& c : column) std::getline(columns, c, '\t');
        const char s = column[6][0];
        const long l = std::stol(column[3]), r = std::stol(column[4]);
        const std::size_t at = column[8].find("start_confidence=");
        ASSERT_NE(at, std::string::npos) << line;
        const double confidence = std::stod(column[8].substr(at + 17));
        allSum += confidence;
        if (truth[{s, s == '+' ? r : l}] == (s == '+' ? l : r)) {
            ++rightCount;
            confidentRight += confidence >= 0.9;
            rightConfidences.push_back(confidence);
        } else {
            ++wrongCount;
            wrongConfidences.push_back(confidence);
        }
    }
    ASSERT_GT(rightCount, 400);
    ASSERT_GT(wrongCount, 0);
    // Found starts are held with confidence; missed ones clearly less: a
    // found start is the more confident of a found and a missed one in most
    // pairs. By rank, not by mean: the few misses left include decoys that
    // carry an AGGAGG by chance, chosen with confidence, and the fewer the
    // misses the more their mean is theirs alone.
    EXPECT_GE(confidentRight, rightCount * 95 / 100);
    double moreConfident = 0;
    for (double wrong : wrongConfidences)
        for (double right : rightConfidences) moreConfident += right > wrong ? 1.0 : right == wrong ? 0.5 : 0.0;
    EXPECT_GE(moreConfident / static_cast<double>(wrongConfidences.size() * rightConfidences.size()), 0.8)
        << wrongCount << " wrong of " << rightCount + wrongCount;
    // Taken at its word: the mean confidence is the share that is right.
    const double share = static_cast<double>(rightCount) / static_cast<double>(rightCount + wrongCount);
    EXPECT_NEAR(allSum / static_cast<double>(rightCount + wrongCount), share, 0.03);
}

}  // namespace
