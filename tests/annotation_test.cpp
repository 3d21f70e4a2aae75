// The annotation converters: each format into gene list lines, and what the
// gene list reader then keeps of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../fuzz/small_genome.h"
#include "input/annotation.h"
#include "input/gene_record.h"
#include "test_support.h"

using namespace quillet;

namespace {

std::string fixture(const std::string& name) { return readFile(std::string(FIXTURE_DIR) + "/annotation/" + name); }


// The genes the run would keep, as "left right strand" lines; genome of 6000.
std::string keptGenes(const std::string& geneList) {
    std::string out;
    for (const FileGene& gene : parseGeneList(geneList, 6000))
        out += std::to_string(gene.left) + " " + std::to_string(gene.right) + (gene.forward ? " +\n" : " -\n");
    return out;
}

struct FormatCase {
    const char* name;
    const char* format;
    const char* file;
    std::string geneList;  // the converter's exact output
    std::string kept;      // what the reader keeps of it
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class Converter : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Converter, ExactGeneListAndKeptGenes) {
    const FormatCase& c = GetParam();
    const std::string converted = convertAnnotationText(fixture(c.file), c.format);
    EXPECT_EQ(converted, c.geneList);
    EXPECT_EQ(keptGenes(converted), c.kept);
}

TEST_P(Converter, CrLfGivesTheSameGenes) {
    const FormatCase& c = GetParam();
    const std::string converted = convertAnnotationText(withCrLf(fixture(c.file)), c.format);
    // Only the plain list copies its lines, carriage returns included.
    if (std::string(c.format) != "KALIX") {
        EXPECT_EQ(converted, c.geneList);
    }
    EXPECT_EQ(keptGenes(converted), c.kept);
}

const std::string proteinTableList =
    "190 255 +\n337 2799 +\n2801 3733 -\n"
    // Without "..": the whole token, then the token from its second character on.
    "4321 321 +\n"
    // A line with the location alone takes the next line's first word as its
    // strand and throws the rest of that line away.
    "5000 5300 5401..5600\n";
const std::string proteinTableKept = "190 255 +\n337 2799 +\n2801 3733 -\n";

INSTANTIATE_TEST_SUITE_P(
    Formats, Converter,
    ::testing::Values(
        FormatCase{"Genbank", "GENBANK", "protein_table.ptt", proteinTableList, proteinTableKept},
        FormatCase{"Refseq", "REFSEQ", "protein_table.ptt", proteinTableList, proteinTableKept},
        // Partial genes ("<3", ">5600") get the end 0 and are dropped.
        FormatCase{"GeneMarkS", "GENEMARKS", "genemark.lst", "0 98 +\n337 2799 +\n2801 3733 -\n5401 0 -\n",
                   "337 2799 +\n2801 3733 -\n"},
        // Smaller coordinate first for reverse genes; wrap-around genes
        // (forward with start above end, reverse with start below end) keep
        // their order and fail the length test.
        FormatCase{"Glimmer3", "GLIMMER3", "glimmer3.predict",
                   ">examplia chromosome, complete genome\n"
                   "337 2799  +\n2801 3733  -\n5890 152  +\n5902 100  -\n4207 4809  +\n",
                   "337 2799 +\n2801 3733 -\n4207 4809 +\n"},
        FormatCase{"Kalix", "KALIX", "kalix.genes", "337 2799 +\n\n2801 3733 -\n\n4207\t4809\t+\n\n\n\n",
                   "337 2799 +\n2801 3733 -\n4207 4809 +\n"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    const char* format;
    std::string annotation;
    std::string geneList;
};

TEST(Converter, EdgeCases) {
    const TextCase cases[] = {
        {"GenbankNoLocationHeader", "GENBANK", "190..255\t+\t21\n337..2799\t+\t820\n", ""},
        {"GenbankHeaderOnly", "GENBANK", "title\nLocation\tStrand\tLength\n", ""},
        {"GenbankLocationAnywhereInTheLine", "REFSEQ", "the Location column\n190..255 +\n", "190 255 +\n"},
        {"GenbankBlankLinesBetween", "GENBANK", "Location\n\n190..255 +\n\n\n337..2799 -\n\n",
         "190 255 +\n337 2799 -\n"},
        {"GenbankDotsFirst", "GENBANK", "Location\n..255 +\n", "0 255 +\n"},
        {"GenbankTruncatedLastLine", "GENBANK", "Location\n190..255", "190 255 \n"},
        {"GenbankPartialMarks", "GENBANK", "Location\n<190..>255 +\n", "0 0 +\n"},
        {"GeneMarkSNoHash", "GENEMARKS", "Predicted genes\n 1 + 337 2799 2463 1\n", ""},
        {"GeneMarkSHeaderOnly", "GENEMARKS", "GeneMark\n #  Length\n", ""},
        {"GeneMarkSTruncatedLastLine", "GENEMARKS", "#\n 1 + 337", "337 0 +\n"},
        {"GeneMarkSNumberOnly", "GENEMARKS", "#\n 1\n", ""},
        {"Glimmer3HeaderOnly", "GLIMMER3", ">chr\n", ">chr\n"},
        {"Glimmer3FirstLineAlwaysDropped", "GLIMMER3", "orf1 337 2799 +1 1.0\norf2 4811 4207 -1 2.0\n",
         "4207 4811  -\n"},
        {"Glimmer3PlusAnywhereInTheFrame", "GLIMMER3", ">chr\norf1 5 10 x+y\norf2 5 10 1\n", ">chr\n5 10  +\n10 5  -\n"},
        {"Glimmer3TruncatedLine", "GLIMMER3", ">chr\norf1 337\n", ">chr\n0 337  -\n"},
        // Glimmer3 over several sequences: a ">" line before each one's genes.
        {"Glimmer3EverySequence", "GLIMMER3", ">chr one\norf1 5 10 +1\n>plasmid\r\norf2 9 4 -2\n",
         ">chr one\n5 10  +\n>plasmid\n4 9  -\n"},
        {"KalixNoFinalLineEnd", "KALIX", "337 2799 +", "337 2799 +\n\n"},
        {"KalixEmpty", "KALIX", "", "\n\n"},
        {"LowerCaseKeyword", "genbank", "Location\n190..255 +\n", ""},
        {"MixedCaseKeyword", "Glimmer3", ">chr\norf1 337 2799 +1\n", ""},
        {"KalixRecordLinesCopied", "KALIX", ">plasmid\n10 99 -", ">plasmid\n\n10 99 -\n\n"},
        {"KeywordWithBlank", "KALIX ", "337 2799 +\n", ""},
        {"EmptyKeyword", "", "337 2799 +\n", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(convertAnnotationText(c.annotation, c.format), c.geneList) << c.name;
}

TEST(Converter, KalixHeaderLineGivesNoGenes) {
    const std::string converted = convertAnnotationText("left right strand\n337 2799 +\n", "KALIX");
    EXPECT_EQ(keptGenes(converted), "");
}

// Bytes of every value and a run of NULs, after a line that passes for each
// format's header: no format reads a gene from them, so the run stops with
// the one line that says why, and leaves no result file, whole or half
// written, behind.
TEST(Converter, BinaryInputStopsTheRunWithoutGenes) {
    std::string binary = "Location #\n";
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37 + 11) % 256);
    binary += std::string(100, '\0');
    const char* const resultFiles[] = {"tis_predictions.txt", "all_candidates.txt", "paramters.txt", "tis_model.svg",
                                       "tis_predictions.gff3"};
    for (const std::string format : {"GENBANK", "GENEMARKS", "GLIMMER3", "KALIX", "GFF3", "SCO", "PRODIGAL"}) {
        EXPECT_EQ(keptGenes(convertAnnotationText(binary, format)), "") << format;
        TempDir dir;
        writeFile(dir.file("settings"), "MAXORDER=1\nUPSTREAM=12\nDOWNSTREAM=12\nSTART=ATG\nSTOP=TAA\nINPUT=" + format + "\n");
        writeFile(dir.file("genome.fna"), smallGenomeFasta());
        writeFile(dir.file("genes.bin"), binary);
        const RunResult run = runOrnifexIn(dir.path, "genome.fna genes.bin");
        EXPECT_EQ(run.status, 1) << format << "\n" << run.output;
        EXPECT_NE(run.output.find("\n  NUMBER OF GENE: 0\n"), std::string::npos) << format << "\n" << run.output;
        EXPECT_NE(run.output.find("\nno gene kept: "), std::string::npos) << format << "\n" << run.output;
        EXPECT_EQ(run.output.find("QUESTIONS AND BUGS"), std::string::npos) << format << ": a failed run ended as done";
        for (const char* name : resultFiles) {
            EXPECT_FALSE(fileExists(dir.file(name))) << format << ": " << name << " written by a failed run";
            EXPECT_FALSE(fileExists(dir.file(std::string(name) + ".part"))) << format << ": " << name << " half written";
        }
    }
}

const std::vector<RecordBounds> oneRecord = {{"", 6000}};

TEST(ConvertAnnotation, GenesInMemoryAndNoFileWritten) {
    TempDir dir;
    writeFile(dir.file("genes.ptt"), fixture("protein_table.ptt"));
    const GeneListRead read = convertAnnotation(dir.file("genes.ptt"), "GENBANK", oneRecord);
    EXPECT_EQ(read.error, "");
    std::string kept;
    for (const FileGene& gene : read.genes)
        kept += std::to_string(gene.left) + " " + std::to_string(gene.right) + (gene.forward ? " +\n" : " -\n");
    EXPECT_EQ(kept, proteinTableKept);
    EXPECT_EQ(read.geneLines, 5);
    EXPECT_EQ(read.dropped, 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);
    // An unknown keyword reads no gene line.
    const GeneListRead unknown = convertAnnotation(dir.file("genes.ptt"), "PTT", oneRecord);
    EXPECT_EQ(unknown.error, "");
    EXPECT_EQ(unknown.geneLines, 0);
}

TEST(ConvertAnnotation, MissingAnnotationIsNamed) {
    TempDir dir;
    EXPECT_EQ(convertAnnotation(dir.file("absent.ptt"), "GENBANK", oneRecord).error,
              "File " + dir.file("absent.ptt") + " not found");
    const std::string directory = convertAnnotation(dir.path, "GENBANK", oneRecord).error;
    EXPECT_NE(directory.find("File " + dir.path), std::string::npos);
}

// gzip is told by the first two bytes, whatever the name says.
TEST(ConvertAnnotation, GzipReadsAsPlainAndDamageIsNamed) {
    TempDir dir;
    writeFile(dir.file("genes.lst"), fixture("genemark.lst"));
    ASSERT_EQ(runIn(dir.path, "gzip -c genes.lst > packed.txt && gzip -c genes.lst | head -c 60 > cut.gz").status, 0);
    const GeneListRead plain = convertAnnotation(dir.file("genes.lst"), "GENEMARKS", oneRecord);
    const GeneListRead packed = convertAnnotation(dir.file("packed.txt"), "GENEMARKS", oneRecord);
    EXPECT_EQ(packed.error, "");
    ASSERT_EQ(packed.genes.size(), plain.genes.size());
    ASSERT_FALSE(plain.genes.empty());
    for (std::size_t i = 0; i < plain.genes.size(); ++i) {
        EXPECT_EQ(packed.genes[i].left, plain.genes[i].left);
        EXPECT_EQ(packed.genes[i].right, plain.genes[i].right);
    }
    const std::string damaged = convertAnnotation(dir.file("cut.gz"), "GENEMARKS", oneRecord).error;
    EXPECT_NE(damaged.find("gzip"), std::string::npos) << damaged;
    EXPECT_EQ(damaged.find('\n'), std::string::npos);
}

// The real annotation files of three formats: every data line becomes one
// gene list line, in order.
struct RealCase {
    const char* format;
    const char* file;
    int headerLines;
    std::string firstLine;
};

int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(Converter, RealFiles) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "shared data absent";
    const RealCase cases[] = {
        {"GENBANK", "ecoli.protein_table.ptt", 3, "190 255 +\n"},
        {"GENEMARKS", "ecoli.genemark_hmm.lst", 9, "0 98 +\n"},
        // The header is passed on as the line that names the record.
        {"GLIMMER3", "ecoli.glimmer3.predict", 0, ">gi|49175990|ref|NC_000913.2| Escherichia"},
    };
    for (const RealCase& c : cases) {
        const std::string annotation = readFile(data + "/formats/" + c.file);
        ASSERT_FALSE(annotation.empty()) << c.file;
        const std::string converted = convertAnnotationText(annotation, c.format);
        EXPECT_EQ(lineCount(converted), lineCount(annotation) - c.headerLines) << c.file;
        EXPECT_EQ(converted.substr(0, c.firstLine.size()), c.firstLine) << c.file;
    }
}

}  // namespace
