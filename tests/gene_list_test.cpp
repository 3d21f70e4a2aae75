// The gene list file: which lines become genes, where reading stops, and the
// two coordinate systems a gene lives in.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "test_support.h"

namespace {

struct Gene {
    int left, right;
    bool forward;
    bool operator==(const Gene& other) const {
        return left == other.left && right == other.right && forward == other.forward;
    }
};

void PrintTo(const Gene& gene, std::ostream* out) {
    *out << gene.left << ".." << gene.right << (gene.forward ? " +" : " -");
}

std::vector<Gene> genesOf(const std::vector<GeneRecord>& records) {
    std::vector<Gene> genes;
    for (const GeneRecord& record : records) genes.push_back({record.start, record.stop, record.forward == 1});
    return genes;
}

struct ListCase {
    const char* name;
    std::string content;
    std::vector<Gene> genes;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class GeneList : public ::testing::TestWithParam<ListCase> {};

// Genome length 1000 throughout.
TEST_P(GeneList, FilteredInFileOrder) {
    const ListCase& c = GetParam();
    EXPECT_EQ(genesOf(parseGeneList(c.content, 1000)), c.genes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneList,
    ::testing::Values(
        ListCase{"WholeCodons", "100 399 +\n", {{100, 399, true}}},
        ListCase{"NotWholeCodons", "100 400 +\n100 398 +\n", {}},
        ListCase{"EndsStrictlyInsideTheGenome", "803 1000 +\n1000 803 +\n802 999 +\n", {{802, 999, true}}},
        ListCase{"ShorterThanHalfTheGenome", "1 501 +\n1 498 +\n", {{1, 498, true}}},
        ListCase{"ZeroOrNegativeIsDroppedAndReadingGoesOn", "0 299 +\n-5 294 +\n100 -199 +\n100 399 -\n",
                 {{100, 399, false}}},
        ListCase{"OnlyAPlusMakesAForwardGene", "100 399 +1\n100 399 plus\n100 399 -\n100 399 ++\n100 399 +\n",
                 {{100, 399, false}, {100, 399, false}, {100, 399, false}, {100, 399, false}, {100, 399, true}}},
        ListCase{"HeaderEndsTheListAtOnce", "left right strand\n100 399 +\n", {}},
        ListCase{"MalformedLineEndsTheList", "100 399 +\nabc\n200 499 +\n", {{100, 399, true}}},
        ListCase{"WordAfterTheFirstNumberEndsTheList", "100 399 +\n100abc 399 +\n200 499 +\n", {{100, 399, true}}},
        ListCase{"NoFinalLineEnd", "100 399 +\n200 499 -", {{100, 399, true}, {200, 499, false}}},
        ListCase{"BlankLinesChangeNothing", "\n\n100 399 +\n\n\n200 499 -\n\n", {{100, 399, true}, {200, 499, false}}},
        ListCase{"TabsAndCrLf", "100\t399\t+\r\n\r\n200  499 -\r\n", {{100, 399, true}, {200, 499, false}}},
        ListCase{"RestOfLineIgnored", "100 399 + 5 8 +\n200 499 - x\n", {{100, 399, true}, {200, 499, false}}},
        ListCase{"LeftAboveRightKeptAsIs", "399 100 +\n", {{399, 100, true}}},
        ListCase{"DuplicatesKept", "100 399 +\n100 399 +\n", {{100, 399, true}, {100, 399, true}}},
        ListCase{"SignedCoordinate", "+100 399 +\n", {{100, 399, true}}},
        // The strand token is the next word wherever it stands: a line of
        // two numbers takes the first word of the next line and drops the rest.
        ListCase{"TruncatedLineTakesTheNextLinesWord", "100 399\n200 499 +\n300 599 +\n",
                 {{100, 399, false}, {300, 599, true}}},
        ListCase{"StrandTokenRightAfterTheNumber", "100 399+\n", {{100, 399, true}}},
        ListCase{"TwoNumbersAtTheEndGiveNothing", "100 399 +\n200 499", {{100, 399, true}}},
        // A coordinate beyond int lies outside every genome: dropped like one.
        ListCase{"HugeCoordinateIsDropped", "99999999999 399 +\n100 399 +\n", {{100, 399, true}}},
        ListCase{"Empty", "", {}},
        ListCase{"OnlyBlankLines", "\n\n\r\n\n", {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(GeneList, FreshRecordsAfterReading) {
    const std::vector<GeneRecord> genes = parseGeneList("100 399 +\n", 1000);
    ASSERT_EQ(genes.size(), 1u);
    EXPECT_EQ(genes[0].previousStart, 0);
    EXPECT_EQ(genes[0].previousStop, 0);
    EXPECT_EQ(genes[0].pTrue, 0.0);
    EXPECT_EQ(genes[0].pUpstreamFalse, 0.0);
    EXPECT_EQ(genes[0].pDownstreamFalse, 0.0);
}

TEST(GeneList, HalfTheGenomeComparedAsReal) {
    // L = 1001: half is 500.5, so d = 500 passes (500 mod 3 = 2).
    EXPECT_EQ(genesOf(parseGeneList("1 501 +\n", 1001)), (std::vector<Gene>{{1, 501, true}}));
    EXPECT_TRUE(parseGeneList("1 501 +\n", 1000).empty());
    EXPECT_TRUE(parseGeneList("1 3 +\n", 0).empty());
}

TEST(GeneList, ReadsTheFileOrNamesIt) {
    TempDir dir;
    writeFile(dir.file("genes.txt"), "100 399 +\n200 401 -\n");
    const GeneListRead read = readGeneList(dir.file("genes.txt"), 1000);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(genesOf(read.genes), (std::vector<Gene>{{100, 399, true}}));
    // A device is no gene list: /dev/full, say, reads without end.
    for (const std::string& path : {dir.file("absent.txt"), dir.path, std::string("/dev/null")}) {
        const GeneListRead failed = readGeneList(path, 1000);
        EXPECT_EQ(failed.error, "Open " + path + " errors");
        EXPECT_TRUE(failed.genes.empty());
    }
}

GeneRecord record(int start, int stop, bool forward) {
    GeneRecord gene;
    gene.start = start;
    gene.stop = stop;
    gene.forward = forward ? 1 : 0;
    return gene;
}

TEST(Coordinates, GeneOfNineBasesOnAHundredBaseGenome) {
    GeneRecord forward = record(1, 9, true);
    GeneRecord reverse = record(1, 9, false);
    toStrandPositions(forward, 100);
    toStrandPositions(reverse, 100);
    EXPECT_EQ(forward.start, 0);
    EXPECT_EQ(forward.stop, 6);
    EXPECT_EQ(reverse.start, 91);
    EXPECT_EQ(reverse.stop, 97);
    toFileCoordinates(forward, 100);
    toFileCoordinates(reverse, 100);
    EXPECT_EQ(forward.start, 1);
    EXPECT_EQ(forward.stop, 9);
    EXPECT_EQ(reverse.start, 1);
    EXPECT_EQ(reverse.stop, 9);
}

TEST(Coordinates, RoundTripsBothWays) {
    const int length = 60;
    for (int forward = 0; forward < 2; ++forward) {
        for (int left = 1; left < length; ++left) {
            for (int right = left + 2; right < length; right += 3) {
                GeneRecord gene = record(left, right, forward == 1);
                toStrandPositions(gene, length);
                toFileCoordinates(gene, length);
                EXPECT_EQ(gene.start, left);
                EXPECT_EQ(gene.stop, right);
                GeneRecord positions = record(left, right, forward == 1);
                toFileCoordinates(positions, length);
                toStrandPositions(positions, length);
                EXPECT_EQ(positions.start, left);
                EXPECT_EQ(positions.stop, right);
            }
        }
    }
}

TEST(Coordinates, StrandPositionsPointAtTheCodonsOnTheGenesOwnStrand) {
    // Forward gene 3..11: ATG AAA TAA. Reverse gene 14..22 on the forward
    // strand reads TTA TTT CAT, i.e. ATG AAA TAA on the reverse strand.
    // Positions:       1234567890123456789012345
    const std::string bases = "CCATGAAATAACCTTATTTCATCCC";
    std::string encoded;
    for (char c : bases) encoded += c == 'A' ? '0' : c == 'C' ? '1' : c == 'G' ? '2' : '3';
    const Genome genome = buildGenome(buildStrands(encoded));
    const int length = genome.length;
    const std::string atg = "032", taa = "300";
    for (GeneRecord gene : {record(3, 11, true), record(14, 22, false)}) {
        toStrandPositions(gene, length);
        const std::string& strand = strandOf(genome, gene.forward == 1);
        EXPECT_EQ(strand.substr(static_cast<std::size_t>(gene.start), 3), atg);
        EXPECT_EQ(strand.substr(static_cast<std::size_t>(gene.stop), 3), taa);
    }
}

}  // namespace
