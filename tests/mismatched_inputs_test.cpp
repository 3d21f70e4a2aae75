// A genome and an annotation that do not belong together stop the run with
// a line that says so, before any training, and leave no result file.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Runs the executable on pairs of genome and annotation files that do not fit and checks the exit
// status, the last output line and the absence of predictions. Each case is one row of a table,
// run in a fresh directory. A null options field selects the settings-file form, anything else the
// command-line form.
struct MismatchCase {
    const char* name;
    const char* genome;      // in the shared data folder
    const char* annotation;
    const char* options;
    const char* line;        // the failure line begins with it
};

TEST(MismatchedInputs, StopWithTheirCountAndWriteNothing) {
    const std::string data = sharedData();
    // The files lie outside the repository, so their absence skips the test instead of failing it.
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    const MismatchCase cases[] = {
        {"AnotherGenomesGenes", "ecol/genome.fna", "hsal/glimmer3.predict", "",
         " genes do not end in a stop codon of the set TAA,TAG,TGA: the genome "},
        {"AnotherGenomesGenesByTheSettingsFile", "ecol/genome.fna", "hsal/prodigal.genes", nullptr,
         " genes do not end in a stop codon of the set TAA,TAG,TGA: the genome "},
        {"StopCodonsThatDoNotFit", "ecol/genome.fna", "ecol/prodigal.genes", "--stops TTT",
         " genes do not end in a stop codon of the set TTT: "},
        {"GeneListAsGenome", "ecol/prodigal.genes", "ecol/prodigal.genes", "", "is no genome: "},
        {"ProteinTableAsGenome", "ecol/reference.ptt", "ecol/prodigal.genes", "", "is no genome: "},
    };
    for (const MismatchCase& c : cases) {
        TempDir dir;
        const std::string files = shellQuote(data + "/" + c.genome) + " " + shellQuote(data + "/" + c.annotation);
        RunResult run;
        if (c.options == nullptr) {
            writeFile(dir.file("settings"), usualSettingsFile("KALIX"));
            run = runOrnifexIn(dir.path, files);
        } else {
            run = runOrnifexIn(dir.path, std::string("-q ") + c.options + " -o out " + files);
        }
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.output;
        // The search starts before the final newline, which would otherwise be found itself and
        // leave the last line empty.
        const std::size_t lastLine = run.output.rfind('\n', run.output.size() - 2);
        const std::string last = run.output.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        EXPECT_NE(last.find(c.line), std::string::npos) << c.name << ": " << last;
        // The command-line form writes into out and the settings-file form into the working
        // directory, so both places are checked.
        EXPECT_FALSE(fileExists(dir.file("out/tis_predictions.txt"))) << c.name;
        EXPECT_FALSE(fileExists(dir.file("tis_predictions.txt"))) << c.name;
    }
}

}  // namespace
