// Prodigal's own files read as they are: its sco table (-f sco) and its
// default output (-f gbk). The fixtures are Prodigal 2.6.3's output on four
// pieces of the example genome (cut here the way they were cut for it); each
// file must give the run of the same genes as a plain list, and the default
// output's partial marks must count as GFF3's do.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/annotation.h"
#include "input/annotation_format.h"
#include "input/prodigal_annotation.h"
#include "test_support.h"

using namespace quillet;

namespace {

std::string fixture(const std::string& name) { return readFile(std::string(FIXTURE_DIR) + "/prodigal/" + name); }

// The fixtures' sequences: 0-based [begin, end) pieces of the example
// genome, named ctg1.. with the header Prodigal was given.
std::string exampleContigs() {
    std::ifstream in(std::string(EXAMPLE_DIR) + "/genome.fna");
    std::string line, bases;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '>') bases += line;
    const std::pair<std::size_t, std::size_t> pieces[] = {{1000, 9000}, {20000, 26500}, {40000, 41000}, {60000, 100000}};
    std::string fasta;
    int n = 0;
    for (const auto& [begin, end] : pieces) {
        fasta += ">ctg" + std::to_string(++n) + " example bases " + std::to_string(begin + 1) + "-" +
                 std::to_string(end) + "\n";
        for (std::size_t at = begin; at < end; at += 70) fasta += bases.substr(at, std::min<std::size_t>(70, end - at)) + "\n";
    }
    return fasta;
}

// The sco table's genes as a plain list, a ">ID" line before each sequence's.
std::string scoAsGeneList(const std::string& sco) {
    std::istringstream in(sco);
    std::string list;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# Sequence Data:", 0) == 0) {
            const std::size_t at = line.find("seqhdr=\"") + 8;
            list += ">" + line.substr(at, line.find_first_of(" \"", at) - at) + "\n";
        } else if (line.rfind(">", 0) == 0) {
            std::istringstream fields(line.substr(1));
            std::string number, left, right, strand;
            std::getline(fields, number, '_');
            std::getline(fields, left, '_');
            std::getline(fields, right, '_');
            std::getline(fields, strand);
            list += left + " " + right + " " + strand + "\n";
        }
    }
    return list;
}

// The number after "LABEL: " on the console, or -1 when the line is missing.
long consoleNumber(const std::string& output, const std::string& label) {
    const std::string key = "\n" + label + ": ";
    const std::size_t at = output.find(key);
    return at == std::string::npos ? -1 : std::stol(output.substr(at + key.size()));
}

// One run with the option defaults, the format as given, results in DIR/OUT.
RunResult runFormat(const TempDir& dir, const std::string& format, const std::string& genome,
                    const std::string& annotation, const std::string& out) {
    return runOrnifexIn(dir.path, "-f " + format + " -o " + out + " " + shellQuote(genome) + " " + shellQuote(annotation));
}

struct OriginText {
    std::string geneList;
    std::string origins;  // "id partial" per gene line
};

OriginText convertWithOrigins(const std::string& text, const std::string& format) {
    std::vector<GeneOrigin> origins;
    OriginText out;
    out.geneList = convertAnnotationText(text, format, &origins);
    for (const GeneOrigin& origin : origins) out.origins += origin.id + (origin.partialStart ? " partial\n" : " whole\n");
    return out;
}

struct ConvertCase {
    const char* name;
    const char* format;
    std::string annotation;
    std::string geneList;
    std::string origins;
};

const std::string definition =
    "DEFINITION  seqnum=1;seqlen=6000;seqhdr=\"chr one \"quoted\"\";version=Prodigal.v2.6.3;run_type=Single;"
    "model=\"Ab initio\";gc_cont=50.00;transl_table=11;uses_sd=1\nFEATURES             Location/Qualifiers\n";

TEST(ProdigalFormats, ConvertedLinesNamesAndPartialMarks) {
    const ConvertCase cases[] = {
        {"ScoBlocks", "SCO",
         "# Sequence Data: seqnum=1;seqlen=6000;seqhdr=\"chr one\"\n# Model Data: version=Prodigal.v2.6.3\n"
         ">1_337_2799_+\n>2_2801_3733_-\n"
         "# Sequence Data: seqnum=2;seqlen=900;seqhdr=\"plasmid\"\n# Model Data: x\n>1_3_101_+\n",
         ">chr\n337 2799 +\n2801 3733 -\n>plasmid\n3 101 +\n", "1_1 whole\n1_2 whole\n2_1 whole\n"},
        // Fields are taken from the right; what does not read is a gene of
        // ends 0 that the filter drops and counts.
        {"ScoOddLines", "SCO",
         ">7_10_12_x\n>short_+\n>1_a_99_-\r\n\n>9_1_99999999999999_+\n",
         "10 12 -\n0 0 +\n0 99 -\n1 1000000000000 +\n", "7 whole\nshort_+ whole\n1 whole\n9 whole\n"},
        {"ScoHeaderWithoutHdr", "SCO", "# Sequence Data: seqnum=3;seqlen=10\n>1_4_9_+\n", ">\n4 9 +\n", "3_1 whole\n"},
        // "<" on the 5' end (the left on "+", the right on "-") and the
        // note's partial flag of that end mark it; the 3' end's do not.
        {"GbkPartialMarks", "PRODIGAL",
         definition +
             "     CDS             <1..300\n                     /note=\"ID=1_1;partial=10;start_type=Edge;\"\n"
             "     CDS             complement(400..>699)\n                     /note=\"ID=1_2;partial=01;\"\n"
             "     CDS             1000..1299\n                     /note=\"ID=1_3;partial=10;start_type=ATG;\"\n"
             "     CDS             complement(<2000..2299)\n                     /note=\"ID=1_4;partial=10;\"\n"
             "     CDS             3000..>3299\n                     /note=\"ID=1_5;partial=01;\"\n"
             "     CDS             complement(4000..4299)\n                     /note=\"ID=1_6;partial=00;\"\n"
             "//\n",
         ">chr\n1 300 +\n400 699 -\n1000 1299 +\n2000 2299 -\n3000 3299 +\n4000 4299 -\n",
         "1_1 partial\n1_2 partial\n1_3 partial\n1_4 whole\n1_5 whole\n1_6 whole\n"},
        {"GbkTwoSequencesNoNotes", "PRODIGAL",
         "DEFINITION  seqnum=1;seqlen=90;seqhdr=\"a\";version=Prodigal.v2.6.3\nFEATURES\n     CDS             4..9\n//\n"
         "DEFINITION  seqnum=2;seqlen=90;seqhdr=\"b c\";version=Prodigal.v2.6.3\nFEATURES\n"
         "     CDS             complement(4..9)\n     CDS             join(1..3,7..9)\n     CDS             12\n",
         ">a\n4 9 +\n>b\n4 9 -\n0 0 +\n0 0 +\n", " whole\n whole\n whole\n whole\n"},
    };
    for (const ConvertCase& c : cases) {
        const OriginText converted = convertWithOrigins(c.annotation, c.format);
        EXPECT_EQ(converted.geneList, c.geneList) << c.name;
        EXPECT_EQ(converted.origins, c.origins) << c.name;
        // Read with CR LF line ends, the same genes.
        EXPECT_EQ(convertWithOrigins(withCrLf(c.annotation), c.format).geneList, c.geneList) << c.name;
    }
}

TEST(ProdigalFormats, RecordIdIsTheFirstWordOfTheHeader) {
    EXPECT_EQ(prodigalRecordId(definition.substr(0, definition.find('\n'))), "chr");
    EXPECT_EQ(prodigalRecordId("# Sequence Data: seqnum=1;seqlen=10;seqhdr=\"NC_000913.3 Escherichia\""), "NC_000913.3");
    EXPECT_EQ(prodigalRecordId("# Sequence Data: seqnum=1;seqlen=10;seqhdr=\"x\"y\""), "x\"y");
    EXPECT_EQ(prodigalRecordId("DEFINITION  seqnum=1;seqhdr=\"one\";version=Prodigal"), "one");
    EXPECT_EQ(prodigalRecordId("DEFINITION  seqnum=1;seqhdr=\"cut"), "cut");
    EXPECT_EQ(prodigalRecordId("DEFINITION  seqnum=1"), "");
}

TEST(ProdigalFormats, RecognisedAndTheGenbankKeywordPointsToThem) {
    EXPECT_EQ(detectAnnotationFormat(fixture("contigs.sco")), "SCO");
    EXPECT_EQ(detectAnnotationFormat(fixture("contigs.gbk")), "PRODIGAL");
    // A GenBank DEFINITION line without LOCUS is not Prodigal's.
    EXPECT_EQ(detectAnnotationFormat("DEFINITION  Escherichia coli\n337 2799 +\n"), "KALIX");
    EXPECT_EQ(detectAnnotationFormat("# Sequence\n337 2799 +\n"), "KALIX");
    TempDir dir;
    writeFile(dir.file("genes.gbk"), fixture("contigs.gbk"));
    const std::string error = convertAnnotation(dir.file("genes.gbk"), "GBFF", {{"ctg1", 8000}}).error;
    EXPECT_NE(error.find("is Prodigal's own output"), std::string::npos) << error;
    EXPECT_NE(error.find("-f PRODIGAL"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Both files and the plain list of the same genes give one run: the same
// predictions, and both files name each gene as Prodigal did. Prodigal marks
// the genes cut at the pieces' ends partial; the list shows it only in the
// coordinates, which the run reads the same way.
TEST(ProdigalFormats, BothFilesRunAsTheirGeneList) {
    TempDir dir;
    writeFile(dir.file("contigs.fna"), exampleContigs());
    writeFile(dir.file("genes.sco"), fixture("contigs.sco"));
    writeFile(dir.file("genes.gbk"), fixture("contigs.gbk"));
    writeFile(dir.file("genes.txt"), scoAsGeneList(fixture("contigs.sco")));
    const RunResult list = runFormat(dir, "KALIX", dir.file("contigs.fna"), dir.file("genes.txt"), "list");
    ASSERT_EQ(list.status, 0) << list.output;
    // Every gene of the fixture is read and kept, the ones cut at a piece's end too.
    EXPECT_EQ(consoleNumber(list.output, "  NUMBER OF GENE"), 52) << list.output;
    EXPECT_EQ(list.output.find("GENES DROPPED BY THE FILTER"), std::string::npos) << list.output;
    const std::string predictions = readFile(dir.file("list/tis_predictions.txt"));
    for (const char* format : {"SCO", "PRODIGAL", "auto"}) {
        for (const char* file : {"genes.sco", "genes.gbk"}) {
            if (std::string(format) == "SCO" && std::string(file) == "genes.gbk") continue;
            if (std::string(format) == "PRODIGAL" && std::string(file) == "genes.sco") continue;
            const std::string out = std::string(format) + "_" + file;
            const RunResult run = runFormat(dir, format, dir.file("contigs.fna"), dir.file(file), out);
            ASSERT_EQ(run.status, 0) << out << "\n" << run.output;
            EXPECT_EQ(readFile(dir.file(out + "/tis_predictions.txt")), predictions) << out;
            EXPECT_EQ(consoleNumber(run.output, "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED"),
                      consoleNumber(list.output, "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED"))
                << out;
        }
    }
    const std::string gff3 = readFile(dir.file("SCO_genes.sco/tis_predictions.gff3"));
    EXPECT_EQ(readFile(dir.file("PRODIGAL_genes.gbk/tis_predictions.gff3")), gff3);
    EXPECT_NE(gff3.find("\tID=1_1;"), std::string::npos);
    EXPECT_NE(gff3.find("\tID=4_1;"), std::string::npos);
    EXPECT_NE(gff3.find("partial_start=true"), std::string::npos);
}

// What Prodigal itself writes for the whole example genome, in all three of
// its formats: the same run from each, and the same predictions as its genes
// given as a plain list.
TEST(ProdigalFormats, ProdigalsThreeFormatsOnTheExampleGiveOneRun) {
    SKIP_UNLESS_TOOL(haveCommand("prodigal"), "prodigal");
    TempDir dir;
    const std::string genome = std::string(EXAMPLE_DIR) + "/genome.fna";
    for (const char* format : {"sco", "gbk", "gff"}) {
        const RunResult made = runIn(dir.path, std::string("prodigal -q -f ") + format + " -i " + shellQuote(genome) +
                                                   " -o genes." + format);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    writeFile(dir.file("genes.txt"), scoAsGeneList(readFile(dir.file("genes.sco"))));
    const RunResult list = runFormat(dir, "KALIX", genome, dir.file("genes.txt"), "list");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_GT(consoleNumber(list.output, "  NUMBER OF GENE"), 400);
    for (const char* format : {"sco", "gbk", "gff"}) {
        const RunResult run = runFormat(dir, "auto", genome, dir.file(std::string("genes.") + format), format);
        ASSERT_EQ(run.status, 0) << format << "\n" << run.output;
        EXPECT_EQ(readFile(dir.file(std::string(format) + "/tis_predictions.txt")),
                  readFile(dir.file("list/tis_predictions.txt")))
            << format;
        EXPECT_EQ(readFile(dir.file(std::string(format) + "/tis_predictions.gff3")),
                  readFile(dir.file("sco/tis_predictions.gff3")))
            << format;
    }
}

// The .sco files of the shared genomes against their plain lists.
TEST(ProdigalFormats, SharedScoFilesRunAsTheirGeneLists) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    for (const char* genome : {"ecol", "hsal"}) {
        const std::string folder = data + "/" + genome;
        TempDir dir;
        const RunResult sco = runFormat(dir, "auto", folder + "/genome.fna", folder + "/prodigal.sco", "sco");
        const RunResult list = runFormat(dir, "KALIX", folder + "/genome.fna", folder + "/prodigal.genes", "list");
        ASSERT_EQ(sco.status, 0) << genome << "\n" << sco.output;
        ASSERT_EQ(list.status, 0) << genome << "\n" << list.output;
        EXPECT_NE(sco.output.find("INPUT FORMAT DETECTED: SCO"), std::string::npos) << genome;
        EXPECT_EQ(readFile(dir.file("sco/tis_predictions.txt")), readFile(dir.file("list/tis_predictions.txt"))) << genome;
    }
}

}  // namespace
