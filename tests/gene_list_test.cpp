// The gene list file: which lines become genes, where reading stops, and the
// two coordinate systems a gene lives in.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "test_support.h"

using namespace quillet;

namespace {

// Feeds gene list text to parseGeneList and compares the genes that come out, then converts genes
// between file coordinates (1-based left and right ends) and strand positions (0-based first base
// of the start and stop codons on the gene's own strand). The list tests run from two tables: one
// for a single genome length, reduced by genesOf to Gene values, and one for several named
// records, reduced by placed to a line of text. The coordinate tests build genes with fileGene,
// check toStrandPositions and toFileCoordinates against each other, and finally read codons off
// both strands.
struct Gene {
    int left, right;
    bool forward;
    bool operator==(const Gene& other) const {
        return left == other.left && right == other.right && forward == other.forward;
    }
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Gene; without it a failed comparison shows the raw bytes of the struct.
void PrintTo(const Gene& gene, std::ostream* out) {
    *out << gene.left << ".." << gene.right << (gene.forward ? " +" : " -");
}

// Keeps order and duplicates, so the comparison covers both, but leaves out the record index and
// the posteriors, which FreshRecordsAfterReading checks.
std::vector<Gene> genesOf(const std::vector<FileGene>& records) {
    std::vector<Gene> genes;
    for (const FileGene& record : records) genes.push_back({record.left, record.right, record.forward == 1});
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

// The cases separate two outcomes. A gene that breaks a rule is dropped and reading goes on, while
// a line that does not begin with two numbers ends the list, so good lines after it are lost. A
// gene spans whole codons when right - left leaves 2 on division by three: 399 - 100 = 299 passes,
// 400 - 100 = 300 leaves 0 and 398 - 100 = 298 leaves 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneList,
    ::testing::Values(
        ListCase{"WholeCodons", "100 399 +\n", {{100, 399, true}}},
        ListCase{"NotWholeCodons", "100 400 +\n100 398 +\n", {}},
        // A gene whose stop codon is the record's last three bases (or
        // whose reverse stop is its first) is whole, and kept.
        ListCase{"EndsInsideTheGenomeTheLastBaseIncluded", "803 1000 +\n1 198 -\n802 999 +\n1001 1198 +\n0 197 -\n",
                 {{803, 1000, true}, {1, 198, false}, {802, 999, true}}},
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
        // Swapped ends whose stop codon would stick out of the genome: the
        // reverse gene's stop at 999..1001, the forward ones' at -1..1 and 0..2.
        ListCase{"SwappedEndsWithTheStopPastTheGenomeDropped",
                 "999 796 -\n303 1 +\n304 2 +\n998 795 -\n305 3 +\n", {{998, 795, false}, {305, 3, true}}},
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
    const std::vector<FileGene> genes = parseGeneList("100 399 +\n", 1000);
    ASSERT_EQ(genes.size(), 1u);
    // The caller gave a length and no record table, so the gene belongs to the first record, index
    // 0.
    EXPECT_EQ(genes[0].record, 0);
    EXPECT_EQ(genes[0].posteriors.pTrue, 0.0);
    EXPECT_EQ(genes[0].posteriors.pUpstreamFalse, 0.0);
    EXPECT_EQ(genes[0].posteriors.pDownstreamFalse, 0.0);
}

TEST(GeneList, HalfTheGenomeComparedAsReal) {
    // L = 1001: half is 500.5, so d = 500 passes (500 mod 3 = 2).
    EXPECT_EQ(genesOf(parseGeneList("1 501 +\n", 1001)), (std::vector<Gene>{{1, 501, true}}));
    // Here half is exactly 500 and the distance has to be below it, so the same gene is dropped.
    // Halving 1001 as an integer would also give 500 and wrongly drop the gene above.
    EXPECT_TRUE(parseGeneList("1 501 +\n", 1000).empty());
    // With no bases in the genome, even a gene of one codon has nowhere to lie.
    EXPECT_TRUE(parseGeneList("1 3 +\n", 0).empty());
}

// Genes as "record:left..right strand" words, for the record tables below.
std::string placed(const GeneListRead& read) {
    // Genes appear in the order they were read, not sorted by record: a list that names the
    // plasmid first gives "1:10..99- 0:100..399+".
    std::string text;
    for (const FileGene& gene : read.genes)
        text += (text.empty() ? "" : " ") + std::to_string(gene.record) + ":" + std::to_string(gene.left) + ".." +
                std::to_string(gene.right) + (gene.forward ? "+" : "-");
    return text;
}

// In each row geneLines equals the genes placed plus dropped plus unmatched; keep that sum when
// adding a row.
struct NamedCase {
    const char* name;
    std::vector<RecordBounds> records;
    // Matters only when the table holds a single record: with two records the unknown name
    // ">phage" stays unmatched although this is true. Even for a lone record only the first
    // unknown name is taken, and a later one is unmatched.
    bool loneRecordTakesAnyName;
    std::string content;
    std::string genes;  // as `placed` writes them
    // A gene that does not fit its record counts as dropped, one under a name that no record
    // answers to as unmatched; both still count as gene lines.
    long long geneLines, dropped, unmatched;
};

void PrintTo(const NamedCase& c, std::ostream* out) { *out << c.name; }

class NamedRecords : public ::testing::TestWithParam<NamedCase> {};

// Each record's own length bounds its genes; ">NAME" lines say whose genes follow.
TEST_P(NamedRecords, GenesLandOnTheirRecord) {
    const NamedCase& c = GetParam();
    NameRule rule;
    rule.loneRecordTakesAnyName = c.loneRecordTakesAnyName;
    // This overload returns the counts beside the genes, so a gene that vanishes must also be
    // accounted for under the right heading.
    const GeneListRead read = parseGeneList(c.content, c.records, rule);
    EXPECT_EQ(placed(read), c.genes);
    EXPECT_EQ(read.geneLines, c.geneLines);
    EXPECT_EQ(read.dropped, c.dropped);
    EXPECT_EQ(read.unmatched, c.unmatched);
}

// The order matters: the expected strings use the index in this table, 0 for the chromosome and 1
// for the plasmid, and genes before any ">" line go to index 0.
const std::vector<RecordBounds> chromosomeAndPlasmid = {{"chr", 1000}, {"plasmid", 300}};

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedRecords,
    ::testing::Values(
        NamedCase{"UnnamedGenesGoToTheFirstRecord", chromosomeAndPlasmid, false, "100 399 +\n", "0:100..399+", 1, 0, 0},
        NamedCase{"NamesPickTheRecord", chromosomeAndPlasmid, false,
                  ">plasmid\n10 99 -\n>chr the chromosome\n100 399 +\n", "1:10..99- 0:100..399+", 2, 0, 0},
        // 100..399 fits the chromosome but not the plasmid of 300 bases.
        NamedCase{"TheRecordLengthBoundsItsGenes", chromosomeAndPlasmid, false, ">plasmid\n100 399 +\n10 99 +\n",
                  "1:10..99+", 2, 1, 0},
        NamedCase{"AnUnknownNameIsCountedNotUsed", chromosomeAndPlasmid, true, ">phage\n100 399 +\n>chr\n1 300 +\n",
                  "0:1..300+", 2, 0, 1},
        NamedCase{"BlanksAfterTheAngle", chromosomeAndPlasmid, false, ">  plasmid\r\n10 99 -\r\n", "1:10..99-", 1, 0, 0},
        NamedCase{"ALoneRecordTakesTheFirstUnknownName", {{"NZ_1", 1000}}, true,
                  ">contig00001 len=1000\n100 399 +\n>other\n1 300 +\n", "0:100..399+", 2, 0, 1},
        NamedCase{"WithoutTheRuleNamesMustMatch", {{"NZ_1", 1000}}, false, ">contig00001\n100 399 +\n", "", 1, 0, 1},
        NamedCase{"ARecordWithoutIdTakesTheFirstName", {{"", 1000}}, false, ">chr\n100 399 +\n>chr2\n1 300 +\n",
                  "0:100..399+", 2, 0, 1},
        // A prediction table of several records reads back as their gene list.
        NamedCase{"APredictionTableReadsBack", chromosomeAndPlasmid, false,
                  ">chr\n       399       100 +             99       0.1        0.8       0.1\n>plasmid\n", "0:399..100+",
                  1, 0, 0}),
    [](const ::testing::TestParamInfo<NamedCase>& info) { return std::string(info.param.name); });

// Leaves the record index and the posteriors at their defaults; a test that needs others sets them
// afterwards.
FileGene fileGene(int left, int right, bool forward) {
    FileGene gene;
    gene.left = left;
    gene.right = right;
    gene.forward = forward;
    return gene;
}

TEST(Coordinates, GeneOfNineBasesOnAHundredBaseGenome) {
    const GeneRecord forward = toStrandPositions(fileGene(1, 9, true), 100);
    const GeneRecord reverse = toStrandPositions(fileGene(1, 9, false), 100);
    // Forward: start = left - 1 = 0 and stop = right - 3 = 6, the first base of the stop codon and
    // not the gene's last base.
    EXPECT_EQ(forward.start, 0);
    EXPECT_EQ(forward.stop, 6);
    // Reverse positions count from the other end: start = length - right = 100 - 9 = 91 and stop =
    // length - left - 2 = 100 - 1 - 2 = 97.
    EXPECT_EQ(reverse.start, 91);
    EXPECT_EQ(reverse.stop, 97);
    const FileGene forwardBack = toFileCoordinates(forward, 100);
    const FileGene reverseBack = toFileCoordinates(reverse, 100);
    EXPECT_EQ(forwardBack.left, 1);
    EXPECT_EQ(forwardBack.right, 9);
    EXPECT_EQ(reverseBack.left, 1);
    EXPECT_EQ(reverseBack.right, 9);
}

TEST(Coordinates, RoundTripsBothWaysAndKeepTheRecordAndPosteriors) {
    const int length = 60;
    for (int forward = 0; forward < 2; ++forward) {
        for (int left = 1; left < length; ++left) {
            // Steps of three from left + 2 keep each gene a whole number of codons, beginning with
            // a single codon.
            for (int right = left + 2; right < length; right += 3) {
                FileGene gene = fileGene(left, right, forward == 1);
                // A record and a posterior other than zero, so a conversion that forgot to copy
                // them would fail.
                gene.record = 3;
                gene.posteriors.pTrue = 0.5;
                const FileGene back = toFileCoordinates(toStrandPositions(gene, length), length);
                EXPECT_EQ(back.left, left);
                EXPECT_EQ(back.right, right);
                EXPECT_EQ(back.record, 3);
                EXPECT_EQ(back.posteriors.pTrue, 0.5);
                // The other direction reuses the two loop numbers as strand positions. Some then
                // convert to ends outside the genome: a forward stop of 59 becomes right = 62 on
                // 60 bases. The conversions must therefore stay plain arithmetic, without clamping
                // or rejecting.
                GeneRecord positions;
                positions.start = left;
                positions.stop = right;
                positions.forward = forward;
                const GeneRecord again = toStrandPositions(toFileCoordinates(positions, length), length);
                EXPECT_EQ(again.start, left);
                EXPECT_EQ(again.stop, right);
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
    // buildStrands takes base codes, not letters: A, C, G, T become 0, 1, 2, 3, so a base and its
    // complement add up to 3.
    for (char c : bases) encoded += c == 'A' ? '0' : c == 'C' ? '1' : c == 'G' ? '2' : '3';
    const Genome genome = buildGenome(buildStrands(encoded));
    const int length = genome.records[0].length;
    const std::string atg = "032", taa = "300";
    for (const FileGene& file : {fileGene(3, 11, true), fileGene(14, 22, false)}) {
        // On these 25 bases the forward gene gives start 2 and stop 8, the reverse gene start 25 -
        // 22 = 3 and stop 25 - 14 - 2 = 9.
        const GeneRecord gene = toStrandPositions(file, length);
        // Both positions index the gene's own strand, so one pair of expected codons serves both
        // genes; reading the reverse gene off the forward strand would miss them.
        const std::string& strand = strandOf(genome.records[0], gene.forward == 1);
        EXPECT_EQ(strand.substr(static_cast<std::size_t>(gene.start), 3), atg);
        EXPECT_EQ(strand.substr(static_cast<std::size_t>(gene.stop), 3), taa);
    }
}

}  // namespace
