// The mistakes people make on the command line, each answered by one line
// that names its cause, with status 1 and no result written.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Each row of the table becomes one run of ornifex in a fresh temporary directory. The test body
// writes the same four input files for every row, so cases differ only in their arguments and the
// line they expect.
struct MistakeCase {
    const char* name;
    const char* arguments;  // in a directory holding the files below
    const char* line;       // the whole last line
};

class UserMistake : public ::testing::TestWithParam<MistakeCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MistakeCase; without it a failure would show the struct as raw bytes.
void PrintTo(const MistakeCase& c, std::ostream* out) { *out << c.name; }

TEST_P(UserMistake, NamesItsCause) {
    const MistakeCase& c = GetParam();
    TempDir dir;
    const std::string genome = readFile(std::string(EXAMPLE_DIR) + "/genome.fna");
    writeFile(dir.file("genome.fna"), genome);
    // Only the header line is replaced: the text after the first newline is kept, so the sequence
    // still matches and the record name alone disagrees with the annotation.
    writeFile(dir.file("renamed.fna"), ">chromosome_1\n" + genome.substr(genome.find('\n') + 1));
    writeFile(dir.file("genes.gff3"), exampleGenesAsGff3());
    // Both records hold letters such as E, F, L, P and Q, which no IUPAC nucleotide code uses.
    writeFile(dir.file("proteins.faa"), ">cds1 a protein\nMKTLLEFIPQLLAGSEEFLKPQWERTYIPASDFGHKLCVNMKTLLEFIPQ\n"
                                        ">cds2\nMSEQPLIFEKWRRLLDNPQIFELAKKGEEFTVAPLL\n");
    const RunResult run = runOrnifexIn(dir.path, std::string("-q -o out ") + c.arguments);
    EXPECT_EQ(run.status, 1) << run.output;
    // The whole output is compared, so one extra line before or after the message fails the case.
    EXPECT_EQ(run.output, std::string(c.line) + "\n");
    EXPECT_FALSE(fileExists(dir.file("out")));
}

// The case name ends the test's name, as in Cases/UserMistake.NamesItsCause/AHeaderRenamed, so it
// must be unique and hold letters and digits only. The count of 500 in AHeaderRenamed follows the
// example's gene list and changes with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserMistake,
    ::testing::Values(
        MistakeCase{"ProteinsAsTheGenome", "proteins.faa genes.gff3",
                    "file proteins.faa looks like protein sequence (amino-acid letters such as E, F, L, P, Q): give the "
                    "genome's nucleotide FASTA (or GenBank) as GENOME."},
        MistakeCase{"TheAnnotationForgotten", "genome.fna",
                    "the annotation argument is missing: genome.fna is a FASTA file, which holds no genes; give them "
                    "after it (ornifex GENOME ANNOTATION), or one GenBank file, or GFF3 with its sequence after ##FASTA."},
        MistakeCase{"AHeaderRenamed", "renamed.fna genes.gff3",
                    "no gene kept: 500 gene lines read, 500 on a record the genome does not have: the annotation names "
                    "synthetic, the genome has chromosome_1; the two files must name the records alike."},
        MistakeCase{"AFormatNamedWrongly", "-f GLIMMER3 genome.fna genes.gff3",
                    "no gene kept: genes.gff3 read as GLIMMER3 gives none, and it looks like GFF3: give -f GFF3 "
                    "(INPUT=GFF3 in a settings file), or -f auto."}),
    [](const ::testing::TestParamInfo<MistakeCase>& info) { return std::string(info.param.name); });

}  // namespace
