// Replays the fuzz seed corpus and every input a fuzzer once broke the
// program with (tests/fixtures/regressions/<target>/) through the checks the
// fuzz targets make, so that these inputs stay covered by every build of the
// suite, the sanitizer build included, with or without clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../fuzz/fuzz_checks.h"
#include "../fuzz/small_genome.h"
#include "test_support.h"

namespace {

// tests/fixtures -> the repository -> fuzz/corpus, taken apart by name so
// that no folder on the way has to exist.
const std::string corpusDir =
    (std::filesystem::path(FIXTURE_DIR).parent_path().parent_path() / "fuzz" / "corpus").string();
const std::string regressionDir = std::string(FIXTURE_DIR) + "/regressions";

// The inputs of one target, seeds and regressions, in a fixed order.
std::vector<std::string> inputsOf(const std::string& target) {
    std::vector<std::string> paths;
    for (const std::string& root : {corpusDir, regressionDir}) {
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(root + "/" + target, missing))
            if (entry.is_regular_file()) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One whole run of the real executable in a fresh directory, then the same
// input through the in-memory core, as the whole-run target makes it.
std::string replayRun(const std::string& input) {
    std::string settings, annotation;
    splitRunInput(input, settings, annotation);
    if (runTooCostly(settings)) return {};
    TempDir dir;
    writeFile(dir.file("settings"), settings);
    writeFile(dir.file("genome.fna"), smallAssemblyFasta());
    writeFile(dir.file("annotation"), annotation);
    const RunResult result = runIn(dir.path, "timeout 60 " + shellQuote(ORNIFEX_PATH) + " genome.fna annotation");
    const std::string problem = checkRunFiles(result.status, dir.path);
    if (!problem.empty()) return problem;
    std::vector<SequenceView> records;
    for (const SmallRecord& record : smallAssemblyRecords()) records.push_back({record.id, record.bases});
    return checkCoreRun(settings, annotation, records);
}

std::string replay(const std::string& target, const std::string& input) {
    if (target == "settings") return checkSettingsText(input);
    if (target == "fasta") return checkFastaText(input);
    if (target == "annotation_genbank") return checkAnnotationText(input, "GENBANK");
    if (target == "annotation_genemarks") return checkAnnotationText(input, "GENEMARKS");
    if (target == "annotation_glimmer3") return checkAnnotationText(input, "GLIMMER3");
    if (target == "annotation_kalix") return checkAnnotationText(input, "KALIX");
    if (target == "annotation_gff3") return checkAnnotationText(input, "GFF3");
    if (target == "annotation_sco") return checkAnnotationText(input, "SCO");
    if (target == "annotation_prodigal") return checkAnnotationText(input, "PRODIGAL");
    if (target == "genbank_flat") return checkGenbankFlatText(input);
    return replayRun(input);
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, EveryKeptInputPassesItsTargetsChecks) {
    const std::vector<std::string> inputs = inputsOf(GetParam());
    ASSERT_FALSE(inputs.empty()) << "no seeds for " << GetParam();
    for (const std::string& path : inputs) EXPECT_EQ(replay(GetParam(), readFile(path)), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values("settings", "fasta", "annotation_genbank", "annotation_genemarks",
                                           "annotation_glimmer3", "annotation_kalix", "annotation_gff3", "annotation_sco",
                                           "annotation_prodigal", "genbank_flat",
                                           "run"));

// The whole-run input is split at its first "%%" line.
TEST(FuzzReplay, RunInputSplitsAtTheFirstMarkerLine) {
    struct Case {
        const char* input;
        const char* settings;
        const char* annotation;
    };
    const Case cases[] = {
        {"MAXORDER=1\n%%\n1 300 +\n", "MAXORDER=1\n", "1 300 +\n"},
        {"%%\n1 300 +\n%%\nx\n", "", "1 300 +\n%%\nx\n"},
        {"MAXORDER=1\n", "MAXORDER=1\n", ""},
        {"A=%%\n%%", "A=%%\n%%", ""},
    };
    for (const Case& c : cases) {
        std::string settings, annotation;
        splitRunInput(c.input, settings, annotation);
        EXPECT_EQ(settings, c.settings) << c.input;
        EXPECT_EQ(annotation, c.annotation) << c.input;
    }
}

}  // namespace
