// quillet-synth: same seed, same bytes; the shipped example is what the
// generator makes; the planted genes are what the generator promises; bad
// command lines fail with one clear line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "synthetic_genome_support.h"
#include "test_support.h"

namespace {

// The tests below compare these files one by one, so a file added to the generator is only checked
// once its name is here.
const char* const generatedFiles[] = {"genome.fna", "genes.txt", "truth.txt", "settings"};

// The arguments reach the shell as written, so a case can pass an empty argument as ''.
RunResult runSynth(const std::string& directory, const std::string& arguments) {
    return runIn(directory, shellQuote(SYNTH_PATH) + " " + arguments);
}

// The sequence of a one-record FASTA text, header dropped.
std::string fastaSequence(const std::string& text) {
    std::string sequence;
    std::size_t at = text.find('\n') + 1;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        sequence += text.substr(at, end - at);
        at = end + 1;
    }
    return sequence;
}

std::string reverseComplement(const std::string& sequence) {
    std::string result(sequence.rbegin(), sequence.rend());
    // The string is already reversed, so only the bases are swapped here: AACG is read as GCAA and
    // becomes CGTT. Whatever is not A, C or G turns into A, which is right only for upper-case
    // ACGT.
    for (char& base : result) base = base == 'A' ? 'T' : base == 'C' ? 'G' : base == 'G' ? 'C' : 'A';
    return result;
}

bool isStop(const std::string& codon) { return codon == "TAA" || codon == "TAG" || codon == "TGA"; }
bool isStart(const std::string& codon) { return codon == "ATG" || codon == "GTG" || codon == "TTG"; }

// A gene on its own strand string: 0-based first bases of start and stop.
struct StrandGene {
    const std::string* strand = nullptr;
    long start = 0;
    long stop = 0;
};

// The result keeps a pointer to one of the two strings passed in, so both must outlive it; a
// temporary must not be passed.
StrandGene onStrand(const GeneLine& gene, const std::string& forward, const std::string& reverse) {
    const long length = static_cast<long>(forward.size());
    // Gene lines count from 1 and include both ends. With left 101 and right 700 the start codon
    // begins at index 100 and the stop codon, whose last base is index 699, at 697.
    if (gene.strand == '+') return {&forward, gene.left - 1, gene.right - 3};
    // Base p of the forward strand is index length - p on the reverse one. In a genome of 1000
    // bases the same gene 101 to 700 starts at 300, and its stop codon fills 897 to 899.
    return {&reverse, length - gene.right, length - gene.left - 2};
}

std::string codonAt(const StrandGene& gene, long position) { return gene.strand->substr(position, 3); }

// The most upstream in-frame start before the nearest in-frame stop upstream.
long longestFrameStart(const StrandGene& gene) {
    // Stays -1 when no start codon turns up before the walk ends.
    long best = -1;
    // Walks upstream codon by codon from the one before the stop, and ends at a stop codon or at
    // the beginning of the strand. Each start codon found replaces the one before, so the last one
    // kept is the farthest upstream.
    for (long p = gene.stop - 3; p >= 0 && !isStop(codonAt(gene, p)); p -= 3)
        if (isStart(codonAt(gene, p))) best = p;
    return best;
}

// AGGAGG with at most one base changed, ending 5 to 10 bases before the start.
bool hasMotifUpstream(const StrandGene& gene, long shortestSpacer = 5, long longestSpacer = 10) {
    for (long spacer = shortestSpacer; spacer <= longestSpacer; ++spacer) {
        // The spacer is the number of bases between the motif and the start codon. For a start at
        // 100 and a spacer of 5 the site is 89 to 94, with 95 to 99 in between. The start must lie
        // at least longestSpacer + 6 bases into the strand, or the index becomes negative.
        const std::string site = gene.strand->substr(gene.start - spacer - 6, 6);
        int differences = 0;
        for (int i = 0; i < 6; ++i) differences += site[i] != "AGGAGG"[i];
        if (differences <= 1) return true;
    }
    return false;
}

}  // namespace

TEST(SynthGenome, SameSeedGivesSameBytesAndAnotherSeedAnotherGenome) {
    TempDir dir;
    ASSERT_EQ(runSynth(dir.path, "--seed 5 --genes 40 --out a").status, 0);
    // The options come in another order than in the first run, so the bytes may depend on their
    // values only.
    ASSERT_EQ(runSynth(dir.path, "--genes 40 --out b --seed 5").status, 0);
    ASSERT_EQ(runSynth(dir.path, "--seed 6 --genes 40 --out c").status, 0);
    for (const char* name : generatedFiles) {
        // readFile gives an empty string for a file that is not there, and two missing files would
        // compare equal without this check.
        EXPECT_FALSE(readFile(dir.file(std::string("a/") + name)).empty()) << name;
        EXPECT_EQ(readFile(dir.file(std::string("a/") + name)), readFile(dir.file(std::string("b/") + name))) << name;
    }
    // Only the genome and the truth have to change with the seed; the other two files are not
    // compared here.
    EXPECT_NE(readFile(dir.file("a/genome.fna")), readFile(dir.file("c/genome.fna")));
    EXPECT_NE(readFile(dir.file("a/truth.txt")), readFile(dir.file("c/truth.txt")));
}

TEST(SynthGenome, ShippedExampleIsAFreshGeneration) {
    TempDir dir;
    ASSERT_EQ(runSynth(dir.path, "--seed 2024 --genes 500 --out .").status, 0);
    for (const char* name : generatedFiles) {
        const std::string shipped = readFile(std::string(EXAMPLE_DIR) + "/" + name);
        EXPECT_FALSE(shipped.empty()) << name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the message below and not two
        // whole genomes.
        EXPECT_TRUE(shipped == readFile(dir.file(name)))
            << "example/" << name << " differs from a fresh generation; regenerate it with the command in "
            << "example/README.md";
    }
}

TEST(SynthGenome, DefaultsWriteFiveHundredGenesOfSeedOneHere) {
    TempDir dir;
    // No --out is given, so the files are looked for in the working directory itself.
    const RunResult result = runSynth(dir.path, "");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    // Searching backwards from position 0 can only match at the very beginning, so this is a test
    // for a prefix.
    EXPECT_EQ(readFile(dir.file("genome.fna")).rfind(">synthetic seed=1\n", 0), 0u);
    EXPECT_EQ(readGeneLines(dir.file("genes.txt")).size(), 500u);
    EXPECT_EQ(readGeneLines(dir.file("truth.txt")).size(), 500u);
}

TEST(SynthGenome, SettingsAreTheExampleRunsSettings) {
    TempDir dir;
    ASSERT_EQ(runSynth(dir.path, "--seed 1 --genes 1 --out .").status, 0);
    // Spelled out in full, order of lines included. It is the same text that usualSettingsFile
    // gives for KALIX.
    EXPECT_EQ(readFile(dir.file("settings")),
              "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
              "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=KALIX\n");
}

TEST(SynthGenome, GenomeIsOneRecordOfSeventyColumns) {
    TempDir dir;
    ASSERT_EQ(runSynth(dir.path, "--seed 77 --genes 10 --out .").status, 0);
    const std::string text = readFile(dir.file("genome.fna"));
    ASSERT_EQ(text.rfind(">synthetic seed=77\n", 0), 0u);
    // The loop below needs this: with a final line feed each search succeeds and the position ends
    // at the size of the text. Without it the search would give npos, npos + 1 is 0, and the loop
    // would begin again.
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> lines;
    for (std::size_t at = text.find('\n') + 1; at < text.size(); at = text.find('\n', at) + 1)
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    // With a single line the width of 70 would never be checked, since the last line may be
    // shorter.
    ASSERT_GT(lines.size(), 1u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find_first_not_of("ACGT"), std::string::npos) << "line " << i;
        if (i + 1 < lines.size()) {
            EXPECT_EQ(lines[i].size(), 70u) << "line " << i;
        } else {
            EXPECT_GE(lines[i].size(), 1u);
        }
    }
}

// What the end-to-end test relies on: the truth is a real gene with the
// motif, the annotation is wrong for every gene but shares its stop, and the
// longest reading frame points at the truth only for a minority.
TEST(SynthGenome, PlantedGenesKeepTheirPromises) {
    TempDir dir;
    ASSERT_EQ(runSynth(dir.path, "--seed 3 --genes 300 --out .").status, 0);
    const std::string forward = fastaSequence(readFile(dir.file("genome.fna")));
    const std::string reverse = reverseComplement(forward);
    const long length = static_cast<long>(forward.size());
    const std::vector<GeneLine> truth = readGeneLines(dir.file("truth.txt"));
    const std::vector<GeneLine> annotation = readGeneLines(dir.file("genes.txt"));
    ASSERT_EQ(truth.size(), 300u);
    ASSERT_EQ(annotation.size(), truth.size());

    std::set<char> strands;
    // Counts the genes whose true start is also their farthest upstream one. With 12 % of 300
    // genes about 36 are expected, and the bounds at the end accept 15 to 60.
    int longestFrameIsTruth = 0;
    for (std::size_t g = 0; g < truth.size(); ++g) {
        SCOPED_TRACE("gene " + std::to_string(g + 1));
        const GeneLine& planted = truth[g];
        const GeneLine& annotated = annotation[g];
        strands.insert(planted.strand);
        // The reader's filter keeps it.
        ASSERT_TRUE(planted.strand == '+' || planted.strand == '-');
        ASSERT_GT(planted.left, 0);
        ASSERT_LT(planted.right, length);
        ASSERT_LT(planted.left, planted.right);
        // Both ends are part of the gene, hence the + 1: 101 to 700 is 600 bases, or 200 codons
        // with the stop.
        ASSERT_EQ((planted.right - planted.left + 1) % 3, 0);
        ASSERT_LT(2 * (planted.right - planted.left), length);
        const long geneLength = planted.right - planted.left + 1;
        EXPECT_GE(geneLength, 600);
        EXPECT_LE(geneLength, 1500);
        if (g > 0) {
            // Compares with the line before, so truth.txt must be in order of position. At least
            // 20 bases have to lie between two neighbours.
            EXPECT_GT(planted.left, truth[g - 1].right + 20) << "genes must not touch";
        }

        const StrandGene gene = onStrand(planted, forward, reverse);
        EXPECT_TRUE(isStart(codonAt(gene, gene.start)));
        EXPECT_TRUE(isStop(codonAt(gene, gene.stop)));
        // Goes up to the stop codon but leaves it out, since the line above has already required
        // it to be one.
        for (long p = gene.start; p < gene.stop; p += 3) ASSERT_FALSE(isStop(codonAt(gene, p))) << "at " << p;
        EXPECT_TRUE(hasMotifUpstream(gene));

        ASSERT_EQ(annotated.strand, planted.strand);
        // Both lines must end at the same stop codon; the start is the only thing the annotation
        // gets wrong.
        EXPECT_EQ(stopEnd(annotated), stopEnd(planted));
        const StrandGene wrong = onStrand(annotated, forward, reverse);
        EXPECT_NE(wrong.start, gene.start);
        // The difference is negative when the annotated start lies upstream, but the remainder of
        // a multiple of three is 0 either way.
        EXPECT_EQ((wrong.start - gene.start) % 3, 0);
        EXPECT_TRUE(isStart(codonAt(wrong, wrong.start)));
        // Leaves more than 40 codons before the stop: with the stop at 897 the annotated start
        // must lie below 777.
        EXPECT_LT(wrong.start, gene.stop - 3 * 40) << "the annotated start must stay a candidate";

        const long longest = longestFrameStart(gene);
        if (longest == gene.start) {
            ++longestFrameIsTruth;
        } else {
            // When the truth is not the farthest start, the farthest must be the annotated one, so
            // no unplanned start codon may appear further upstream.
            EXPECT_EQ(longest, wrong.start) << "a decoy gene is annotated at its longest-frame start";
        }
    }
    // Both strands have to occur, or half of onStrand would go unused.
    EXPECT_EQ(strands.size(), 2u);
    // 12 % of the genes have no decoy; 300 genes keep the share well inside.
    EXPECT_GE(longestFrameIsTruth, 15);
    EXPECT_LE(longestFrameIsTruth, 60);
}

// The variable-spacer design: the decoys and closing stops stay clear of the
// farthest motif, so the longest frame still starts at a decoy or the truth,
// and the genes without a motif are about the share asked for.
TEST(SynthGenome, VariableSpacersAndGenesWithoutMotif) {
    TempDir dir;
    ASSERT_EQ(runSynth(dir.path, "--seed 3 --genes 300 --spacers 4-14 --no-motif 20 --out .").status, 0);
    const std::string forward = fastaSequence(readFile(dir.file("genome.fna")));
    const std::string reverse = reverseComplement(forward);
    const std::vector<GeneLine> truth = readGeneLines(dir.file("truth.txt"));
    const std::vector<GeneLine> annotation = readGeneLines(dir.file("genes.txt"));
    ASSERT_EQ(truth.size(), 300u);
    int withMotif = 0;
    for (std::size_t g = 0; g < truth.size(); ++g) {
        const StrandGene gene = onStrand(truth[g], forward, reverse);
        const StrandGene wrong = onStrand(annotation[g], forward, reverse);
        const long longest = longestFrameStart(gene);
        // Holds for genes with and without a motif alike.
        EXPECT_TRUE(longest == gene.start || longest == wrong.start) << "gene " << g + 1;
        // The range searched must be the one given to --spacers; the default of 5 to 10 would miss
        // motifs planted outside it. A chance match counts too, as only the sequence is looked at.
        withMotif += hasMotifUpstream(gene, 4, 14) ? 1 : 0;
    }
    // With 20 % of 300 genes lacking the motif about 240 should have it. The bounds allow 10 to 30
    // % without.
    EXPECT_GE(withMotif, 210);
    EXPECT_LE(withMotif, 270);
}

TEST(SynthGenome, BadCommandLinesFailWithOneLine) {
    struct Case {
        const char* arguments;
        // The option or value that the error message has to quote, so that the user sees which
        // argument was refused.
        const char* mustName;
    };
    // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit number can
    // hold, so it must be refused and not wrap to 0.
    const Case cases[] = {
        {"--seed", "--seed"},
        {"--seed x", "'x'"},
        {"--seed -1", "'-1'"},
        {"--seed 18446744073709551616", "'18446744073709551616'"},
        {"--genes 0", "'0'"},
        {"--genes 12a", "'12a'"},
        {"--genes 100001", "'100001'"},
        {"--out", "--out"},
        {"--colour red", "'--colour'"},
        {"genome", "'genome'"},
        {"--out ''", "--out"},
        {"--out file/sub", "'file/sub'"},
        {"--spacers 10", "'10'"},
        {"--spacers 9-4", "'9-4'"},
        {"--spacers 0-5", "'0-5'"},
        {"--spacers 4-31", "'4-31'"},
        {"--no-motif 101", "'101'"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("file"), "a plain file, so no directory can be made below it\n");
        const RunResult result = runSynth(dir.path, c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_NE(result.output.find(c.mustName), std::string::npos) << c.arguments << ": " << result.output;
        // The first line feed must be the last character, which means exactly one line. Empty
        // output would pass here as well, but it fails the check above.
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << c.arguments << ": " << result.output;
        EXPECT_FALSE(fileExists(dir.file("genome.fna"))) << c.arguments;
    }
}
