// INPUT=GFF3 and tis_predictions.gff3 through the real executable: GFF3 from
// Prodigal on real genomes, a planted genome with genes that have no start
// codon, and the validator of genometools on what the run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gff3_support.h"
#include "input/gff3_annotation.h"
#include "test_support.h"

using namespace quillet;

namespace {

// The executable runs in the temporary directory, so a bare name such as "genome.fna" refers to a
// file there. Two runs that are to be compared need two directories, because their result files
// have the same names.
RunResult runWith(const TempDir& dir, const std::string& input, const std::string& genome,
                  const std::string& annotation) {
    writeFile(dir.file("settings"), usualSettingsFile(input));
    return runOrnifexIn(dir.path, shellQuote(genome) + " " + shellQuote(annotation));
}

// The number after "LABEL: " on the console, or -1 when the line is missing.
long consoleNumber(const std::string& output, const std::string& label) {
    // The newline ties the label to the start of a line, so callers must pass the label's
    // indentation as well: "  NUMBER OF GENE" with its two blanks.
    const std::string key = "\n" + label + ": ";
    const std::size_t at = output.find(key);
    if (at == std::string::npos) return -1;
    return std::stol(output.substr(at + key.size()));
}

// Blank lines are dropped, so an index into the result counts only lines with text, and callers
// may read line[0] without a check.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// An empty field between two separators is kept but one at the end is not: "a;;b" gives three
// fields, "a;b;" gives two. A closing semicolon in the attribute column thus adds no empty pair.
std::vector<std::string> splitOn(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    return fields;
}

// "left right strand" lines, whatever the blanks between the fields.
std::string normalisedGeneList(const std::string& text) {
    std::string out;
    for (const std::string& line : linesOf(text)) {
        std::istringstream in(line);
        // Extraction skips runs of blanks and leaves what follows the third field unread, so a
        // line with further columns shrinks to its gene: "190   255  +  0.5" becomes "190 255 +".
        std::string left, right, strand;
        in >> left >> right >> strand;
        out += left + " " + right + " " + strand + "\n";
    }
    return out;
}

struct Feature {
    long left = 0;
    long right = 0;
    char strand = '+';
    std::map<std::string, std::string> attributes;
};

std::vector<Feature> featuresOf(const std::string& gff3) {
    std::vector<Feature> features;
    for (const std::string& line : linesOf(gff3)) {
        if (line[0] == '#') continue;
        const std::vector<std::string> columns = splitOn(line, '\t');
        if (columns.size() != 9) {
            ADD_FAILURE() << "not 9 columns: " << line;
            continue;
        }
        Feature feature;
        feature.left = std::stol(columns[3]);
        feature.right = std::stol(columns[4]);
        feature.strand = columns[6][0];
        for (const std::string& pair : splitOn(columns[8], ';')) {
            // Without an '=' the position is npos, so the whole text becomes the tag and, as npos
            // + 1 wraps to 0, the value too. A tag that occurs twice keeps its last value.
            const std::size_t equals = pair.find('=');
            feature.attributes[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
        features.push_back(feature);
    }
    return features;
}

struct TableLine {
    long left = 0;
    long right = 0;
    char strand = '+';
};

// Entries keep the order of the table, because an entry's index plus one is the number in the ID
// "gene_N".
std::vector<TableLine> predictionsOf(const std::string& table) {
    std::vector<TableLine> lines;
    for (const std::string& line : linesOf(table)) {
        std::istringstream in(line);
        TableLine entry;
        std::string strand;
        in >> entry.left >> entry.right >> strand;
        entry.strand = strand[0];
        lines.push_back(entry);
    }
    return lines;
}

// A gene 10..309 starts at 10 and stops at 309 on the forward strand, and the other way round on
// the reverse strand. Any strand mark but '+' counts as reverse.
long startEndOf(long left, long right, char strand) { return strand == '+' ? left : right; }
long stopEndOf(long left, long right, char strand) { return strand == '+' ? right : left; }

// What every run's GFF3 must agree with: one CDS per line of the prediction
// table that has a start codon, features by start ascending, each named by
// the annotation's own ID (`ownIds`, keyed by strand and stop end) or else by
// its table line; the annotated start of the gene with the same stop; the
// moved flag; and a summary that adds up to the genes of the run.
using GeneKey = std::pair<char, long>;
// The checks rely on a run changing a gene's start but not its stop, so strand and stop end
// together identify a gene in the annotation, the table and the GFF3. A forward gene annotated
// 10..99 and predicted 4..99 has the key {'+', 99} in all three.
void checkGff3AgainstRun(const TempDir& dir, const RunResult& run, const std::string& geneList, long genomeLength,
                         const std::map<GeneKey, std::string>& ownIds = {}) {
    const std::vector<TableLine> table = predictionsOf(readFile(dir.file("tis_predictions.txt")));
    const std::vector<Feature> features = featuresOf(readFile(dir.file("tis_predictions.gff3")));
    std::map<GeneKey, long> annotatedStart;
    for (const std::string& line : linesOf(geneList)) {
        std::istringstream in(line);
        long left = 0, right = 0;
        std::string strand;
        in >> left >> right >> strand;
        const char mark = strand == "+" ? '+' : '-';
        annotatedStart[{mark, stopEndOf(left, right, mark)}] = startEndOf(left, right, mark);
    }
    // The map points into `features`, which must not grow or be reordered from here on.
    std::map<GeneKey, const Feature*> featureOf;
    for (std::size_t f = 0; f < features.size(); ++f) {
        featureOf[{features[f].strand, stopEndOf(features[f].left, features[f].right, features[f].strand)}] =
            &features[f];
        if (f > 0) {
            EXPECT_LE(features[f - 1].left, features[f].left) << "features out of order at " << f;
        }
    }

    long leftOut = 0, unmoved = 0;
    std::size_t found = 0;
    for (std::size_t line = 0; line < table.size(); ++line) {
        const TableLine& gene = table[line];
        // Coordinates outside the genome mark a gene without a start codon: left below 1 on the
        // forward strand, or right above the length on the reverse strand, such as 174015 in a
        // genome of 174014 bases.
        if (gene.left < 1 || gene.right > genomeLength) {
            ++leftOut;
            continue;
        }
        const GeneKey key{gene.strand, stopEndOf(gene.left, gene.right, gene.strand)};
        const auto at = featureOf.find(key);
        ASSERT_NE(at, featureOf.end()) << "no CDS for line " << line + 1;
        ++found;
        const Feature& feature = *at->second;
        const auto own = ownIds.find(key);
        EXPECT_EQ(feature.attributes.at("ID"), own != ownIds.end() ? own->second : "gene_" + std::to_string(line + 1));
        EXPECT_EQ(feature.left, gene.left);
        EXPECT_EQ(feature.right, gene.right);
        const auto annotated = annotatedStart.find(key);
        ASSERT_NE(annotated, annotatedStart.end()) << "line " << line + 1;
        EXPECT_EQ(feature.attributes.at("annotated_start"), std::to_string(annotated->second));
        const bool moved = annotated->second != startEndOf(gene.left, gene.right, gene.strand);
        EXPECT_EQ(feature.attributes.at("start_moved"), moved ? "true" : "false") << "line " << line + 1;
        // Partial genes have a console line of their own, so they must not count among the starts
        // kept, although their start has not moved.
        if (!moved && feature.attributes.count("partial_start") == 0) ++unmoved;
    }
    // Each table line inside the genome found its CDS above; equal totals mean that the GFF3 holds
    // no further ones.
    EXPECT_EQ(found, features.size());

    const long genes = consoleNumber(run.output, "  NUMBER OF GENE");
    EXPECT_EQ(static_cast<long>(table.size()), genes);
    // The line for partial genes may be absent. consoleNumber then gives -1, which has to become 0
    // or the sum at the end would be one short.
    const long partial = std::max(0L, consoleNumber(run.output, "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED"));
    EXPECT_EQ(consoleNumber(run.output, "    GENES LEFT OUT OF IT (NO START CODON)"), leftOut);
    const long kept = consoleNumber(run.output, "  STARTS KEPT AS ANNOTATED");
    const long upstream = consoleNumber(run.output, "  STARTS MOVED UPSTREAM");
    const long downstream = consoleNumber(run.output, "  STARTS MOVED DOWNSTREAM");
    const long noStart = consoleNumber(run.output, "  GENES WITHOUT A START CODON");
    EXPECT_EQ(kept, unmoved);
    EXPECT_EQ(noStart, leftOut);
    // The upstream and downstream counts are tested only through this sum, in which a gene must
    // fall into exactly one of the five groups.
    EXPECT_EQ(kept + upstream + downstream + noStart + partial, genes) << run.output;
}

// The output report keeps its lines and gains the GFF3 file and the summary
// between the parameter file and the closing banner.
void checkOutputReport(const std::string& output) {
    const char* const inOrder[] = {
        "\nOUTPUTS...\n",
        "\n  BAYESIAN SCORES FOR ALL CANDIDATES: all_candidates.txt\n",
        "\n  TIS PREDICTION FOR EACH GENE: tis_predictions.txt\n",
        "\n  PARAMTERS LERANED: paramters.txt\n",
        "\n  GFF3 ANNOTATION: tis_predictions.gff3\n",
        "\n    GENES LEFT OUT OF IT (NO START CODON): ",
        "\n  STARTS KEPT AS ANNOTATED: ",
        "\n  STARTS MOVED UPSTREAM: ",
        "\n  STARTS MOVED DOWNSTREAM: ",
        "\n  GENES WITHOUT A START CODON: ",
        "\n----------------------------------------------------------------\n----------------",
    };
    std::size_t at = 0;
    for (const char* line : inOrder) {
        const std::size_t found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << output;
        // The search resumes one character after the start of the match, not at its end, because
        // the newline that closes one entry may also open the next.
        at = found + 1;
    }
}

// Needs `gt` on the path, which callers check first. The file name is relative, so the validator
// has to run in the directory of the run.
void expectValidGff3(const TempDir& dir) {
    const RunResult check = runIn(dir.path, "gt gff3validator tis_predictions.gff3");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("input is valid GFF3"), std::string::npos) << check.output;
}

// A genome of planted genes on both strands, each with an in-frame stop a
// few codons before its ATG, and two genes (one per strand) whose codon
// before the stop codon is a stop too, so that no start codon can be found.
struct PlantedGenome {
    std::string fasta;
    std::string geneList;  // the KALIX form
    std::string gff3;      // the same genes after a decoy sequence
    long length = 0;
};

char complementOf(char base) {
    switch (base) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        default: return 'A';
    }
}

// The seed is fixed and std::mt19937 gives the same numbers on every platform, so each call plants
// the same genome. One draw more or less shifts everything planted after it.
PlantedGenome plantGenome() {
    std::mt19937 random(6);
    auto base = [&random] { return "ACGT"[random() % 4]; };
    auto senseCodon = [&base] {
        for (;;) {
            // Braces fix the order of the three draws from left to right; the arguments of an
            // ordinary call could be evaluated in another order.
            const std::string codon{base(), base(), base()};
            if (codon != "TAA" && codon != "TAG" && codon != "TGA") return codon;
        }
    };
    std::string genome, kalix, cds;
    const int geneCount = 42;
    for (int i = 0; i < geneCount; ++i) {
        for (int n = 60 + static_cast<int>(random() % 90); n > 0; --n) genome += base();
        // Even numbers are forward genes and odd ones reverse, so 10 and 25 give one on each
        // strand.
        const bool noStart = i == 10 || i == 25;
        // The body is written in reading direction for both strands: TAA, six sense codons, ATG,
        // 200 to 349 sense codons and the stop. The ATG therefore begins at offset 3 + 18 = 21.
        std::string body = "TAA";
        for (int n = 0; n < 6; ++n) body += senseCodon();
        const std::size_t atg = body.size();
        body += "ATG";
        for (int n = 200 + static_cast<int>(random() % 150); n > 0; --n) body += senseCodon();
        body += noStart ? "TAGTAA" : "TAA";
        // The offset counts the bases before the body, hence the + 1 for 1-based coordinates. With
        // offset 100 and a body of 627 bases, a forward gene is 122..727 and a reverse one
        // 101..706; both span 606 bases, as the 21 before the ATG are not part of the gene.
        const long offset = static_cast<long>(genome.size());
        const long size = static_cast<long>(body.size());
        long left = 0, right = 0;
        const bool forward = i % 2 == 0;
        if (forward) {
            genome += body;
            left = offset + static_cast<long>(atg) + 1;
            right = offset + size;
        } else {
            // Complementing from the last base to the first puts the stop codon at the left end
            // and the ATG towards the right, with its upstream bases beyond it.
            for (auto b = body.rbegin(); b != body.rend(); ++b) genome += complementOf(*b);
            left = offset + 1;
            right = offset + size - static_cast<long>(atg);
        }
        const std::string strand = forward ? "+" : "-";
        kalix += std::to_string(left) + " " + std::to_string(right) + " " + strand + "\n";
        // The IDs follow the order of planting, as the gene list does, so the n-th line of the
        // list, counted from 0, belongs to cds_n. The comma in the product is written %2C because
        // a bare comma separates values in GFF3.
        cds += "handmade_1\tplanted\tCDS\t" + std::to_string(left) + "\t" + std::to_string(right) + "\t.\t" + strand +
               "\t0\tID=cds_" + std::to_string(i) + ";product=planted protein%2C number " + std::to_string(i) + "\n";
    }
    // The last gene is a reverse one, whose upstream side is on the right; this tail gives it
    // bases there beyond its own body.
    for (int n = 200; n > 0; --n) genome += base();

    PlantedGenome planted;
    planted.length = static_cast<long>(genome.size());
    planted.fasta = ">handmade_1 planted genes, two without a start codon\n";
    for (std::size_t at = 0; at < genome.size(); at += 70) planted.fasta += genome.substr(at, 70) + "\n";
    planted.geneList = kalix;
    // The decoy's genes fit the planted genome too: read by mistake, they
    // would change the gene count.
    planted.gff3 = "##gff-version 3\n##sequence-region decoy 1 " + std::to_string(planted.length) +
                   "\ndecoy\tplanted\tCDS\t301\t600\t.\t+\t0\tID=decoy_1\n"
                   "decoy\tplanted\tCDS\t1001\t1300\t.\t-\t0\tID=decoy_2\n"
                   "##sequence-region handmade_1 1 " + std::to_string(planted.length) + "\n" + cds;
    return planted;
}

}  // namespace

TEST(Gff3EndToEnd, ProdigalGffGivesTheSameRunAsItsGeneList) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "shared data not present";
    SKIP_UNLESS_TOOL(haveCommand("prodigal"), "prodigal");
    const std::string genome = data + "/cdip/genome.fna";
    const std::string genes = data + "/cdip/prodigal.genes";

    TempDir fromGff, fromList;
    const RunResult prodigal =
        runIn(fromGff.path, "prodigal -q -f gff -i " + shellQuote(genome) + " -o prodigal.gff");
    ASSERT_EQ(prodigal.status, 0) << prodigal.output;
    const std::string gff = readFile(fromGff.file("prodigal.gff"));
    EXPECT_EQ(gff3GenesOf(gff, "NZ_LN831026.1"), normalisedGeneList(readFile(genes)));

    // Prodigal marks the genes that run off the sequence's ends partial: they
    // stay as annotated, and the rest is the run of the gene list without them.
    std::string wholeGenes, partialLines;
    std::map<GeneKey, std::string> ownIds;
    for (const std::string& line : linesOf(gff)) {
        const std::vector<std::string> columns = splitOn(line, '\t');
        if (line[0] == '#' || columns.size() != 9 || columns[2] != "CDS") continue;
        const long left = std::stol(columns[3]), right = std::stol(columns[4]);
        const char strand = columns[6][0];
        // Relies on the ID being the first attribute: "ID=1_1;partial=10" gives "1_1", the three
        // characters from position 3 up to the semicolon at 6.
        const std::string id = columns[8].substr(3, columns[8].find(';') - 3);
        ownIds[{strand, stopEndOf(left, right, strand)}] = id;
        const std::size_t partial = columns[8].find("partial=");
        // The value has two digits, the first for the left edge and the second for the right; 1
        // means that the gene is cut there. Only the digit at the 5' end counts, so partial=10
        // makes a forward gene partial but leaves a reverse one, which is cut at its stop end,
        // among the whole genes.
        const char mark = columns[8][partial + 8 + (strand == '+' ? 0 : 1)];
        (mark == '1' ? partialLines : wholeGenes) += columns[3] + " " + columns[4] + " " + columns[6] + "\n";
    }
    EXPECT_FALSE(partialLines.empty());
    writeFile(fromList.file("whole.genes"), wholeGenes);
    const RunResult gffRun = runWith(fromGff, "GFF3", genome, fromGff.file("prodigal.gff"));
    const RunResult listRun = runWith(fromList, "KALIX", genome, fromList.file("whole.genes"));
    ASSERT_EQ(gffRun.status, listRun.status) << gffRun.output;
    ASSERT_TRUE(fileExists(fromGff.file("tis_predictions.txt"))) << gffRun.output;
    // Rules out that the two counts below agree merely because both lines are missing and read as
    // -1.
    EXPECT_GT(consoleNumber(gffRun.output, "  NUMBER OF GENE"), 2000);
    EXPECT_EQ(consoleNumber(gffRun.output, "  NUMBER OF GENE"),
              consoleNumber(listRun.output, "  NUMBER OF GENE") +
                  consoleNumber(gffRun.output, "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED"));
    EXPECT_EQ(consoleNumber(gffRun.output, "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED"),
              static_cast<long>(linesOf(partialLines).size()));
    std::string withoutPartial;
    std::set<std::string> partialSet;
    for (const std::string& line : linesOf(partialLines)) partialSet.insert(normalisedGeneList(line));
    for (const std::string& line : linesOf(readFile(fromGff.file("tis_predictions.txt")))) {
        if (partialSet.count(normalisedGeneList(line)) == 0) {
            withoutPartial += line + "\n";
            continue;
        }
        // A partial gene carries three zeros in its line. The blanks belong to the search text, so
        // another column width fails here too.
        EXPECT_NE(line.find(" 0              0              0"), std::string::npos) << line;
    }
    EXPECT_TRUE(withoutPartial == readFile(fromList.file("tis_predictions.txt")));
    EXPECT_TRUE(readFile(fromGff.file("all_candidates.txt")) == readFile(fromList.file("all_candidates.txt")));
    checkGff3AgainstRun(fromGff, gffRun, normalisedGeneList(readFile(genes)), 2463666, ownIds);
}

TEST(Gff3EndToEnd, SmallGenomeGff3LinesUpWithThePredictions) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "shared data not present";
    TempDir dir;
    const RunResult run = runWith(dir, "KALIX", data + "/small/genome.fna", data + "/small/prodigal.genes");
    checkOutputReport(run.output);
    const std::string gff3 = readFile(dir.file("tis_predictions.gff3"));
    EXPECT_EQ(gff3.rfind("##gff-version 3\n##sequence-region ", 0), 0u) << gff3.substr(0, 200);
    // This gene list carries no IDs, so every CDS must be named after its table line.
    checkGff3AgainstRun(dir, run, readFile(data + "/small/prodigal.genes"), 174014);
    // The tool is asked for last, so that the checks above run without the validator too.
    SKIP_UNLESS_TOOL(haveCommand("gt"), "genometools (gt)");
    expectValidGff3(dir);
}

TEST(Gff3EndToEnd, PlantedGenomeWithGenesWithoutStartCodon) {
    const PlantedGenome planted = plantGenome();
    TempDir gffDir, listDir;
    writeFile(gffDir.file("genome.fna"), planted.fasta);
    writeFile(gffDir.file("genes.gff3"), planted.gff3);
    writeFile(listDir.file("genome.fna"), planted.fasta);
    writeFile(listDir.file("genes.txt"), planted.geneList);

    const RunResult gffRun = runWith(gffDir, "GFF3", "genome.fna", "genes.gff3");
    const RunResult listRun = runWith(listDir, "KALIX", "genome.fna", "genes.txt");
    checkOutputReport(gffRun.output);
    EXPECT_EQ(consoleNumber(gffRun.output, "  NUMBER OF GENE"), 42) << gffRun.output;
    EXPECT_EQ(consoleNumber(gffRun.output, "  GENES WITHOUT A START CODON"), 2) << gffRun.output;
    EXPECT_TRUE(readFile(gffDir.file("tis_predictions.txt")) == readFile(listDir.file("tis_predictions.txt")));
    std::map<GeneKey, std::string> plantedIds;
    // Counts along the gene list, whose order is that of the IDs in the planted GFF3.
    std::size_t number = 0;
    for (const std::string& line : linesOf(planted.geneList)) {
        std::istringstream in(line);
        long left = 0, right = 0;
        std::string strand;
        in >> left >> right >> strand;
        plantedIds[{strand[0], stopEndOf(left, right, strand[0])}] = "cds_" + std::to_string(number++);
    }
    checkGff3AgainstRun(gffDir, gffRun, planted.geneList, planted.length, plantedIds);

    // The run's own GFF3 reads back as the genes that have a start codon, by
    // their start.
    const std::string written = readFile(gffDir.file("tis_predictions.gff3"));
    EXPECT_EQ(written.find("\ndecoy\t"), std::string::npos);
    std::vector<TableLine> withStart;
    for (const TableLine& gene : predictionsOf(readFile(gffDir.file("tis_predictions.txt"))))
        if (gene.left >= 1 && gene.right <= planted.length) withStart.push_back(gene);
    // The GFF3 is ordered by left end, an order the table need not have, so the genes are sorted
    // before the texts are compared.
    std::sort(withStart.begin(), withStart.end(),
              [](const TableLine& a, const TableLine& b) { return a.left < b.left; });
    std::string expected;
    for (const TableLine& gene : withStart)
        expected += std::to_string(gene.left) + " " + std::to_string(gene.right) + " " + gene.strand + "\n";
    EXPECT_EQ(gff3GenesOf(written, "handmade_1"), expected);

    SKIP_UNLESS_TOOL(haveCommand("gt"), "genometools (gt)");
    expectValidGff3(gffDir);
}
