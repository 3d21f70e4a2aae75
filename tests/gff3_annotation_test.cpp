// GFF3 annotations as gene lists: fixtures in the NCBI RefSeq and Prokka
// styles, and the single-line rules on small texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gff3_escape.h"
#include "input/annotation.h"
#include "gff3_support.h"
#include "input/gene_record.h"
#include "input/gff3_annotation.h"
#include "test_support.h"

using namespace quillet;

namespace {

std::string fixture(const std::string& name) { return readFile(std::string(FIXTURE_DIR) + "/gff3/" + name); }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct FixtureCase {
    const char* file;
    const char* sequenceId;
    const char* genes;
};

// NCBI: the pseudo gene, the slippage join (prfB), the join across the
// origin whose pieces lie far apart, the gene and tRNA lines all stay out.
// Prokka: only CDS lines, up to "##FASTA". An empty id takes the first
// sequence that has a feature line.
const FixtureCase fixtureCases[] = {
    {"ncbi_style.gff3", "NC_000913.3", "190 255 +\n337 2799 +\n2801 3733 -\n4601 4900 -\n"},
    {"ncbi_style.gff3", "NZ_CP009790.1", "100 399 +\n2700 2999 -\n"},
    {"ncbi_style.gff3", "NC_000913", ""},
    {"ncbi_style.gff3", "", "190 255 +\n337 2799 +\n2801 3733 -\n4601 4900 -\n"},
    {"prokka_style.gff3", "contig_1", "3 800 +\n1000 1500 -\n1600 2301 +\n"},
    {"prokka_style.gff3", "contig_2", "10 309 -\n"},
    {"prokka_style.gff3", "", "3 800 +\n1000 1500 -\n1600 2301 +\n"},
};

}  // namespace

TEST(Gff3Annotation, FixturesGiveTheCdsOfTheNamedSequence) {
    for (const FixtureCase& c : fixtureCases) {
        const std::string text = fixture(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        EXPECT_EQ(convertAnnotationText(text, "GFF3"), convertGff3Text(text));
        EXPECT_EQ(gff3GenesOf(text, c.sequenceId), c.genes) << c.file << " / " << c.sequenceId;
        // Windows and old Mac line ends read the same.
        EXPECT_EQ(gff3GenesOf(replaceAll(text, "\n", "\r\n"), c.sequenceId), c.genes) << c.file << " CR LF";
        EXPECT_EQ(gff3GenesOf(replaceAll(text, "\n", "\r"), c.sequenceId), c.genes) << c.file << " CR";
    }
}

TEST(Gff3Annotation, TheKeywordIsUpperCaseGff3Only) {
    const std::string text = fixture("prokka_style.gff3");
    EXPECT_EQ(convertAnnotationText(text, "gff3"), "");
    EXPECT_EQ(convertAnnotationText(text, "GFF"), "");
}

namespace {

std::string cds(const std::string& left, const std::string& right, const std::string& strand,
                const std::string& attributes = "", const std::string& seqId = "chr") {
    return seqId + "\tsrc\tCDS\t" + left + "\t" + right + "\t.\t" + strand + "\t0\t" + attributes + "\n";
}

struct LineCase {
    const char* what;
    std::string text;
    const char* genes;
};

}  // namespace

TEST(Gff3Annotation, LineRules) {
    const std::string good = cds("10", "309", "+");
    const std::vector<LineCase> cases = {
        {"plain forward and reverse", good + cds("400", "699", "-"), "10 309 +\n400 699 -\n"},
        {"unstranded", cds("10", "309", ".") + good, "10 309 +\n"},
        {"strand unknown", cds("10", "309", "?") + good, "10 309 +\n"},
        {"strand word", cds("10", "309", "plus") + good, "10 309 +\n"},
        {"partial mark in start", cds("<10", "309", "+") + good, "10 309 +\n"},
        {"partial mark in end", cds("10", ">309", "-") + good, "10 309 +\n"},
        {"decimal point", cds("10.0", "309", "+") + good, "10 309 +\n"},
        {"signed", cds("+10", "309", "+") + good, "10 309 +\n"},
        {"zero", cds("0", "299", "+") + good, "10 309 +\n"},
        {"empty coordinate", cds("", "309", "+") + good, "10 309 +\n"},
        {"beyond int", cds("10", "99999999999", "+") + good, "10 309 +\n"},
        {"start after end", cds("309", "10", "+") + good, "10 309 +\n"},
        {"one-base feature", cds("7", "7", "-"), "7 7 -\n"},
        {"blanks instead of tabs", "chr src CDS 10 309 . + 0 ID=a\n" + good, "10 309 +\n"},
        {"no attribute column", "chr\tsrc\tCDS\t10\t309\t.\t+\t0\n", "10 309 +\n"},
        {"seven columns", "chr\tsrc\tCDS\t10\t309\t.\t+\n" + good, "10 309 +\n"},
        {"comments and blank lines", "##gff-version 3\n# a note\n\n" + good + "###\n\n", "10 309 +\n"},
        {"other feature types", "chr\tsrc\tgene\t10\t309\t.\t+\t.\tID=g\nchr\tsrc\tcds\t10\t309\t.\t+\t0\n" + good,
         "10 309 +\n"},
        {"pseudo", cds("10", "309", "+", "ID=p;pseudo=true") + cds("400", "699", "-", "pseudo=false"), "400 699 -\n"},
        {"join of three pieces", cds("10", "99", "+", "ID=j") + good + cds("100", "189", "+", "ID=j") +
                                     cds("190", "300", "+", "ID=j;Note=last"),
         "10 309 +\n"},
        {"same ID on another sequence makes a join too", cds("10", "99", "+", "ID=j") + cds("1", "90", "+", "ID=j", "other"),
         ""},
        {"blank after ';'", cds("10", "99", "+", "Name=x; ID=j") + cds("400", "699", "-", "ID=j"), ""},
        {"Parent alone makes no join", cds("10", "309", "+", "Parent=g") + cds("400", "699", "-", "Parent=g"),
         "10 309 +\n400 699 -\n"},
        {"an ID that only contains the tag name", cds("10", "309", "+", "XID=j") + cds("400", "699", "-", "XID=j"),
         "10 309 +\n400 699 -\n"},
        {"stop at ##FASTA", good + "##FASTA\n" + cds("400", "699", "-"), "10 309 +\n"},
        {"stop at a FASTA header", good + ">chr\nACGT\n" + cds("400", "699", "-"), "10 309 +\n"},
        {"escaped sequence id", cds("10", "309", "+", "", "c%68r"), "10 309 +\n"},
        {"other sequence", cds("10", "309", "+", "", "chr2"), ""},
    };
    for (const LineCase& c : cases) EXPECT_EQ(gff3GenesOf(c.text, "chr"), c.genes) << c.what;
}

TEST(Gff3Annotation, WithoutAGenomeIdTheFirstFeatureLineNamesTheSequence) {
    const std::string text = "##gff-version 3\nplasmid\tsrc\tgene\t1\t99\t.\t+\t.\tID=g\n" +
                             cds("10", "309", "+", "", "chr") + cds("400", "699", "-", "", "plasmid");
    const GeneListRead read = parseGeneList(convertGff3Text(text), {RecordBounds{"", 100000}});
    ASSERT_EQ(read.genes.size(), 1u);
    EXPECT_EQ(read.genes[0].left, 400);
    EXPECT_EQ(read.unmatched, 1);
}

// Each sequence's CDS land on the record of that id, in any order of the
// records; those of a sequence the genome lacks are counted.
TEST(Gff3Annotation, EverySequenceFindsItsRecord) {
    const std::string text = cds("10", "309", "+", "", "chr") + cds("400", "699", "-", "", "plasmid") +
                             cds("1", "300", "+", "", "phage") + cds("700", "999", "+", "", "chr");
    const GeneListRead read = parseGeneList(convertGff3Text(text), {{"plasmid", 1000}, {"chr", 2000}});
    ASSERT_EQ(read.genes.size(), 3u);
    EXPECT_EQ(read.genes[0].record, 1);
    EXPECT_EQ(read.genes[1].record, 0);
    EXPECT_EQ(read.genes[2].record, 1);
    EXPECT_EQ(read.genes[2].left, 700);
    EXPECT_EQ(read.unmatched, 1);
}

TEST(Gff3Escape, SequenceIdsAndValuesReadBackUnchanged) {
    EXPECT_EQ(escapeGff3SeqId("NZ_LN831026.1"), "NZ_LN831026.1");
    EXPECT_EQ(escapeGff3SeqId("gi|49175990|ref|NC_000913.2|"), "gi|49175990|ref|NC_000913.2|");
    EXPECT_EQ(escapeGff3SeqId("a=b,c;d%e>f"), "a%3Db%2Cc%3Bd%25e%3Ef");
    EXPECT_EQ(escapeGff3Value("1,2;x=y&z%\t\x01 ok"), "1%2C2%3Bx%3Dy%26z%25%09%01 ok");
    for (const std::string text : {"a=b,c;d%e>f", "%41%4", "\xC3\xA9t\xC3\xA9", "\t\r\n"}) {
        EXPECT_EQ(unescapeGff3(escapeGff3SeqId(text)), text);
        EXPECT_EQ(unescapeGff3(escapeGff3Value(text)), text);
    }
    EXPECT_EQ(unescapeGff3("%4"), "%4");
    EXPECT_EQ(unescapeGff3("%zz%2c"), "%zz,");
}

// A file large enough to be read in stretches side by side reads as on one
// thread: a join whose pieces lie in the first and the last stretch, line
// ends of both kinds, and the end at "##FASTA" with more than a stretch of
// sequence, a piece of that join and another CDS line after it, which are
// not read.
TEST(Gff3Annotation, StretchesReadSideBySideReadAsOneThread) {
    std::string text = "##gff-version 3\r\n" + cds("1", "99", "+", "ID=far") + cds("5", "304", "-", "ID=own;pseudo=true");
    for (int i = 0; i < 25000; ++i) {
        const std::string left = std::to_string(100 + 3 * i), right = std::to_string(399 + 3 * i);
        std::string line = cds(left, right, i % 2 ? "+" : "-", "ID=cds" + std::to_string(i), i % 5 ? "chr" : "plasmid");
        if (i % 7 == 0) line.insert(line.size() - 1, "\r");
        text += line;
        if (i % 1000 == 0) text += "# a comment\n\n";
    }
    text += cds("900", "999", "+", "ID=far") + "##FASTA\n>chr\n";
    for (int i = 0; i < 8000; ++i) text += "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n";
    text += cds("1", "99", "+", "ID=far") + cds("10", "309", "+", "ID=after");
    ASSERT_GT(text.size(), std::size_t{3} << 18);  // three stretches or more
    std::vector<GeneOrigin> oneOrigins, manyOrigins;
    std::string one, many;
    GeneLineSink oneSink, manySink;
    oneSink.text = &one;
    manySink.text = &many;
    convertGff3(text, oneSink, &oneOrigins);
    convertGff3(text, manySink, &manyOrigins, makeWorkers(4));
    EXPECT_EQ(many, one);
    ASSERT_EQ(manyOrigins.size(), oneOrigins.size());
    for (std::size_t i = 0; i < oneOrigins.size(); ++i) {
        EXPECT_EQ(manyOrigins[i].id, oneOrigins[i].id) << i;
        EXPECT_EQ(manyOrigins[i].place, oneOrigins[i].place) << i;
    }
    // Every numbered CDS, and neither the join, the pseudo gene nor what follows the end.
    EXPECT_EQ(oneOrigins.size(), 25000u);
    EXPECT_EQ(one.find("1 99 +"), std::string::npos);
    EXPECT_EQ(one.find("10 309 +"), std::string::npos);
}
