// The genome from FASTA text to both strands and the reported GC content.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "input/genome.h"
#include "input/genome_reader.h"
#include "test_support.h"

using namespace quillet;

namespace {

// The letters of each base code, upper case; lower case is the same.
char expectedCode(unsigned char byte) {
    const char* groups[4] = {"ADWX", "BCMS", "GKNRV", "HTY"};
    const char upper = (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : static_cast<char>(byte);
    if (byte >= 128 || upper == '\0') return '$';
    for (int base = 0; base < 4; ++base)
        if (std::strchr(groups[base], upper) != nullptr) return static_cast<char>('0' + base);
    return '$';
}

TEST(EncodeBase, EveryByte) {
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(encodeBase(static_cast<char>(byte)), expectedCode(static_cast<unsigned char>(byte))) << byte;
    // The letters that are no base, by name.
    for (char c : std::string("UuEeFfIiJjLlOoPpQqZz-*>.0123 "))
        EXPECT_EQ(encodeBase(c), '$') << c;
    EXPECT_EQ(encodeBase('N'), '2');
    EXPECT_EQ(encodeBase('n'), '2');
}

// Records as "id=codes" joined by blanks: the whole outcome in one line.
std::string recordsOf(const GenomeRead& read) {
    std::string text;
    for (const FastaRecord& record : read.records) text += (text.empty() ? "" : " ") + record.id + "=" + record.sequence;
    return text;
}

struct FastaCase {
    const char* name;
    std::string content;
    std::string records;  // as recordsOf writes them
    int repeatedIds = 0;
};

void PrintTo(const FastaCase& c, std::ostream* out) { *out << c.name; }

class Fasta : public ::testing::TestWithParam<FastaCase> {};

// Where each record's ambiguity letters lie, record by record.
std::string ambiguousOf(const GenomeRead& read) {
    std::string text;
    for (const FastaRecord& record : read.records) {
        text += record.id + ":";
        for (const int at : record.ambiguous) text += " " + std::to_string(at);
        text += ";";
    }
    return text;
}

// On one thread the text is encoded where it lies; on several, a text of
// several records is encoded record by record apart: both read the same.
TEST_P(Fasta, EveryRecordEncoded) {
    const FastaCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("genome.fna"), c.content);
    const GenomeRead read = readGenome(dir.file("genome.fna"));
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(recordsOf(read), c.records);
    EXPECT_EQ(read.repeatedIds, c.repeatedIds);
    const GenomeRead apart = readGenome(dir.file("genome.fna"), makeWorkers(3));
    EXPECT_EQ(apart.error, "");
    EXPECT_EQ(recordsOf(apart), c.records);
    EXPECT_EQ(apart.repeatedIds, c.repeatedIds);
    EXPECT_EQ(ambiguousOf(apart), ambiguousOf(read));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fasta,
    ::testing::Values(
        FastaCase{"BothCases", ">chr\nacgtn\nACGTN\n", "chr=0123201232"},
        FastaCase{"CrLf", ">chr 1\r\nACGT\r\nAC\r\n", "chr=012301"},
        FastaCase{"NoFinalLineEnd", ">chr\nACGT\nAC", "chr=012301"},
        FastaCase{"WhiteSpaceInsideLines", ">chr\nA C\tG\n\nT\v\fA\n\n", "chr=01230"},
        FastaCase{"NoHeaderKeepsTheFirstLine", "ACGT\nAC\n", "=012301"},
        FastaCase{"HeaderLettersAreNoBases", ">ACGT TTT\nGG\n", "ACGT=22"},
        FastaCase{"UAndGapBecomeMarks", ">rna\nAUG-C\nu\n", "rna=0$2$1$"},
        FastaCase{"DigitsAndPunctuationBecomeMarks", ">chr\nA1*.\xC3\xA9G\n", "chr=0$$$$$2"},
        FastaCase{"AngleInsideALineIsAMark", ">chr\nAC>GT\n", "chr=01$23"},
        FastaCase{"EveryRecord", ">a\nAC\n>b desc\nGG\n>c\nT\n", "a=01 b=22 c=3"},
        FastaCase{"BlankLinesBeforeRecords", "\n \n>a\nAN\n\n>b\n\nRGN\n", "a=02 b=222"},
        FastaCase{"AmbiguityInEveryRecord", ">a\nNNA\n>b\nC\tY\n>c\nykN", "a=220 b=13 c=322"},
        FastaCase{"EveryRecordCrLf", ">a\r\nAC\r\n>b\r\nGG\r\n", "a=01 b=22"},
        FastaCase{"EveryRecordCrOnly", ">a\rAC\r>b\rGG\r", "a=01 b=22"},
        FastaCase{"LaterRecordWithoutFirstHeader", "AC\n>b\nGG", "=01 b=22"},
        FastaCase{"EmptyFirstRecord", ">a\n>b\nAC\n", "a= b=01"},
        FastaCase{"HeadersOnly", ">a\n>b\n>c", "a= b= c="},
        // The first record of an id keeps it; the others are left out, counted.
        FastaCase{"RepeatedIdsFirstWins", ">a x\nAC\n>b\nG\n>a y\nTT\n>a\nC\n", "a=01 b=2", 2},
        // A GFF3 file that carries its sequences: the FASTA section is the genome.
        FastaCase{"Gff3WithFastaSection", "##gff-version 3\nchr\tsrc\tCDS\t1\t3\t.\t+\t0\t.\n##FASTA\r\n>chr\nACGT\n>p\nG\n",
                  "chr=0123 p=2"},
        FastaCase{"HeaderOnly", ">only a header", "only="},
        FastaCase{"HeaderOnlyWithLineEnd", ">only a header\n", "only="},
        FastaCase{"Empty", "", "="}),
    [](const ::testing::TestParamInfo<FastaCase>& info) { return std::string(info.param.name); });

// gzip is told by its first two bytes: a compressed file, or several
// members one after the other, reads as the plain text.
TEST(Fasta, GzipReadsAsThePlainText) {
    TempDir dir;
    writeFile(dir.file("plain.fna"), ">a x\nACGT\nAC\n>b\nGGTT\n");
    ASSERT_EQ(runIn(dir.path, "gzip -c plain.fna > one.txt && head -c 9 plain.fna | gzip -c > two.gz && "
                              "tail -c +10 plain.fna | gzip -c >> two.gz && gzip -c plain.fna | head -c 30 > cut.gz")
                  .status,
              0);
    const std::string plain = recordsOf(readGenome(dir.file("plain.fna")));
    EXPECT_EQ(plain, "a=012301 b=2233");
    EXPECT_EQ(recordsOf(readGenome(dir.file("one.txt"))), plain);
    EXPECT_EQ(recordsOf(readGenome(dir.file("two.gz"))), plain);
    const GenomeRead cut = readGenome(dir.file("cut.gz"));
    EXPECT_NE(cut.error.find("damaged or cut short"), std::string::npos) << cut.error;
    EXPECT_TRUE(cut.records.empty());
}

TEST(Fasta, Gff3WithoutSequencesIsNoGenome) {
    const GenomeRead read = encodeGenomeText("##gff-version 3\nchr\tsrc\tCDS\t1\t3\t.\t+\t0\t.\n", "genes.gff");
    EXPECT_EQ(read.error, "file genes.gff is a GFF3 file without a ##FASTA section: give the genome as a FASTA file.");
    EXPECT_TRUE(read.records.empty());
}

TEST(Fasta, MissingFileOrDirectoryIsReported) {
    TempDir dir;
    const GenomeRead missing = readGenome(dir.file("absent.fna"));
    EXPECT_EQ(missing.error, "file " + dir.file("absent.fna") + " not found!");
    EXPECT_TRUE(missing.records.empty());
    const GenomeRead directory = readGenome(dir.path);
    EXPECT_NE(directory.error.find(dir.path), std::string::npos);
    EXPECT_TRUE(directory.records.empty());
}

TEST(Strands, ReverseComplement) {
    const GenomeStrands strands = buildStrands("0012");
    EXPECT_EQ(strands.forwardStrand, "0012");
    EXPECT_EQ(strands.reverseStrand, "1233");
    EXPECT_EQ(strands.length, 4);
    // A mark stays a mark at the mirrored position.
    EXPECT_EQ(buildStrands("0$12").reverseStrand, "12$3");
    EXPECT_EQ(buildStrands("$0123").reverseStrand, "0123$");
    const GenomeStrands empty = buildStrands("");
    EXPECT_EQ(empty.reverseStrand, "");
    EXPECT_EQ(empty.length, 0);
}

TEST(Strands, ReverseOfReverseIsForward) {
    const std::string sequence = "0123$3210012230$$1";
    EXPECT_EQ(buildStrands(buildStrands(sequence).reverseStrand).reverseStrand, sequence);
}

TEST(Composition, FrequenciesOverTheFourBases) {
    const Genome genome = buildGenome(buildStrands("0012"));
    ASSERT_EQ(genome.records.size(), 1u);
    EXPECT_EQ(genome.records[0].forwardStrand, "0012");
    EXPECT_EQ(genome.records[0].reverseStrand, "1233");
    EXPECT_EQ(genome.length, 4);
    EXPECT_DOUBLE_EQ(genome.baseFrequencies[0], 0.5);
    EXPECT_DOUBLE_EQ(genome.baseFrequencies[1], 0.25);
    EXPECT_DOUBLE_EQ(genome.baseFrequencies[2], 0.25);
    EXPECT_DOUBLE_EQ(genome.baseFrequencies[3], 0.0);
    // Marks count in no cell and not in the total, but in the length.
    const Genome marked = buildGenome(buildStrands("$$0$1$"));
    EXPECT_EQ(marked.length, 6);
    EXPECT_DOUBLE_EQ(marked.baseFrequencies[0], 0.5);
    EXPECT_DOUBLE_EQ(marked.baseFrequencies[1], 0.5);
}

struct GcCase {
    const char* name;
    std::string sequence;
    double gc;
};

TEST(Composition, GcContentIsCPlusG) {
    const GcCase cases[] = {
        // 30 C and 20 G of 100: the sum, not twice the C.
        {"ThirtyCTwentyG", std::string(30, '1') + std::string(20, '2') + std::string(50, '0'), 50.0},
        {"OnlyC", "1111", 100.0},
        {"OnlyG", "2222", 100.0},
        {"OnlyAT", "0303", 0.0},
        {"MarksNotCounted", "12$$$$", 100.0},
        {"HalfAndMarks", "$0$1$2$3$", 50.0},
        {"Empty", "", 0.0},
        {"OnlyMarks", "$$$", 0.0},
    };
    for (const GcCase& c : cases) EXPECT_DOUBLE_EQ(gcContent(buildGenome(buildStrands(c.sequence))), c.gc) << c.name;
}

}  // namespace
