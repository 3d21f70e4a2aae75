/*
 * Runs the executable with no arguments and expects the usage line and exit status 255.
 */
#include <gtest/gtest.h>

#include "test_support.h"

TEST(Smoke, WrongArgumentCountPrintsUsage) {
    TempDir dir;
    const RunResult result = runOrnifexIn(dir.path, "");
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.output.find("usage: Ornifex.exe FASTA_genome_sequence initial_annotations \n"), std::string::npos);
}
