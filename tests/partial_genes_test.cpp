// Genes whose 5' end runs off their contig keep the start they were given:
// marked partial by the annotation (Prodigal's partial=, GFF3 start_range and
// end_range) or found without a start codon at the record's edge.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Gene {
    long left = 0, right = 0;
    char strand = '+';
};

std::vector<Gene> genesOf(const std::string& list) {
    std::vector<Gene> genes;
    std::istringstream in(list);
    Gene gene;
    while (in >> gene.left >> gene.right >> gene.strand) genes.push_back(gene);
    return genes;
}

// The line of the prediction table whose gene has this stop end, or "".
std::string tableLineOf(const std::string& table, const Gene& gene) {
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Gene row;
        fields >> row.left >> row.right >> row.strand;
        if (row.strand == gene.strand && (gene.strand == '+' ? row.right == gene.right : row.left == gene.left))
            return line;
    }
    return {};
}

// The example's genes as GFF3, each partial mark of `marks` on the gene of
// that index (its whole column 9 after the ID).
std::string gff3Of(const std::vector<Gene>& genes, const std::vector<std::pair<std::size_t, std::string>>& marks) {
    std::string text = "##gff-version 3\n";
    for (std::size_t i = 0; i < genes.size(); ++i) {
        std::string extra;
        for (const auto& mark : marks)
            if (mark.first == i) extra = ";" + mark.second;
        text += "synthetic\tmade\tCDS\t" + std::to_string(genes[i].left) + "\t" + std::to_string(genes[i].right) +
                "\t.\t" + genes[i].strand + "\t0\tID=cds" + std::to_string(i) + extra + "\n";
    }
    return text;
}

TEST(PartialGenes, MarkedGenesKeepTheirStartAndComeBackMarked) {
    const std::vector<Gene> genes = genesOf(readFile(std::string(EXAMPLE_DIR) + "/genes.txt"));
    // One mark of each kind, on genes of both strands; partial=01 on "+" and
    // start_range on "-" mark the 3' end, which leaves the start free.
    std::size_t forward = 0, reverse = 0;
    while (genes[forward].strand != '+') ++forward;
    while (genes[reverse].strand != '-') ++reverse;
    std::size_t forward2 = forward + 1, reverse2 = reverse + 1;
    while (genes[forward2].strand != '+') ++forward2;
    while (genes[reverse2].strand != '-') ++reverse2;
    std::size_t forward3 = forward2 + 1, reverse3 = reverse2 + 1;
    while (genes[forward3].strand != '+') ++forward3;
    while (genes[reverse3].strand != '-') ++reverse3;
    const std::vector<std::pair<std::size_t, std::string>> marks = {
        {forward, "partial=10"},  {reverse, "partial=01"},           {forward2, "start_range=.,100"},
        {reverse2, "end_range=9,."}, {forward3, "partial=01"},       {reverse3, "start_range=.,5"},
    };
    TempDir dir;
    writeFile(dir.file("genes.gff3"), gff3Of(genes, marks));
    const RunResult run = runOrnifexIn(dir.path, "-k 1 -o out " + shellQuote(std::string(EXAMPLE_DIR) + "/genome.fna") +
                                                     " genes.gff3");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED: 4\n"), std::string::npos)
        << run.output;
    const std::string table = readFile(dir.file("out/tis_predictions.txt"));
    const std::string gff3 = readFile(dir.file("out/tis_predictions.gff3"));
    const std::string proteins = readFile(dir.file("out/proteins.faa"));
    const std::string candidates = readFile(dir.file("out/all_candidates.txt"));
    for (std::size_t i : {forward, reverse, forward2, reverse2}) {
        const Gene& gene = genes[i];
        std::ostringstream expected;
        // As annotated, with no posterior: they were not scored.
        const std::string line = tableLineOf(table, gene);
        std::istringstream fields(line);
        Gene row;
        double up = -1, truth = -1, down = -1;
        long length = 0;
        fields >> row.left >> row.right >> row.strand >> length >> up >> truth >> down;
        EXPECT_EQ(row.left, gene.left) << line;
        EXPECT_EQ(row.right, gene.right) << line;
        EXPECT_EQ(up + truth + down, 0.0) << line;
        const std::string id = "ID=cds" + std::to_string(i) + ";";
        const std::size_t feature = gff3.find(id);
        ASSERT_NE(feature, std::string::npos) << id;
        const std::string featureLine = gff3.substr(feature, gff3.find('\n', feature) - feature);
        EXPECT_NE(featureLine.find("start_moved=false;partial_start=true"), std::string::npos) << featureLine;
        // Given back all the same, marked as Prodigal marks a cut end.
        const std::size_t header = proteins.find(">cds" + std::to_string(i) + " ");
        ASSERT_NE(header, std::string::npos) << i;
        const std::string headerLine = proteins.substr(header, proteins.find('\n', header) - header);
        EXPECT_NE(headerLine.find(gene.strand == '+' ? " partial=10" : " partial=01"), std::string::npos) << headerLine;
        EXPECT_EQ(tableLineOf(candidates, gene), "") << i;
    }
    // The 3' marks leave the gene to the training like any other.
    for (std::size_t i : {forward3, reverse3}) {
        EXPECT_NE(proteins.find(">cds" + std::to_string(i) + " "), std::string::npos) << i;
        EXPECT_NE(tableLineOf(candidates, genes[i]), "") << i;
    }
}

// A gene list has no marks: a gene whose start lies in the first codon of its
// strand and is no start codon runs off the record, as on a contig's edge.
TEST(PartialGenes, GenesWithoutStartCodonAtTheRecordEdgesKeepTheirStart) {
    std::string body;
    for (int i = 0; i < 40; ++i) body += "GCT";
    // A forward gene 2..127 that begins with CCC, and a reverse one 178..303
    // whose start end (the record's last codon but one base) reads GGG.
    const std::string edge = "A" + std::string("CCC") + body + "TAA" + std::string(50, 'C') + "TTA" + body + "CCCA";
    TempDir dir;
    writeFile(dir.file("genome.fna"), readFile(std::string(EXAMPLE_DIR) + "/genome.fna") + ">edge\n" + edge + "\n");
    writeFile(dir.file("genes.txt"), readFile(std::string(EXAMPLE_DIR) + "/genes.txt") + ">edge\n2 127 +\n178 303 -\n");
    const RunResult run = runOrnifexIn(dir.path, "-k 0 -o out genome.fna genes.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED: 2\n"), std::string::npos)
        << run.output;
    const std::string table = readFile(dir.file("out/tis_predictions.txt"));
    const std::size_t block = table.find(">edge\n");
    ASSERT_NE(block, std::string::npos) << table.substr(table.size() - 300);
    const std::string edgeLines = table.substr(block);
    EXPECT_NE(edgeLines.find("         2       127 +"), std::string::npos) << edgeLines;
    EXPECT_NE(edgeLines.find("       178       303 -"), std::string::npos) << edgeLines;
}

}  // namespace
