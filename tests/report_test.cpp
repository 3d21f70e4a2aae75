// The result tables, the parameter report and the scoring of every candidate.
#include <gtest/gtest.h>

#include "record_support.h"

#include "search_support.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "input/genome_reader.h"
#include "model/scoring.h"
#include "report/gene_table.h"
#include "report/parameter_report.h"
#include "model/training.h"
#include "model_reference.h"
#include "test_support.h"

using namespace quillet;

namespace {

// Every candidate of every gene, found and scored as a run does.
std::vector<FileGene> scoreAll(const TisModel& model, const Genome& genome, const std::vector<GeneRecord>& genes,
                               const SearchSettings& settings) {
    // The candidates must be found with the same genome, genes and settings they are then scored
    // with, so both calls take the same arguments.
    return scoreCandidates(model, genome, genes, settings, prepareCandidates(genome, genes, settings).found);
}



std::string lineOf(const FileGene& r) {
    std::string line;
    appendGeneLine(line, r);
    return line;
}

// Puts blanks in front of the text. The width is compared before subtracting because sizes are
// unsigned: a text wider than its field would otherwise ask for a huge run of blanks. Such a text
// comes back whole.
std::string pad(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace

TEST(GeneTable, SampleLines) {
    // The fourth column is the number of codons less the stop: 337 to 2799 is 2463 bases, 821
    // codons, so 820. The second line has 1530 bases, 510 codons, so 509.
    EXPECT_EQ(lineOf(makeFileGene(337, 2799, true, 0.000123457, 0.999876, 5.4321e-07)),
              "       337      2799 +            820    0.000123457       0.999876     5.4321e-07\n");
    EXPECT_EQ(lineOf(makeFileGene(5021, 6550, false, 0.25, 0.5, 0.25)),
              "      5021      6550 -            509           0.25            0.5           0.25\n");
}

TEST(GeneTable, NumberForms) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{1.0, "1"},           {0.5, "0.5"},           {0.999999, "0.999999"},
                 {0.9999996, "1"},     {0.000012345678, "1.23457e-05"}, {0.0, "0"},
                 {0.0001, "0.0001"},   {0.00009999996, "0.0001"},       {1.0 / 3, "0.333333"}};
    for (const Case& c : cases) {
        const std::string line = lineOf(makeFileGene(1, 9, true, c.value, 0.25, 0.125));
        EXPECT_EQ(line, "         1         9 +" + pad("2", 15) + pad(c.text, 15) + pad("0.25", 15) +
                            pad("0.125", 15) + "\n")
            << c.value;
    }
}

// The length is (right - left + 1) / 3 - 1 in whole numbers. For 0 to 102 that is 103 / 3 = 34,
// less 1 = 33; for 5 to 2 it is -2 / 3 = 0, less 1 = -1, where rounding down would give -2.
TEST(GeneTable, ProteinLength) {
    struct Case {
        int left, right;
        long long length;
    } cases[] = {
        {10, 102, 30},
        {0, 102, 33},      // a forward gene left with start -1 (stop at strand position 99)
        {899, 1001, 33},   // a reverse gene left with start -1, G = 1000
        {1, 3, 0},
        {100, 99, -1},     // left beyond right: truncated toward zero
        {5, 2, -1},
    };
    for (const Case& c : cases) {
        const std::string line = lineOf(makeFileGene(c.left, c.right, true, 0, 0, 0));
        // Two ends of 10 characters and a blank with the strand sign take the first 22, so the
        // length field starts at offset 22.
        EXPECT_EQ(line.substr(22, 15), pad(std::to_string(c.length), 15)) << c.left << " " << c.right;
    }
    // Values wider than their field are written whole.
    EXPECT_EQ(lineOf(makeFileGene(-1234567890, 1234567890, true, 0, 0, 0)).substr(0, 21), "-12345678901234567890");
}

// Lines are ordered by right end, largest first, and among equal right ends by left end, smallest
// first. The strand plays no part: the reverse gene 10 to 20 comes last because of its right end.
TEST(GeneTable, SortOrderAndFile) {
    TempDir dir;
    const std::vector<FileGene> records = {makeFileGene(100, 500, true, 0, 1, 0),  makeFileGene(300, 900, false, 0, 1, 0),
                                           makeFileGene(50, 500, true, 0, 1, 0),   makeFileGene(400, 900, false, 0, 1, 0),
                                           makeFileGene(600, 700, true, 0, 1, 0),  makeFileGene(10, 20, false, 0, 1, 0)};
    ASSERT_TRUE(writeGeneTable(records, {"chr"}, dir.file("table.txt")));
    const std::vector<std::pair<int, int>> order = {{300, 900}, {400, 900}, {600, 700},
                                                    {50, 500},  {100, 500}, {10, 20}};
    std::string expected;
    // The pairs are all different, so each picks exactly one record, and the expected line keeps
    // that record's own strand.
    for (const auto& [left, right] : order)
        for (const FileGene& record : records)
            if (record.left == left && record.right == right) expected += lineOf(record);
    EXPECT_EQ(readFile(dir.file("table.txt")), expected);

    const std::vector<FileGene> none;
    writeFile(dir.file("empty.txt"), "old content\n");
    ASSERT_TRUE(writeGeneTable(none, {"chr"}, dir.file("empty.txt")));
    EXPECT_TRUE(fileExists(dir.file("empty.txt")));
    EXPECT_EQ(readFile(dir.file("empty.txt")), "");

    EXPECT_FALSE(writeGeneTable(records, {"chr"}, dir.file("no-such-folder/table.txt")));
}

// Several records: one block each in genome order, even without genes, each
// in the order of a one-record table.
TEST(GeneTable, OneBlockPerRecord) {
    TempDir dir;
    // The last argument is the record's index in the list of ids, so 2 means plasmid. Within that
    // block 7 to 99 precedes 10 to 99 by the smaller left end, although it was given later and
    // lies on the other strand.
    const std::vector<FileGene> records = {makeFileGene(10, 99, true, 0, 1, 0, 2), makeFileGene(50, 500, true, 0, 1, 0, 0),
                                           makeFileGene(7, 99, false, 0, 1, 0, 2), makeFileGene(600, 900, true, 0, 1, 0, 0)};
    ASSERT_TRUE(writeGeneTable(records, {"chr", "empty", "plasmid"}, dir.file("table.txt")));
    EXPECT_EQ(readFile(dir.file("table.txt")), ">chr\n" + lineOf(records[3]) + lineOf(records[1]) + ">empty\n>plasmid\n" +
                                                   lineOf(records[2]) + lineOf(records[0]));
}

// A table long enough to be sorted in pieces on several threads comes out
// as on one thread: with every line's ends its own, and with genes given
// twice, whose tied lines keep the order one thread leaves them in.
TEST(GeneTable, ThreadsSortALongTableAsOneThreadDoes) {
    Lcg random{404};
    std::vector<FileGene> distinct;
    for (int i = 0; i < 90000; ++i) {
        // Right ends rise by 3 from gene to gene, so no two are equal and this first list has no
        // ties. Early genes can get a left end below 1, which the table writes as it stands.
        const int right = 100 + 3 * i, left = right - 3 * (30 + random.below(300));
        distinct.push_back(makeFileGene(left, right, random.below(2) == 0, random.unit(), random.unit(), random.unit(),
                                        random.below(3)));
    }
    // Shuffles away the rising order in which the list was built. The index runs from the last
    // element down to 1, so below is not asked for a number under 0.
    for (std::size_t i = distinct.size(); i-- > 1;) std::swap(distinct[i], distinct[random.below(static_cast<int>(i))]);
    std::vector<FileGene> twice = distinct;
    for (int i = 0; i < 500; ++i) {
        FileGene copy = twice[static_cast<std::size_t>(random.below(static_cast<int>(twice.size())))];
        // A copy has the same ends as its source but another probability, so the tied lines differ
        // in text and a change in their order shows up in the comparison.
        copy.posteriors.pTrue = random.unit();
        twice.push_back(copy);
    }
    const std::vector<std::string> ids = {"chr", "plasmid", "phage"};
    for (const std::vector<FileGene>* genes : {&distinct, &twice}) {
        std::string one, four;
        TextSink toOne{&one, nullptr}, toFour{&four, nullptr};
        writeGeneTable(*genes, ids, toOne, makeWorkers(1));
        writeGeneTable(*genes, ids, toFour, makeWorkers(4));
        EXPECT_EQ(one.size(), four.size());
        // The texts are compared inside EXPECT_TRUE so that a failure prints the short note and
        // not both tables, which at 83 characters a line run to several megabytes each.
        EXPECT_TRUE(one == four) << (genes == &twice ? "with genes given twice" : "every gene once");
    }
}

namespace {

// A model of order 0 with windows of the codon alone: 4 rows, 3 columns.
TisModel smallModel() {
    TisModel model;
    model.order = 0;
    model.upstreamFalse = makeMatrix(4, 3, 0.25);
    model.trueTis = makeMatrix(4, 3, 0.25);
    model.downstreamFalse = makeMatrix(4, 3, 0.25);
    // Changes the first codon position of the true table to 0.5, 0.125, 0.125 and the untouched
    // 0.25, which still add up to 1. The other positions stay uniform.
    entry(model.trueTis, 0, 0) = 0.5;
    entry(model.trueTis, 1, 0) = 0.125;
    entry(model.trueTis, 2, 0) = 0.125;
    // The tables are filled with probabilities and turned into logarithms here, before
    // prepareScoring. A test that replaces a table afterwards fills in logarithms itself and calls
    // prepareScoring again.
    for (ProbabilityMatrix* t : {&model.upstreamFalse, &model.trueTis, &model.downstreamFalse}) logTransform(*t);
    prepareScoring(model);
    // The priors are weights that add up to 4. The report and the scores show them divided by that
    // sum: 2.5 / 4 = 0.625, 1 / 4 = 0.25 and 0.5 / 4 = 0.125.
    model.priorTrue = 1.0;
    model.priorUpstreamFalse = 2.5;
    model.priorDownstreamFalse = 0.5;
    model.candidateCountDistribution = {0.5, 0.25, 0.125};
    model.maxCandidates = 3;
    return model;
}

}  // namespace

TEST(ParameterReport, BlockLayout) {
    TempDir dir;
    const TisModel model = smallModel();
    ASSERT_TRUE(writeParameterReport(model, 0, dir.file("paramters.txt")));
    const std::string block = pad("4", 15) + pad("3", 15) + "\n";
    // The report writes a table turned on its side: the heading gives 4 rows and 3 columns, but
    // each line holds the four base values of one window position. That is why the changed first
    // column appears as one line.
    const std::string uniform = "0.25 0.25 0.25 0.25 \n";
    const std::string expected = "0-TH MARKOV MODEL FOR\n"
                                 "UPSTREAM FALSE TIS\n" +
                                 block + uniform + uniform + uniform +
                                 "TRUE TIS\n" + block + "0.5 0.125 0.125 0.25 \n" + uniform + uniform +
                                 "DOWNSTREAM FALSE TIS\n" + block + uniform + uniform + uniform +
                                 "PROBABILITIES FOR A TOTAL OF I CANDIDATES UPSTREAM TO TRUE:\n"
                                 "0 0.5\n1 0.25\n2 0.125\n"
                                 "THE FOLLOWING PARAMTERS ARE CALCUALTED BASED ON THE ABOVE FIGURES.\n"
                                 "MAXIMAL NUMBER OF CANDIDATES CONSIDERED: \n"
                                 "3\n"
                                 "PRIOR PROBABILITIES FOR UPSTREAM FALSE, TRUE, AND DOWNSTREAM FALSE TISS:\n"
                                 "0.625 0.25 0.125\n";
    EXPECT_EQ(readFile(dir.file("paramters.txt")), expected);
    // Written twice, the same report: writing reads the log tables without
    // turning them into probabilities in place.
    ASSERT_TRUE(writeParameterReport(model, 0, dir.file("again.txt")));
    EXPECT_EQ(readFile(dir.file("again.txt")), expected);
}

// A default model has empty tables, so each block is just its 0 by 0 heading, no candidate counts
// are listed, and the priors 0, 1, 0 give all the weight to the true class.
TEST(ParameterReport, UntrainedModel) {
    TempDir dir;
    TisModel model;
    model.order = -1;
    ASSERT_TRUE(writeParameterReport(model, -1, dir.file("paramters.txt")));
    const std::string block = pad("0", 15) + pad("0", 15) + "\n";
    EXPECT_EQ(readFile(dir.file("paramters.txt")),
              "-1-TH MARKOV MODEL FOR\n"
              "UPSTREAM FALSE TIS\n" +
                  block + "TRUE TIS\n" + block + "DOWNSTREAM FALSE TIS\n" + block +
                  "PROBABILITIES FOR A TOTAL OF I CANDIDATES UPSTREAM TO TRUE:\n"
                  "THE FOLLOWING PARAMTERS ARE CALCUALTED BASED ON THE ABOVE FIGURES.\n"
                  "MAXIMAL NUMBER OF CANDIDATES CONSIDERED: \n"
                  "0\n"
                  "PRIOR PROBABILITIES FOR UPSTREAM FALSE, TRUE, AND DOWNSTREAM FALSE TISS:\n"
                  "0 1 0\n");
    EXPECT_FALSE(writeParameterReport(model, -1, dir.file("missing/paramters.txt")));
}

namespace {


// G = 1000 bases of C, stop codon at 99, in-frame stop at 3, start codons
// at 9, 30 and 60 (in frame with 99) and a candidate-free codon at 69.
std::string thousandBases() {
    // A strand holds base codes rather than letters, with '1' for C, so the codons pass through
    // encodeBase before they are written over the background.
    std::string s(1000, '1');
    for (const auto& [at, codon] : std::vector<std::pair<int, std::string>>{
             {3, "TAA"}, {9, "ATG"}, {30, "GTG"}, {60, "TTG"}, {69, "ATG"}, {99, "TGA"}})
        for (std::size_t t = 0; t < 3; ++t) s[static_cast<std::size_t>(at) + t] = encodeBase(codon[t]);
    return s;
}

// Builds a genome of one record. Its length comes from the forward strand, so both strands must be
// equally long. The reverse strand is read as given and need not be the complement, which lets a
// test use one text for both.
Genome genomeOf(const std::string& forward, const std::string& reverse) {
    Genome genome;
    genome.records.resize(1);
    genome.records[0].forwardStrand = forward;
    genome.records[0].reverseStrand = reverse;
    genome.records[0].length = static_cast<int>(forward.size());
    genome.length = genome.records[0].length;
    return genome;
}

// Start and stop are zero-based positions of a codon's first base, counted along the gene's own
// strand.
GeneRecord strandGene(int start, int stop, bool forward) {
    GeneRecord gene;
    gene.start = start;
    gene.stop = stop;
    gene.forward = forward;
    gene.previousStart = 77;
    return gene;
}

}  // namespace

TEST(Scoring, CandidateCoordinatesOnBothStrandsAndNoLimit) {
    TisModel model = smallModel();
    model.maxCandidates = 1;  // output mode ignores it
    const std::string s = thousandBases();
    const Genome genome = genomeOf(s, s);
    const std::vector<GeneRecord> genes = {strandGene(60, 99, true), strandGene(30, 99, false)};
    const std::vector<FileGene> candidates = scoreAll(model, genome, genes, search(0, 0, 0));
    // Strand positions become one-based forward coordinates. Forward, start 9 and stop 99 give 9 +
    // 1 = 10 and 99 + 3 = 102. In reverse they give right 1000 - 9 = 991 and left 1000 - 99 - 2 =
    // 899, so there the left end is the shared one.
    const std::vector<std::pair<int, int>> ends = {{10, 102}, {31, 102}, {61, 102}, {899, 991}, {899, 970}, {899, 940}};
    ASSERT_EQ(candidates.size(), ends.size());
    for (std::size_t n = 0; n < ends.size(); ++n) {
        EXPECT_EQ(std::make_pair(candidates[n].left, candidates[n].right), ends[n]) << n;
        EXPECT_EQ(candidates[n].forward, n < 3 ? 1 : 0);
        EXPECT_EQ(candidates[n].record, 0);
        Posteriors p;
        // Turns the ends back into a strand start, 10 - 1 = 9 forward and 1000 - 991 = 9 in
        // reverse, and scores it directly. The results are compared exactly, without a tolerance.
        ASSERT_TRUE(classPosteriors(model, 0, s, n < 3 ? candidates[n].left - 1 : 1000 - candidates[n].right, p));
        EXPECT_EQ(candidates[n].posteriors.pTrue, p.pTrue);
        EXPECT_EQ(candidates[n].posteriors.pUpstreamFalse, p.pUpstreamFalse);
        EXPECT_EQ(candidates[n].posteriors.pDownstreamFalse, p.pDownstreamFalse);
    }
    EXPECT_EQ(lineOf(candidates[0]).substr(0, 37), "        10       102 +" + pad("30", 15));
    EXPECT_EQ(lineOf(candidates[3]).substr(0, 37), "       899       991 -" + pad("30", 15));
    EXPECT_EQ(genes[0].start, 60) << "the caller's list is untouched";
}

TEST(Scoring, NonBaseWindowsAndGenomeEnd) {
    TisModel model = smallModel();
    model.order = 1;  // the window reads one base past the codon
    model.upstreamFalse = makeMatrix(16, 3, std::log(1.0 / 16));
    model.trueTis = model.upstreamFalse;
    model.downstreamFalse = model.upstreamFalse;
    prepareScoring(model);
    std::string s = thousandBases();
    // With order 1 the three columns read four bases, 30 to 33 for this candidate. A code that is
    // no base inside that span removes the candidate, so two of three remain.
    s[33] = '$';  // the context base after GTG at 30
    s[68] = '$';  // just before TTG at 60 .. 62: outside every window
    const Genome genome = genomeOf(s, s);
    const std::vector<GeneRecord> genes = {strandGene(0, 99, true)};
    // The arguments of search are the upstream length, the downstream length and the order, and
    // must match the model's tables: three codon columns plus the window, 16 rows at order 1.
    const std::vector<FileGene> candidates = scoreAll(model, genome, genes, search(0, 0, 1));
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].left, 10);
    EXPECT_EQ(candidates[1].left, 61);
    // Equal tables: the normalised priors.
    EXPECT_NEAR(candidates[0].posteriors.pUpstreamFalse, 0.625, 1e-15);

    // Output mode: stop + MAXORDER + DOWNSTREAM + 1 must not pass G.
    model.upstreamFalse = makeMatrix(16, 6, std::log(1.0 / 16));
    model.trueTis = model.upstreamFalse;
    model.downstreamFalse = model.upstreamFalse;
    prepareScoring(model);
    // Starts from a fresh strand without the '$' marks, so all three start codons can count again
    // and the strand's length alone decides.
    const std::string shortStrand = thousandBases().substr(0, 103);
    const Genome shortGenome = genomeOf(shortStrand, shortStrand);
    EXPECT_EQ(scoreAll(model, shortGenome, genes, search(0, 3, 1)).size(), 0u);  // 99 + 1 + 3 + 1 > 103
    // One downstream base less makes the sum 99 + 1 + 2 + 1 = 103, equal to the strand length and
    // so still allowed. The tables shrink to 3 + 2 = 5 columns with it.
    model.upstreamFalse = makeMatrix(16, 5, std::log(1.0 / 16));
    model.trueTis = model.upstreamFalse;
    model.downstreamFalse = model.upstreamFalse;
    prepareScoring(model);
    EXPECT_EQ(scoreAll(model, shortGenome, genes, search(0, 2, 1)).size(), 3u);  // = 103
}

TEST(Scoring, UntrainedModelGivesTheNormalisedPriors) {
    TisModel model;
    model.order = -1;
    std::string s = thousandBases();
    s[31] = '$';  // inside the GTG at 30: that codon is no start any more
    s[7] = '$';   // upstream of ATG at 9, inside its window of 3 upstream bases
    const Genome genome = genomeOf(thousandBases(), s);
    const std::vector<GeneRecord> genes = {strandGene(0, 99, true), strandGene(0, 99, false)};
    const std::vector<FileGene> candidates = scoreAll(model, genome, genes, search(3, 0, -1));
    // The clean forward strand gives three candidates. The reverse strand keeps the one at 60: the
    // codon at 30 is broken, and the one at 9 is dropped for the mark in its upstream window, even
    // with no model to score it.
    ASSERT_EQ(candidates.size(), 4u);
    for (const FileGene& c : candidates) {
        EXPECT_EQ(c.posteriors.pUpstreamFalse, 0.0);
        EXPECT_EQ(c.posteriors.pTrue, 1.0);
        EXPECT_EQ(c.posteriors.pDownstreamFalse, 0.0);
    }
    EXPECT_EQ(candidates[3].right, 1000 - 60);
    EXPECT_EQ(lineOf(candidates[0]).substr(37), pad("0", 15) + pad("1", 15) + pad("0", 15) + "\n");
}
