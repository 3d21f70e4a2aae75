// Whole assemblies, end to end: genomes of several records (a draft cut from
// a real genome, plasmids, tiny and empty records), compressed inputs and a
// GFF3 file that carries its own sequence, each run by the real executable
// in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const resultFiles[] = {"tis_predictions.txt", "all_candidates.txt", "paramters.txt",
                                   "tis_predictions.gff3", "tis_model.svg"};

// A gene line of a result table or an annotation, with its record.
struct Gene {
    std::string record;  // empty in a table of one record
    long long left = 0, right = 0;
    bool forward = true;
};

// The stop codon's end identifies a gene: its start may move, its stop never.
long long stopEnd(const Gene& gene) { return gene.forward ? gene.right : gene.left; }
long long startEnd(const Gene& gene) { return gene.forward ? gene.left : gene.right; }

// Prediction or candidate table: ">ID" opens a record's block.
std::vector<Gene> readTable(const std::string& text) {
    std::vector<Gene> genes;
    std::istringstream in(text);
    std::string record;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '>') {
            record = line.substr(1);
            continue;
        }
        std::istringstream fields(line);
        Gene gene;
        std::string strand;
        if (fields >> gene.left >> gene.right >> strand) {
            gene.record = record;
            gene.forward = strand == "+";
            genes.push_back(gene);
        }
    }
    return genes;
}

// "left right strand" lines (a protein table: "left..right strand" after its header).
std::vector<Gene> readGeneLines(const std::string& text, bool proteinTable) {
    std::vector<Gene> genes;
    std::istringstream in(text);
    std::string line;
    if (proteinTable)
        while (std::getline(in, line) && line.find("Location") == std::string::npos) {
        }
    while (std::getline(in, line)) {
        if (proteinTable) {
            const std::size_t dots = line.find("..");
            if (dots == std::string::npos) continue;
            line[dots] = ' ';
            line[dots + 1] = ' ';
        }
        std::istringstream fields(line);
        Gene gene;
        std::string strand;
        if (fields >> gene.left >> gene.right >> strand) {
            gene.forward = strand == "+";
            genes.push_back(gene);
        }
    }
    return genes;
}

// The bases of a one-record FASTA text, as written.
std::string basesOf(const std::string& fasta) {
    std::string bases;
    std::istringstream in(fasta);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '>') continue;
        for (char c : line)
            if (!std::isspace(static_cast<unsigned char>(c))) bases += c;
    }
    return bases;
}

void appendRecord(std::string& fasta, const std::string& id, const std::string& bases) {
    fasta += ">" + id + "\n";
    for (std::size_t at = 0; at < bases.size(); at += 80) fasta += bases.substr(at, 80) + "\n";
}

RunResult runWith(const TempDir& dir, const std::string& input, const std::string& genome,
                  const std::string& annotation) {
    writeFile(dir.file("settings"), usualSettingsFile(input));
    return runIn(dir.path, "timeout 300 " + shellQuote(ORNIFEX_PATH) + " " + shellQuote(genome) + " " +
                               shellQuote(annotation));
}

// The gene list filter: both ends inside 1 .. L-1, shorter than half of L,
// whole codons.
bool kept(const Gene& gene, long long length) {
    const long long d = std::llabs(gene.left - gene.right);
    return gene.left > 0 && gene.right > 0 && gene.left < length && gene.right < length && length * 0.5 > d &&
           d % 3 == 2;
}

std::string plainList(const std::vector<Gene>& genes) {
    std::string text;
    for (const Gene& gene : genes)
        text += std::to_string(gene.left) + " " + std::to_string(gene.right) + (gene.forward ? " +\n" : " -\n");
    return text;
}

// A piece of a draft: bases offset + 1 .. offset + length of the genome.
struct Piece {
    std::string id;
    long long offset = 0, length = 0;
    std::vector<Gene> genes;  // in piece coordinates
};

// The whole genome cut at `cuts` random points; each piece keeps the genes
// that lie wholly inside it, moved into its coordinates.
std::vector<Piece> cutDraft(long long genomeLength, const std::vector<Gene>& genes, int cuts, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> where(1, genomeLength - 1);
    std::vector<long long> points;
    for (int c = 0; c < cuts; ++c) points.push_back(where(random));
    std::sort(points.begin(), points.end());
    points.push_back(genomeLength);
    std::vector<Piece> pieces;
    long long from = 0;
    for (long long to : points) {
        if (to == from) continue;
        Piece piece;
        piece.id = "contig_" + std::to_string(pieces.size() + 1);
        piece.offset = from;
        piece.length = to - from;
        pieces.push_back(piece);
        from = to;
    }
    for (const Gene& gene : genes)
        for (Piece& piece : pieces) {
            const long long low = std::min(gene.left, gene.right), high = std::max(gene.left, gene.right);
            if (low > piece.offset && high <= piece.offset + piece.length) {
                Gene moved = gene;
                moved.record = piece.id;
                moved.left -= piece.offset;
                moved.right -= piece.offset;
                piece.genes.push_back(moved);
            }
        }
    return pieces;
}

// The draft's genes as a plain list with ">NAME" lines, as Glimmer3 writes
// a multi-sequence run (a ">" header before each sequence's predictions),
// and as GFF3 with one seqid per piece.
std::string draftKalix(const std::vector<Piece>& pieces) {
    std::string text;
    for (const Piece& piece : pieces) text += ">" + piece.id + "\n" + plainList(piece.genes);
    return text;
}

std::string draftGlimmer3(const std::vector<Piece>& pieces) {
    std::string text;
    int number = 0;
    for (const Piece& piece : pieces) {
        text += ">" + piece.id + " piece of the draft\n";
        for (const Gene& gene : piece.genes) {
            char line[96];
            // A reverse gene runs from its start (the larger end) to its end.
            std::snprintf(line, sizeof line, "orf%05d %8lld %8lld  %c%d %8.2f\n", ++number,
                          gene.forward ? gene.left : gene.right, gene.forward ? gene.right : gene.left,
                          gene.forward ? '+' : '-', 1 + static_cast<int>(gene.left % 3), 5.0);
            text += line;
        }
    }
    return text;
}

std::string draftGff3(const std::vector<Piece>& pieces) {
    std::string text = "##gff-version 3\n";
    for (const Piece& piece : pieces)
        text += "##sequence-region " + piece.id + " 1 " + std::to_string(piece.length) + "\n";
    int number = 0;
    for (const Piece& piece : pieces)
        for (const Gene& gene : piece.genes)
            text += piece.id + "\tdraft\tCDS\t" + std::to_string(gene.left) + "\t" + std::to_string(gene.right) +
                    "\t.\t" + (gene.forward ? "+" : "-") + "\t0\tID=cds_" + std::to_string(++number) + "\n";
    return text;
}

// Share of genes matched by strand and stop end whose start agrees, in percent.
double startAgreement(const std::vector<Gene>& predicted, const std::vector<Gene>& reference) {
    std::map<std::pair<bool, long long>, long long> referenceStart;
    for (const Gene& gene : reference) referenceStart[{gene.forward, stopEnd(gene)}] = startEnd(gene);
    long long matched = 0, same = 0;
    for (const Gene& gene : predicted) {
        const auto at = referenceStart.find({gene.forward, stopEnd(gene)});
        if (at == referenceStart.end()) continue;
        ++matched;
        same += at->second == startEnd(gene);
    }
    return matched == 0 ? 0.0 : 100.0 * static_cast<double>(same) / static_cast<double>(matched);
}

long long consoleNumber(const std::string& output, const std::string& label) {
    const std::size_t at = output.find(label);
    if (at == std::string::npos) return -1;
    return std::atoll(output.c_str() + at + label.size());
}

TEST(Assembly, DraftOfARealGenomeTrainsAsTheWholeGenome) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "shared data not present";
    const std::string folder = data + "/ecol";
    const std::string bases = basesOf(readFile(folder + "/genome.fna"));
    const long long length = static_cast<long long>(bases.size());
    const std::vector<Gene> annotation = readGeneLines(readFile(folder + "/prodigal.genes"), false);
    const std::vector<Gene> reference = readGeneLines(readFile(folder + "/reference.ptt"), true);
    ASSERT_GT(annotation.size(), 4000u);

    TempDir whole;
    ASSERT_EQ(runWith(whole, "KALIX", folder + "/genome.fna", folder + "/prodigal.genes").status, 0);
    const std::vector<Gene> wholePredictions = readTable(readFile(whole.file("tis_predictions.txt")));

    const std::vector<Piece> pieces = cutDraft(length, annotation, 4, 14);
    TempDir draft;
    std::string fasta;
    for (const Piece& piece : pieces)
        appendRecord(fasta, piece.id, bases.substr(static_cast<std::size_t>(piece.offset),
                                                   static_cast<std::size_t>(piece.length)));
    writeFile(draft.file("draft.fna"), fasta);
    writeFile(draft.file("draft.genes"), draftKalix(pieces));
    writeFile(draft.file("draft.predict"), draftGlimmer3(pieces));
    writeFile(draft.file("draft.gff3"), draftGff3(pieces));

    // Three formats that name the records their own way: the same run.
    std::map<std::string, std::string> predictions;
    for (const auto& [input, file] : std::map<std::string, std::string>{
             {"KALIX", "draft.genes"}, {"GLIMMER3", "draft.predict"}, {"GFF3", "draft.gff3"}}) {
        TempDir dir;
        const RunResult run = runWith(dir, input, draft.file("draft.fna"), draft.file(file));
        ASSERT_EQ(run.status, 0) << input << "\n" << run.output;
        EXPECT_EQ(consoleNumber(run.output, "    RECORDS: "), static_cast<long long>(pieces.size())) << input;
        predictions[input] = readFile(dir.file("tis_predictions.txt"));
    }
    EXPECT_TRUE(predictions["GLIMMER3"] == predictions["KALIX"]);
    EXPECT_TRUE(predictions["GFF3"] == predictions["KALIX"]);

    // Every piece's genes are found, in a block of their own.
    const std::vector<Gene> draftPredictions = readTable(predictions["KALIX"]);
    std::map<std::string, long long> perRecord;
    for (const Gene& gene : draftPredictions) ++perRecord[gene.record];
    for (const Piece& piece : pieces) {
        long long expected = 0;
        for (const Gene& gene : piece.genes) expected += kept(gene, piece.length);
        EXPECT_EQ(perRecord[piece.id], expected) << piece.id;
    }

    // Back in whole-genome coordinates: genes far from the cuts take the
    // starts of the whole-genome run, but for a few (the model moves a little).
    std::map<std::string, long long> offsetOf;
    for (const Piece& piece : pieces) offsetOf[piece.id] = piece.offset;
    std::map<std::pair<bool, long long>, long long> wholeStart;
    for (const Gene& gene : wholePredictions) wholeStart[{gene.forward, stopEnd(gene)}] = startEnd(gene);
    std::vector<Gene> mappedBack;
    long long far = 0, differ = 0;
    for (Gene gene : draftPredictions) {
        const Piece& piece = *std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.id == gene.record; });
        const long long margin = std::min(std::min(gene.left, gene.right) - 1, piece.length - std::max(gene.left, gene.right));
        gene.left += offsetOf[gene.record];
        gene.right += offsetOf[gene.record];
        mappedBack.push_back(gene);
        if (margin < 1000) continue;
        ++far;
        const auto at = wholeStart.find({gene.forward, stopEnd(gene)});
        ASSERT_NE(at, wholeStart.end());
        differ += at->second != startEnd(gene);
    }
    EXPECT_GT(far, 4000);
    EXPECT_LE(differ * 100, far) << differ << " of " << far << " genes far from the cuts moved";

    const double wholeAgreement = startAgreement(wholePredictions, reference);
    const double draftAgreement = startAgreement(mappedBack, reference);
    EXPECT_LE(std::fabs(draftAgreement - wholeAgreement), 0.5) << "whole " << wholeAgreement << " %, draft "
                                                                << draftAgreement << " %";
    std::printf("draft of %zu pieces: %lld of %lld far genes moved; start agreement whole %.2f %%, draft %.2f %%\n",
                pieces.size(), differ, far, wholeAgreement, draftAgreement);
}

std::string example(const std::string& name) { return readFile(std::string(EXAMPLE_DIR) + "/" + name); }

// The example's genes as GFF3 CDS lines on the example's own seqid.
std::string exampleGff3() {
    std::string text = "##gff-version 3\n";
    int number = 0;
    for (const Gene& gene : readGeneLines(example("genes.txt"), false))
        text += "synthetic\tex\tCDS\t" + std::to_string(gene.left) + "\t" + std::to_string(gene.right) + "\t.\t" +
                (gene.forward ? "+" : "-") + "\t0\tID=c" + std::to_string(++number) + "\n";
    return text;
}

TEST(Assembly, GzipAndGff3WithSequenceGiveTheSameFiles) {
    TempDir plain;
    writeFile(plain.file("genome.fna"), example("genome.fna"));
    writeFile(plain.file("genes.gff3"), exampleGff3());
    const RunResult reference = runWith(plain, "GFF3", "genome.fna", "genes.gff3");
    ASSERT_EQ(reference.status, 0) << reference.output;

    // gzip is told by its first bytes, not by the name; a Prokka-style GFF3
    // with "##FASTA" is genome and annotation at once.
    const struct {
        const char* name;
        const char* make;
        const char* genome;
        const char* annotation;
    } cases[] = {
        {"gzip genome and annotation", "gzip -c genome.fna > g.fna.gz && gzip -c genes.gff3 > genes.txt", "g.fna.gz",
         "genes.txt"},
        {"multi-member gzip", "head -c 100000 genome.fna | gzip -c > g.gz && tail -c +100001 genome.fna | gzip -c >> g.gz",
         "g.gz", "genes.gff3"},
        {"GFF3 with ##FASTA as both", "{ cat genes.gff3; echo '##FASTA'; cat genome.fna; } > prokka.gff", "prokka.gff",
         "prokka.gff"},
        {"gzip GFF3 with ##FASTA", "{ cat genes.gff3; echo '##FASTA'; cat genome.fna; } | gzip -c > prokka.gff.gz",
         "prokka.gff.gz", "prokka.gff.gz"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("genome.fna"), example("genome.fna"));
        writeFile(dir.file("genes.gff3"), exampleGff3());
        ASSERT_EQ(runIn(dir.path, c.make).status, 0) << c.name;
        const RunResult run = runWith(dir, "GFF3", c.genome, c.annotation);
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        for (const char* file : resultFiles)
            EXPECT_TRUE(readFile(dir.file(file)) == readFile(plain.file(file))) << c.name << ": " << file;
    }
}

TEST(Assembly, DamagedOrSequencelessInputsFailWithOneLine) {
    const struct {
        const char* name;
        const char* make;
        const char* genome;
        const char* expected;  // the start of the last line
    } cases[] = {
        {"gzip cut short", "gzip -c genome.fna | head -c 5000 > g.gz", "g.gz", "file g.gz looks gzip-compressed but is damaged"},
        {"GFF3 without ##FASTA", "cp genes.gff3 only.gff", "only.gff", "file only.gff is a GFF3 file without a ##FASTA section"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("genome.fna"), example("genome.fna"));
        writeFile(dir.file("genes.gff3"), exampleGff3());
        ASSERT_EQ(runIn(dir.path, c.make).status, 0) << c.name;
        writeFile(dir.file("tis_predictions.txt"), "an earlier run's table\n");
        const RunResult run = runWith(dir, "GFF3", c.genome, "genes.gff3");
        EXPECT_EQ(run.status, 1) << c.name;
        const std::string last = run.output.substr(run.output.rfind('\n', run.output.size() - 2) + 1);
        EXPECT_EQ(last.rfind(c.expected, 0), 0u) << c.name << ": " << last;
        // The genes travel in memory: a failed run leaves an earlier table as it was.
        EXPECT_EQ(readFile(dir.file("tis_predictions.txt")), "an earlier run's table\n") << c.name;
    }
}

// A table with its ">ID" lines taken out.
std::string withoutBlockLines(const std::string& table) {
    std::string kept;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '>') kept += line + "\n";
    return kept;
}

long long blockLines(const std::string& table) {
    long long blocks = 0;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) blocks += !line.empty() && line[0] == '>';
    return blocks;
}

// Records beside the example's that hold no gene change nothing but their
// block lines; a repeated id is left out and counted; genes named after a
// record the genome lacks are counted and left out.
TEST(Assembly, RecordsWithoutGenesChangeNoResult) {
    TempDir plain;
    writeFile(plain.file("genome.fna"), example("genome.fna"));
    writeFile(plain.file("genes.txt"), example("genes.txt"));
    ASSERT_EQ(runWith(plain, "KALIX", "genome.fna", "genes.txt").status, 0);
    const std::string genes = example("genes.txt");
    const struct {
        const char* name;
        std::string genome, annotation;
        std::string consoleLine;
        long long records;  // block lines expected in the tables; 0: none
    } cases[] = {
        {"records of 1 base", example("genome.fna") + ">a\nA\n>c\nC\n>g\nG\n", genes, "    RECORDS: 4\n", 4},
        {"records before and after", ">first\nT\n" + example("genome.fna") + ">last\nAC\n",
         ">synthetic\n" + genes, "    RECORDS: 3\n", 3},
        {"records of only N", example("genome.fna") + ">gap\n" + std::string(5000, 'N') + "\n>n\nnnn\n", genes,
         "    RECORDS: 3\n", 3},
        {"empty records", example("genome.fna") + ">empty\n>also_empty\n", genes, "    RECORDS: 3\n", 3},
        {"a repeated id", example("genome.fna") + ">synthetic copy\n" + basesOf(example("genome.fna")).substr(0, 9000) + "\n",
         genes, "    RECORDS LEFT OUT, THEIR ID REPEATS AN EARLIER ONE: 1\n", 0},
        {"genes of a record the genome lacks", example("genome.fna") + ">plasmid\nACGTACGT\n",
         genes + ">phage\n100 399 +\n200 499 -\n", "    GENES ON A RECORD THE GENOME DOES NOT HAVE: 2\n", 2},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("genome.fna"), c.genome);
        writeFile(dir.file("genes.txt"), c.annotation);
        const RunResult run = runWith(dir, "KALIX", "genome.fna", "genes.txt");
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.consoleLine), std::string::npos) << c.name << "\n" << run.output;
        for (const char* file : {"tis_predictions.txt", "all_candidates.txt"}) {
            const std::string table = readFile(dir.file(file));
            EXPECT_EQ(withoutBlockLines(table), readFile(plain.file(file))) << c.name << ": " << file;
            EXPECT_EQ(blockLines(table), c.records) << c.name << ": " << file;
        }
        EXPECT_TRUE(readFile(dir.file("paramters.txt")) == readFile(plain.file("paramters.txt"))) << c.name;
    }
}

// Ten thousand contigs of 500 bases, one gene each: every record gets its
// block in FASTA order and its gene, and the GFF3 one region per record.
TEST(Assembly, TenThousandSmallRecords) {
    std::mt19937 random(10000);
    const char letters[] = "ACGT";
    std::string fasta, genes;
    for (int r = 1; r <= 10000; ++r) {
        std::string bases(500, 'A');
        for (char& base : bases) base = letters[random() % 4];
        // One gene of 249 bases (shorter than half its record) in the middle
        // of each: ATG, codons without a stop, TAA.
        bases.replace(150, 3, "ATG");
        for (int p = 153; p < 396; p += 3)
            if (bases.compare(static_cast<std::size_t>(p), 3, "TAA") == 0 || bases.compare(static_cast<std::size_t>(p), 3, "TAG") == 0 ||
                bases.compare(static_cast<std::size_t>(p), 3, "TGA") == 0)
                bases.replace(static_cast<std::size_t>(p), 3, "CCC");
        bases.replace(396, 3, "TAA");
        const std::string id = "ctg" + std::to_string(r);
        appendRecord(fasta, id, bases);
        genes += ">" + id + "\n151 399 +\n";
    }
    TempDir dir;
    writeFile(dir.file("genome.fna"), fasta);
    writeFile(dir.file("genes.txt"), genes);
    const RunResult run = runWith(dir, "KALIX", "genome.fna", "genes.txt");
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 3000);
    EXPECT_NE(run.output.find("    GENOME SIZE (BP): 5000000\n    RECORDS: 10000\n"), std::string::npos);
    EXPECT_NE(run.output.find("  NUMBER OF GENE: 10000\n"), std::string::npos);
    const std::vector<Gene> predicted = readTable(readFile(dir.file("tis_predictions.txt")));
    ASSERT_EQ(predicted.size(), 10000u);
    for (std::size_t g = 0; g < predicted.size(); ++g) {
        EXPECT_EQ(predicted[g].record, "ctg" + std::to_string(g + 1));
        EXPECT_EQ(predicted[g].right, 399);
    }
    const std::string gff3 = readFile(dir.file("tis_predictions.gff3"));
    EXPECT_NE(gff3.find("##sequence-region ctg10000 1 500\n"), std::string::npos);
    EXPECT_NE(gff3.find("\nctg9999\tQuillet\tCDS\t"), std::string::npos);
}

}  // namespace
