// -t/--threads end to end: the real executable on one thread and on
// several writes every result file byte for byte the same, on a synthetic
// genome, on a draft of two genomes that the run tells apart, and on a real
// genome; and a bad number of threads is refused with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Every file of a result directory, by name.
std::vector<std::string> resultNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives entries in no particular order, and the lists are compared
    // element by element.
    std::sort(names.begin(), names.end());
    return names;
}

// The console report without the lines that name the threads and the
// output directory.
std::string reportLines(const std::string& output) {
    std::istringstream in(output);
    std::string kept;
    // Those two lines differ between runs by design, as each run has its own thread count and
    // directory. The remaining lines keep their order, so a report printed in another order still
    // shows as a difference.
    for (std::string line; std::getline(in, line);)
        if (line.find("THREADS:") == std::string::npos && line.find("OUTPUT DIRECTORY:") == std::string::npos)
            kept += line + '\n';
    return kept;
}

// Runs `arguments` on 1, 2, 4 and 7 threads, each into its own directory,
// and compares every file, and the console report, with the one-thread run's.
void expectTheSameFilesOnAnyThreads(const std::string& dir, const std::string& arguments) {
    // The reference for the other runs. It uses the short option and they use the long one, so
    // both spellings are tried.
    const RunResult one = runOrnifexIn(dir, "-t 1 -o t1 " + arguments);
    // A failed ASSERT leaves only this function; the test that called it goes on with its next
    // line.
    ASSERT_EQ(one.status, 0) << one.output;
    const std::vector<std::string> names = resultNames(dir + "/t1");
    // Keeps the comparison from passing on a run that wrote hardly anything.
    ASSERT_GE(names.size(), 7u);
    for (const int threads : {2, 4, 7}) {
        const std::string out = "t" + std::to_string(threads);
        const RunResult many = runOrnifexIn(dir, "--threads " + std::to_string(threads) + " -o " + out + " " + arguments);
        ASSERT_EQ(many.status, 0) << many.output;
        EXPECT_EQ(reportLines(many.output), reportLines(one.output)) << threads << " threads: " << arguments;
        // Comparing the names as well catches a file that only one of the runs wrote, which the
        // loop below would miss if it were extra.
        EXPECT_EQ(resultNames(dir + "/" + out), names) << threads << " threads";
        for (const std::string& name : names)
            EXPECT_TRUE(readFile(dir + "/t1/" + name) == readFile(dir + "/" + out + "/" + name))
                << name << " differs on " << threads << " threads: " << arguments;
    }
}

// Returns nothing because ASSERT can only be used in a void function.
void synthesise(const std::string& dir, const std::string& arguments) {
    const RunResult made = runIn(dir, shellQuote(SYNTH_PATH) + " " + arguments);
    ASSERT_EQ(made.status, 0) << made.output;
}

std::string sequenceOf(const std::string& fastaPath) {
    std::istringstream in(readFile(fastaPath));
    std::string bases;
    // Header lines are dropped and the rest is joined, so position p of a gene list is index p - 1
    // of the result.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '>') bases += line;
    return bases;
}

TEST(Threads, EveryResultFileIsTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    synthesise(dir.path, "--seed 5 --genes 1500 --out one");
    for (const char* method : {"COMBINED", "WINDOWS"})
        expectTheSameFilesOnAnyThreads(dir.path, std::string("--method ") + method + " -f KALIX one/genome.fna one/genes.txt");

    // A draft of two genomes of other composition, each cut into contigs of
    // 25 genes at the gaps between genes, with its genes as GFF3: grouped
    // in auto mode, with the corrected copy.
    synthesise(dir.path, "--seed 11 --genes 500 --gc 35 --out a");
    // Differs from the first genome in GC share, 65 against 35, and in the spacer range, which
    // gives the run two kinds of genome to tell apart.
    synthesise(dir.path, "--seed 12 --genes 500 --gc 65 --spacers 1-3 --out b");
    std::string fasta, gff = "##gff-version 3\n";
    for (const std::string genome : {"a", "b"}) {
        const std::string bases = sequenceOf(dir.file(genome + "/genome.fna"));
        struct Gene {
            long long left, right;
            char strand;
        };
        std::vector<Gene> genes;
        std::istringstream in(readFile(dir.file(genome + "/genes.txt")));
        for (Gene gene{}; in >> gene.left >> gene.right >> gene.strand;) genes.push_back(gene);
        // The cuts below use the gap between one gene and the next in the list, so the list must
        // be in order of position.
        std::sort(genes.begin(), genes.end(), [](const Gene& x, const Gene& y) { return x.left < y.left; });
        // First base of the current contig, counted from 1 like the gene positions.
        long long from = 1;
        // 500 genes in steps of 25 make 20 contigs for each genome.
        for (std::size_t first = 0, contig = 1; first < genes.size(); first += 25, ++contig) {
            const std::size_t end = std::min(genes.size(), first + 25);
            // The last contig takes everything up to the end of the sequence. The others end in
            // the middle of the gap: with one gene ending at 5000 and the next starting at 5101
            // the cut is after base 5050, so no gene is split.
            const long long to = end == genes.size() ? static_cast<long long>(bases.size())
                                                     : (genes[end - 1].right + genes[end].left) / 2;
            const std::string name = genome + "_" + std::to_string(contig);
            // Both ends belong to the contig, so 5051 to 9000 is index 5050 with a length of 3950.
            fasta += ">" + name + "\n" + bases.substr(static_cast<std::size_t>(from - 1),
                                                      static_cast<std::size_t>(to - from + 1)) + "\n";
            // Positions are counted anew in each contig: a gene at 5101 in a contig that begins at
            // 5051 starts at 51. The ID takes the genome's letter and the gene's number in the
            // whole genome, so it stays unique across the draft.
            for (std::size_t g = first; g < end; ++g)
                gff += name + "\tsynth\tCDS\t" + std::to_string(genes[g].left - from + 1) + "\t" +
                       std::to_string(genes[g].right - from + 1) + "\t.\t" + genes[g].strand + "\t0\tID=" + genome +
                       std::to_string(g + 1) + "\n";
            // The next contig begins right after the cut, so no base is lost or used twice.
            from = to + 1;
        }
    }
    writeFile(dir.file("draft.fna"), fasta);
    writeFile(dir.file("draft.gff3"), gff);
    const RunResult grouped = runOrnifexIn(dir.path, "-t 3 -o grouped draft.fna draft.gff3");
    ASSERT_EQ(grouped.status, 0) << grouped.output;
    // Makes sure that the run really found two groups; otherwise the comparison below could pass
    // without grouping being tried.
    EXPECT_NE(grouped.output.find("2, A START MODEL FOR EACH"), std::string::npos) << grouped.output;
    EXPECT_NE(grouped.output.find("  THREADS: 3\n"), std::string::npos) << grouped.output;
    // Writes into t1, t2, t4 and t7 again, over the results of the earlier calls. The checks that
    // follow read t1 and t4 and need the draft's results there, so they must come after this call.
    expectTheSameFilesOnAnyThreads(dir.path, "draft.fna draft.gff3");
    EXPECT_TRUE(fileExists(dir.file("t4/corrected.gff3")));

    // The settings file's THREADS gives the same files as the option.
    writeFile(dir.file("threads.settings"), "METHOD=COMBINED\nMODE=auto\nTHREADS=4\n");
    // No -t is given here, so the number of threads can come only from the settings file.
    const RunResult fromFile = runOrnifexIn(dir.path, "-q -s threads.settings -o file draft.fna draft.gff3");
    ASSERT_EQ(fromFile.status, 0) << fromFile.output;
    // The one-thread results of the draft are the reference again, this time for a run set up by a
    // file.
    for (const std::string& name : resultNames(dir.file("t1")))
        EXPECT_TRUE(readFile(dir.file("t1/" + name)) == readFile(dir.file("file/" + name))) << name;
}

TEST(Threads, ARealGenomeGivesTheSameFilesOnAnyNumberOfThreads) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    TempDir dir;
    expectTheSameFilesOnAnyThreads(dir.path, shellQuote(data + "/cdip/genome.fna") + " " +
                                                 shellQuote(data + "/cdip/glimmer3.predict"));
    // The second genome brings its genes in another format and reuses the same output directories.
    expectTheSameFilesOnAnyThreads(dir.path, shellQuote(data + "/bsub/genome.fna") + " " +
                                                 shellQuote(data + "/bsub/prodigal.gff"));
}

TEST(Threads, ABadNumberOfThreadsIsRefusedWithOneLine) {
    TempDir dir;
    const std::string inputs = shellQuote(std::string(EXAMPLE_DIR) + "/genome.fna") + " " +
                               shellQuote(std::string(EXAMPLE_DIR) + "/genes.txt");
    struct Case {
        const char* option;
        // The expected first line of output. It names the option and value in one form whatever
        // way they were typed: --threads=257 is reported as --threads 257, and an empty value as
        // ''.
        const char* line;
    };
    const Case cases[] = {
        {"-t 0", "ornifex: -t 0: give a whole number of threads from 1 to 256\n"},
        {"-t abc", "ornifex: -t abc: give a whole number of threads from 1 to 256\n"},
        {"-t -1", "ornifex: -t -1: give a whole number of threads from 1 to 256\n"},
        {"--threads=257", "ornifex: --threads 257: give a whole number of threads from 1 to 256\n"},
        {"--threads ''", "ornifex: --threads '': give a whole number of threads from 1 to 256\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = runOrnifexIn(dir.path, std::string(c.option) + " -q -o out " + inputs + "");
        // A bad option ends with 2, a bad value in the settings file, further down, with 1.
        EXPECT_EQ(result.status, 2) << c.option;
        // Only the first line is compared. Output without a line feed gives an empty string here,
        // since npos + 1 is 0, and so fails.
        EXPECT_EQ(result.output.substr(0, result.output.find('\n') + 1), c.line) << c.option;
        // The number must be refused before any prediction is written.
        EXPECT_FALSE(fileExists(dir.file("out/tis_predictions.txt"))) << c.option;
    }
    for (const char* value : {"0", "-2", "1000"}) {
        writeFile(dir.file("bad.settings"), std::string("THREADS=") + value + "\n");
        const RunResult result = runOrnifexIn(dir.path, "-q -s bad.settings -o out " + inputs + "");
        EXPECT_EQ(result.status, 1) << value;
        // Here the whole output is compared, so nothing may follow the message.
        EXPECT_EQ(result.output, std::string("Setting THREADS=") + value +
                                     " is out of range: give a number of threads from 1 to 256.\n");
    }
}

}  // namespace
