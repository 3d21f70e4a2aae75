// Recognising an annotation's format from its content: a sample of every
// format, from the fixtures and from real tools' files when the shared data
// is there, and the near misses that must not pass for another format.
#include <gtest/gtest.h>

#include <string>

#include "input/annotation.h"
#include "input/annotation_format.h"
#include "test_support.h"

using namespace quillet;

namespace {

// The format a run recognises in a file: read (and unzipped) once, as the
// run reads it, then looked at; nothing when the file cannot be read.
std::string detectedFormatOf(const std::string& path) {
    const AnnotationText read = readAnnotationText(path);
    return read.error.empty() ? detectAnnotationFormat(read.text) : std::string();
}


struct SampleFile {
    const char* path;  // relative to its folder
    const char* format;
};

// The format is recognised, and reading the file as that format gives genes.
void expectRecognised(const std::string& folder, const SampleFile& sample) {
    const std::string text = readFile(folder + "/" + sample.path);
    ASSERT_FALSE(text.empty()) << sample.path;
    EXPECT_EQ(detectAnnotationFormat(text), sample.format) << sample.path;
    EXPECT_FALSE(convertAnnotationText(text, sample.format).empty()) << sample.path;
}

TEST(AnnotationFormat, EveryFixture) {
    const SampleFile samples[] = {
        {"annotation/genemark.lst", "GENEMARKS"},     {"annotation/glimmer3.predict", "GLIMMER3"},
        {"annotation/kalix.genes", "KALIX"},          {"annotation/protein_table.ptt", "GENBANK"},
        {"gff3/ncbi_style.gff3", "GFF3"},             {"gff3/prokka_style.gff3", "GFF3"},
        {"snake/edge.genemarks", "GENEMARKS"},        {"snake/edge.glimmer3", "GLIMMER3"},
        {"snake/edge.kalix", "KALIX"},                {"snake/edge.ptt", "GENBANK"},
        {"logo/genes.txt", "KALIX"},                  {"prodigal/contigs.sco", "SCO"},
        {"prodigal/contigs.gbk", "PRODIGAL"},
    };
    for (const SampleFile& sample : samples) expectRecognised(FIXTURE_DIR, sample);
}

TEST(AnnotationFormat, RealToolsFiles) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    const SampleFile samples[] = {
        {"formats/ecoli.genemark_hmm.lst", "GENEMARKS"}, {"formats/ecoli.glimmer3.predict", "GLIMMER3"},
        {"formats/ecoli.protein_table.ptt", "GENBANK"},  {"bsub/prodigal.gff", "GFF3"},
        {"bsub/reference.ptt", "GENBANK"},               {"small/glimmer3.predict", "GLIMMER3"},
        {"small/prodigal.genes", "KALIX"},               {"small/prodigal.sco", "SCO"},
    };
    for (const SampleFile& sample : samples) expectRecognised(data, sample);
}

struct TextCase {
    const char* name;
    std::string text;
    const char* format;
};

TEST(AnnotationFormat, SmallTexts) {
    const TextCase cases[] = {
        {"Empty", "", "KALIX"},
        {"BlankLinesOnly", "\n \n\t\n", "KALIX"},
        {"Gff3VersionAfterBlankLine", "\n##gff-version 3\n", "GFF3"},
        {"Gff3WithoutVersionLine", "# made by hand\nchr\tme\tCDS\t3\t101\t.\t+\t0\tID=a\n", "GFF3"},
        {"Gff3CrLf", "##gff-version 3\r\nchr\tme\tCDS\t3\t101\t.\t+\t0\tID=a\r\n", "GFF3"},
        // A protein table has nine tab-separated columns too; its Location
        // line decides.
        {"ProteinTableNineColumns",
         "title - 1..900\n1 proteins\nLocation\tStrand\tLength\tPID\tGene\tSynonym\tCode\tCOG\tProduct\n"
         "3..101\t+\t32\t1\tg\ts\t-\t-\tp\n",
         "GENBANK"},
        {"GeneMarkS2Header", "# GeneMark.hmm-2 LST format\n# more\n   1   +   337   2799   2463\n", "GENEMARKS"},
        {"Glimmer3HeaderOnly", ">contig 1\n", "GLIMMER3"},
        {"Glimmer3TabsAndReverse", ">c\norf00002\t900\t100\t-3\t2.1\n", "GLIMMER3"},
        // A FASTA record given by mistake is no Glimmer3 file.
        {"FastaIsNotGlimmer3", ">g\nACGTACGTACGT\n", "KALIX"},
        {"KalixTabs", "337\t2799\t+\n", "KALIX"},
        {"NineColumnsWithoutCoordinates", "a\tb\tc\td\te\tf\tg\th\ti\n", "KALIX"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(detectAnnotationFormat(c.text), c.format) << c.name;
}

TEST(AnnotationFormat, KeywordsAndUnreadableFile) {
    for (const char* keyword : {"GENBANK", "REFSEQ", "GENEMARKS", "GLIMMER3", "KALIX", "GFF3", "GBFF", "SCO", "PRODIGAL"})
        EXPECT_TRUE(isAnnotationFormat(keyword)) << keyword;
    for (const char* keyword : {"gff3", "Kalix", "", "auto", "GFF", "sco", "GBK"}) EXPECT_FALSE(isAnnotationFormat(keyword)) << keyword;
    EXPECT_EQ(annotationFormatList(), "GENBANK, REFSEQ, GENEMARKS, GLIMMER3, KALIX, GFF3, GBFF, SCO or PRODIGAL");
    TempDir dir;
    EXPECT_EQ(detectedFormatOf(dir.file("absent.txt")), "");
    EXPECT_EQ(detectedFormatOf(dir.path), "");
}

// A gzip annotation is recognised by its content, not read as KALIX junk; a
// damaged one is left for the reading to report.
TEST(AnnotationFormat, GzipAnnotation) {
    TempDir dir;
    writeFile(dir.file("genes.predict"), ">chromosome\norf00001      343     2799  +1    11.98\n");
    ASSERT_EQ(runIn(dir.path, "gzip -c genes.predict > genes.gz && head -c 20 genes.gz > cut.gz").status, 0);
    EXPECT_EQ(detectedFormatOf(dir.file("genes.gz")), "GLIMMER3");
    EXPECT_EQ(detectedFormatOf(dir.file("cut.gz")), "");
}

}  // namespace
