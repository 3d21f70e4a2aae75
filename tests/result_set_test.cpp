// The result files of a run come as one set: a run that fails or is stopped
// leaves none of them (nor a part, nor the directory it made), and a run
// into a directory of an earlier run's results leaves only its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

const char* const results[] = {"tis_predictions.txt", "all_candidates.txt", "paramters.txt", "tis_model.svg",
                               "tis_predictions.gff3", "proteins.faa",     "genes.ffn",      "corrected.gff3",
                               "corrected.gbff"};

std::string example(const char* name) { return shellQuote(std::string(EXAMPLE_DIR) + "/" + name); }

TEST(ResultSet, AnEarlierRunsResultsDoNotStayBesideThisOnes) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    // A GenBank run's copy and a logo, which a list run with no model writes neither of.
    writeFile(dir.file("out/corrected.gbff"), "LOCUS       earlier\n//\n");
    writeFile(dir.file("out/tis_model.svg"), "<svg/>\n");
    writeFile(dir.file("out/notes.txt"), "the user's own\n");
    const RunResult run = runOrnifexIn(dir.path, "-q -k -1 -o out " + example("genome.fna") + " " + example("genes.txt"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fileExists(dir.file("out/corrected.gbff")));
    EXPECT_FALSE(fileExists(dir.file("out/tis_model.svg")));
    EXPECT_TRUE(fileExists(dir.file("out/notes.txt")));
    for (const char* name : {"tis_predictions.txt", "proteins.faa", "tis_predictions.gff3"})
        EXPECT_TRUE(fileExists(dir.file("out/") + name)) << name;
}

TEST(ResultSet, AFailedRunLeavesNothingItMade) {
    TempDir dir;
    const RunResult run = runOrnifexIn(dir.path, "-q -o new/deeper missing.fna " + example("genes.txt"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(fileExists(dir.file("new")));
    // A directory that was there stays, empty or not.
    std::filesystem::create_directory(dir.file("there"));
    EXPECT_EQ(runOrnifexIn(dir.path, "-q -o there missing.fna " + example("genes.txt")).status, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("there")));
}

// Stopped at any moment, from reading to renaming, the run exits with the
// shell's status for the signal and leaves nothing; stopped once the set is
// in place, it leaves the whole set.
TEST(ResultSet, AStoppedRunLeavesNoPartAndNoResult) {
    TempDir dir;
    ASSERT_EQ(runIn(dir.path, shellQuote(SYNTH_PATH) + " --genes 6000 --out big > /dev/null").status, 0);
    if (runIn(dir.path, "command -v timeout >/dev/null").status != 0) GTEST_SKIP() << "no timeout(1)";
    int stopped = 0;
    for (const char* signal : {"TERM", "INT"})
        for (const char* delay : {"0.05", "0.2", "0.35", "0.5", "0.6"}) {
            const std::string out = std::string("out_") + signal + delay;
            const RunResult run =
                runIn(dir.path, std::string("timeout --preserve-status -s ") + signal + " " + delay + " " +
                                    shellQuote(ORNIFEX_PATH) + " -q -o " + out + "/x big/genome.fna big/genes.txt");
            if (run.status == 0) continue;  // done before the signal came
            ++stopped;
            EXPECT_EQ(run.status, std::string(signal) == "TERM" ? 143 : 130) << delay << ": " << run.output;
            const bool whole = fileExists(dir.file(out + "/x/tis_predictions.txt"));
            if (!whole) {
                EXPECT_FALSE(fileExists(dir.file(out))) << signal << " after " << delay << " s left " << out;
            }
            for (const char* name : results) {
                const bool written = std::string(name).rfind("corrected", 0) != 0;
                EXPECT_EQ(fileExists(dir.file(out + "/x/") + name), whole && written) << name;
                EXPECT_FALSE(fileExists(dir.file(out + "/x/") + name + ".part")) << name;
            }
        }
    EXPECT_GT(stopped, 0);
}

}  // namespace
