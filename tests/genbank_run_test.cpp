// Whole runs on GenBank flat files: genome and genes from one file, the same
// genes as the GFF3 of the same annotation, a corrected copy that Biopython
// reads with every translation matching its location, and the errors of a
// GenBank file given where it does not belong.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_support.h"

namespace {

bool haveBiopython() {
    TempDir dir;
    return runIn(dir.path, "/usr/bin/python3 -c 'import Bio' 2>/dev/null").status == 0;
}

// "ID left right strand annotated_start" of every feature of the run's GFF3
// whose start moved, the form the Biopython check reads.
std::string movedStarts(const std::string& gff3) {
    std::istringstream in(gff3);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.find("start_moved=true") == std::string::npos) continue;
        std::istringstream columns(line);
        std::string seqId, source, type, left, right, score, strand, phase, attributes;
        std::getline(columns, seqId, '\t');
        std::getline(columns, source, '\t');
        std::getline(columns, type, '\t');
        std::getline(columns, left, '\t');
        std::getline(columns, right, '\t');
        std::getline(columns, score, '\t');
        std::getline(columns, strand, '\t');
        std::getline(columns, phase, '\t');
        std::getline(columns, attributes, '\t');
        const std::string id = attributes.substr(3, attributes.find(';') - 3);
        const std::size_t annotated = attributes.find("annotated_start=") + 16;
        out += id + " " + left + " " + right + " " + strand + " " +
               attributes.substr(annotated, attributes.find(';', annotated) - annotated) + "\n";
    }
    return out;
}

TEST(GenbankRun, ProkkaGenbankFileGivesTheRunOfItsGff3AndACopyBiopythonReads) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    for (const char* genome : {"ecol", "hsal"}) {
        TempDir dir;
        const std::string prokka = data + "/prokka/" + genome;
        const RunResult fromGbk = runOrnifexIn(dir.path, "-o gbk " + shellQuote(prokka + ".gbk"));
        ASSERT_EQ(fromGbk.status, 0) << fromGbk.output;
        EXPECT_NE(fromGbk.output.find("  INPUT FORMAT DETECTED: GBFF\n"), std::string::npos);
        const RunResult fromGff = runOrnifexIn(dir.path, "-q -o gff " + shellQuote(prokka + ".gff"));
        ASSERT_EQ(fromGff.status, 0) << fromGff.output;
        // One annotation in two formats: the same genes, ids and starts.
        for (const char* file : {"tis_predictions.txt", "tis_predictions.gff3", "proteins.faa", "genes.ffn"})
            EXPECT_TRUE(readFile(dir.file(std::string("gbk/") + file)) == readFile(dir.file(std::string("gff/") + file)))
                << genome << ": " << file;
        const std::string moved = movedStarts(readFile(dir.file("gbk/tis_predictions.gff3")));
        EXPECT_GT(moved.size(), 100u) << genome;
        // Notes on moved starts only; given back, the copy moves nothing and comes back byte for byte.
        const std::string copy = readFile(dir.file("gbk/corrected.gbff"));
        EXPECT_EQ(copy.find("start kept by Quillet"), std::string::npos) << genome;
        const RunResult again = runOrnifexIn(dir.path, "-q -o again gbk/corrected.gbff");
        ASSERT_EQ(again.status, 0) << again.output;
        EXPECT_TRUE(readFile(dir.file("again/corrected.gbff")) == copy) << genome;
        EXPECT_EQ(readFile(dir.file("again/tis_predictions.gff3")).find("start_moved=true"), std::string::npos) << genome;
        if (!haveBiopython()) {
            EXPECT_FALSE(toolsRequired()) << "Biopython (python3-biopython) is missing, and CI installs it";
            continue;
        }
        writeFile(dir.file("moved.txt"), moved);
        const RunResult check = runIn(dir.path, "/usr/bin/python3 " +
                                                    shellQuote(std::string(FIXTURE_DIR) + "/gbff/check_translations.py") +
                                                    " gbk/corrected.gbff moved.txt");
        EXPECT_EQ(check.status, 0) << genome << ": " << check.output;
    }
}

struct GenbankErrorCase {
    const char* name;
    std::string genome, annotation;  // file contents; "" is the GenBank file
    const char* options;
    const char* line;  // the failure line begins with it
};

TEST(GenbankRun, AGenbankFileWhereItDoesNotBelongIsNamed) {
    const std::string gbk = readFile(std::string(FIXTURE_DIR) + "/gbff/two_records.gbk");
    std::string withoutOrigin = gbk.substr(0, gbk.find("ORIGIN")) + "//\n";
    const GenbankErrorCase cases[] = {
        {"ProteinTableFormatGivenAGenbankFile", ">a\nACGT\n", "", "-f GENBANK",
         "File genes is a GenBank flat file (it begins with LOCUS): use -f GBFF"},
        {"GenomeWithoutSequence", withoutOrigin, "1 9 +\n", "-f KALIX", "file genome: record "},
    };
    for (const GenbankErrorCase& c : cases) {
        TempDir dir;
        writeFile(dir.file("genome"), c.genome.empty() ? gbk : c.genome);
        writeFile(dir.file("genes"), c.annotation.empty() ? gbk : c.annotation);
        const RunResult run = runOrnifexIn(dir.path, std::string("-q ") + c.options + " -o out genome genes");
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.output;
        EXPECT_EQ(run.output.rfind(c.line, 0), 0u) << c.name << ": " << run.output;
        EXPECT_FALSE(fileExists(dir.file("out/tis_predictions.txt"))) << c.name;
    }
}

}  // namespace
