// The result files of whole runs, pinned by a hash of their bytes: a faster
// training or scoring must not change a single character. The pinned values
// come from the first, straightforward implementation (before any of the
// speed work) and were checked equal on these genomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"

namespace {

// 64-bit FNV-1a: small, and any changed byte changes it.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
    return hash;
}

struct GoldenRun {
    const char* name;
    const char* genome;      // relative to the data folder
    const char* annotation;
    const char* format;
    std::uint64_t predictions, candidates, parameters;
};

void checkRun(const std::string& folder, const GoldenRun& run, const std::string& method = "") {
    TempDir dir;
    writeFile(dir.file("settings"),
              "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
              "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=" + std::string(run.format) + "\n" +
                  (method.empty() ? "" : "METHOD=" + method + "\n"));
    const RunResult result = runOrnifexIn(
        dir.path, shellQuote(folder + "/" + run.genome) + " " + shellQuote(folder + "/" + run.annotation));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(fnv1a(readFile(dir.file("tis_predictions.txt"))), run.predictions) << run.name;
    EXPECT_EQ(fnv1a(readFile(dir.file("all_candidates.txt"))), run.candidates) << run.name;
    EXPECT_EQ(fnv1a(readFile(dir.file("paramters.txt"))), run.parameters) << run.name;
}

TEST(GoldenOutputs, ShippedExample) {
    checkRun(EXAMPLE_DIR, {"example", "genome.fna", "genes.txt", "KALIX", 0xaa64acb452d6ce7dULL, 0xaf3f85a76ad912caULL, 0xc0a4716564938668ULL});
}

// The shipped example with characters that are no bases put in: a "-" every
// 1009 bases and a stretch of 30 "*" every 50,000, so that windows and
// candidates with a non-base in reach are left out on every path. Pinned
// before choices of starts passed over candidates that cannot win.
TEST(GoldenOutputs, CombinedMethodOverNonBases) {
    TempDir data;
    std::string text = readFile(std::string(EXAMPLE_DIR) + "/genome.fna"), gapped;
    long long base = 0;
    bool header = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 0 || text[i - 1] == '\n') header = c == '>';
        if (!header && c != '\n') {
            if (base % 1009 == 500) c = '-';
            if (base % 50000 >= 100 && base % 50000 < 130) c = '*';
            ++base;
        }
        gapped += c;
    }
    writeFile(data.file("genome.fna"), gapped);
    writeFile(data.file("genes.txt"), readFile(std::string(EXAMPLE_DIR) + "/genes.txt"));
    checkRun(data.path,
             {"example with non-bases", "genome.fna", "genes.txt", "KALIX", 0x19f9267b459b5dc1ULL, 0xd716dbc7256c6b08ULL,
              0xc6984c4e3dbc7722ULL},
             "COMBINED");
}

TEST(GoldenOutputs, RealGenomes) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    const GoldenRun runs[] = {
        {"small glimmer3", "small/genome.fna", "small/glimmer3.predict", "GLIMMER3", 0x96b903801685bfe5ULL, 0xa78047f13561b31bULL, 0x03ea31fa1d4b5833ULL},
        {"small kalix", "small/genome.fna", "small/prodigal.genes", "KALIX", 0x6e1c6dc6ba7d30d0ULL, 0x1cca3da99677c591ULL, 0x4e080a9721d633d9ULL},
        {"cdip glimmer3", "cdip/genome.fna", "cdip/glimmer3.predict", "GLIMMER3", 0x2d1efb4b6f8fdf2aULL, 0xc61ac8b54afc871aULL, 0xa281397cd6443fc4ULL},
        {"cdip kalix", "cdip/genome.fna", "cdip/prodigal.genes", "KALIX", 0xc8e5a6548d175331ULL, 0x0e4cf12180f788dcULL, 0xbfe1d085d87fa97eULL},
    };
    for (const GoldenRun& run : runs) checkRun(data, run);
}

// The combined method pinned the same way: its starts and posteriors, and
// its report of the backed-off window chains it scored with.
TEST(GoldenOutputs, CombinedMethod) {
    checkRun(EXAMPLE_DIR, {"example", "genome.fna", "genes.txt", "KALIX", 0xa88f771518af6944ULL, 0x20908ea8688fdd36ULL, 0x39bcc730c1bde824ULL}, "COMBINED");
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    const GoldenRun runs[] = {
        {"small glimmer3", "small/genome.fna", "small/glimmer3.predict", "GLIMMER3", 0x831a3678cda9a51dULL, 0xc0a795bdc0a762e6ULL, 0x899045fc485f7702ULL},
        {"small kalix", "small/genome.fna", "small/prodigal.genes", "KALIX", 0x69d480aad80bc275ULL, 0x29fc686a9f8724b4ULL, 0x3cbdfabf6b142bb6ULL},
        {"cdip glimmer3", "cdip/genome.fna", "cdip/glimmer3.predict", "GLIMMER3", 0xf9d86d4d5cd816d7ULL, 0xecfb5a776fc865b4ULL, 0xdc94fdb80231473fULL},
        {"cdip kalix", "cdip/genome.fna", "cdip/prodigal.genes", "KALIX", 0x76d0cf9bfc964ee9ULL, 0x6e467ab87e6d2001ULL, 0x2c4687573b80efe1ULL},
    };
    for (const GoldenRun& run : runs) checkRun(data, run, "COMBINED");
}

}  // namespace
