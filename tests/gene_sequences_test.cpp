// The protein and coding sequence files: the translation tables, the rules
// of a protein's first and last codon, and whole runs judged by Biopython.
#include <gtest/gtest.h>

#include <string>

#include "input/genome.h"
#include "report/gene_sequences.h"
#include "test_support.h"

using namespace quillet;

namespace {

// Checks how genes become protein and coding sequences, first on small inputs and then on whole
// runs. The unit tests call the codon lookup, the translation and the cutting of a gene from its
// strand directly, with expected strings written out by hand. The run tests start the program in a
// temporary directory and pass its two sequence files, with the genome they came from, to a Python
// script that judges them independently; they are skipped where Biopython is absent.
int code(const char* codon) {
    const std::string bases = "ACGT";
    // The three bases are digits in base four: ATG is 16 * 0 + 4 * 3 + 2 = 14. The codon must be
    // three upper-case letters of ACGT, since any other letter is not found and gives no valid
    // index.
    return 16 * static_cast<int>(bases.find(codon[0])) + 4 * static_cast<int>(bases.find(codon[1])) +
           static_cast<int>(bases.find(codon[2]));
}

TEST(GeneSequences, TranslationTablesOfBacteriaAndArchaea) {
    struct Case {
        const char* codon;
        int table;
        char acid;
    };
    const Case cases[] = {
        {"ATG", 11, 'M'}, {"TTT", 11, 'F'}, {"TGG", 11, 'W'}, {"AGA", 11, 'R'}, {"ATA", 11, 'I'},
        {"TAA", 11, '*'}, {"TAG", 11, '*'}, {"TGA", 11, '*'}, {"TGA", 1, '*'},  {"TGA", 4, 'W'},
        {"TGA", 25, 'G'}, {"TAA", 4, '*'},  {"TAG", 25, '*'}, {"CTG", 4, 'L'},  {"GGG", 25, 'G'},
    };
    for (const Case& c : cases) EXPECT_EQ(aminoAcid(code(c.codon), c.table), c.acid) << c.codon << " " << c.table;
    for (int table : {1, 4, 11, 25}) EXPECT_TRUE(isTranslationTable(table));
    // Codes 2, 5 and 12 exist in the standard numbering of genetic codes but are refused here.
    for (int table : {0, 2, 5, 12}) EXPECT_FALSE(isTranslationTable(table));
}

TEST(GeneSequences, ProteinReadsItsStartAsMethionineAndDropsItsStop) {
    struct Case {
        const char* bases;
        int table;
        const char* protein;
    };
    const Case cases[] = {
        {"GTGAAATAA", 11, "MK"},        // an alternative start is still M
        {"TTGTGACCCTAG", 11, "M*P"},    // an inner stop stays
        {"TTGTGACCCTAG", 4, "MWP"},     // unless the table reads it
        {"ATGANACCCTAA", 11, "MXP"},    // a codon with N is X
        {"NTGCCCTAA", 11, "MP"},        // the first codon is M whatever it holds
        {"ATGCC", 11, "M"},             // a broken last codon is no codon
        {"", 11, ""},
    };
    // TTGTGACCCTAG shows the rules together: TTG is read as M because it comes first, TGA gives *
    // under table 11 and W under table 4, CCC gives P, and the final TAG is left out.
    for (const Case& c : cases) EXPECT_EQ(proteinSequence(c.bases, c.table), c.protein) << c.bases;
}

TEST(GeneSequences, CodingSequenceOnBothStrandsShowsAmbiguityLettersAsN) {
    // Forward ATG CCN TAA at 3..11; the N (position 7, 0-based) was read as C.
    GenomeStrands strands = buildStrands("0003211130011111111");
    // 0-based positions on the forward strand, for both strands' genes. They have to be set before
    // the strands are moved into the genome below.
    strands.ambiguous = {7, 15};
    const Genome genome = buildGenome(std::move(strands), "r");
    const SequenceRecord& record = genome.records[0];
    FileGene forward;
    forward.left = 3;
    forward.right = 11;
    forward.forward = true;
    EXPECT_EQ(codingSequence(forward, record), "ATGCCNTAA");
    FileGene reverse;
    reverse.left = 13;
    reverse.right = 18;
    reverse.forward = false;
    // Forward 12..17 (0-based) CCCNCC, read backwards as its complement.
    EXPECT_EQ(codingSequence(reverse, record), "GGNGGG");
    // File coordinates begin at 1, so left = 0 lies before the first base; the result is empty,
    // not a shortened sequence.
    FileGene outside = forward;
    outside.left = 0;
    EXPECT_EQ(codingSequence(outside, record), "");
}

// Asks the same interpreter path that runs the checker, so a Biopython installed for another
// Python does not count.
bool haveBiopython() {
    TempDir dir;
    return runIn(dir.path, "/usr/bin/python3 -c 'import Bio' 2>/dev/null").status == 0;
}

std::string checker() { return shellQuote(std::string(FIXTURE_DIR) + "/sequences/check_sequences.py"); }

// The example genome with ambiguity letters and junk strewn through its genes.
std::string strewnGenome() {
    const std::string fasta = readFile(std::string(EXAMPLE_DIR) + "/genome.fna");
    std::string out;
    std::size_t bases = 0;
    bool header = false;
    for (char c : fasta) {
        if (c == '>') header = true;
        // Header lines and line ends are copied unchanged and not counted, so ids and line layout
        // survive; the line end also closes the header.
        if (header || c == '\n') {
            header = header && c != '\n';
            out += c;
            continue;
        }
        // The first replacement, at base 997, is R (997 / 997 % 6 = 1), the next Y, and N comes
        // sixth. As 997 leaves 1 on division by three, successive replacements shift through the
        // codon positions.
        out += ++bases % 997 == 0 ? "NRYKMU"[bases / 997 % 6] : c;
    }
    return out;
}

TEST(GeneSequences, BiopythonAgreesWithEveryRecordOfARun) {
    SKIP_UNLESS_TOOL(haveBiopython(), "Biopython (python3-biopython)");
    TempDir dir;
    writeFile(dir.file("genome.fna"), strewnGenome());
    for (const char* table : {"11", "4"}) {
        const RunResult run = runOrnifexIn(dir.path, std::string("-q -k 1 -g ") + table + " -o out" + table +
                                                         " genome.fna " + shellQuote(std::string(EXAMPLE_DIR) +
                                                                                     "/genes.txt"));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string out = dir.file(std::string("out") + table);
        const RunResult check = runIn(dir.path, "/usr/bin/python3 " + checker() + " genome.fna " + out +
                                                    "/proteins.faa " + out + "/genes.ffn " + table);
        EXPECT_EQ(check.status, 0) << check.output;
        // Pins the number of records too, so a run that wrote too few of them cannot pass.
        EXPECT_NE(check.output.find("500 records checked, 0 disagreements"), std::string::npos) << check.output;
    }
}

TEST(GeneSequences, ProkkaAnnotationGivesItsLocusTagsAndBiopythonAgrees) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    SKIP_UNLESS_TOOL(haveBiopython(), "Biopython (python3-biopython)");
    TempDir dir;
    const std::string genome = shellQuote(data + "/ecol/genome.fna");
    const RunResult run =
        runOrnifexIn(dir.path, "-q -k 0 -o out " + genome + " " + shellQuote(data + "/prokka/ecol.gff"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string proteins = readFile(dir.file("out/proteins.faa"));
    // The prefix stops after "start_moved=", which leaves the value open.
    EXPECT_EQ(proteins.rfind(">ECOL_00001 NC_000913.3:337-2799(+) start_moved=", 0), 0u) << proteins.substr(0, 80);
    const RunResult check = runIn(dir.path, "/usr/bin/python3 " + checker() + " " + genome +
                                                " out/proteins.faa out/genes.ffn 11");
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
