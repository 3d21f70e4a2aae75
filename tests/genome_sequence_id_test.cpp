// The sequence id the genome reader keeps from the FASTA header.
#include <gtest/gtest.h>

#include "input/genome_reader.h"

using namespace quillet;

TEST(GenomeSequenceId, FirstWordOfTheHeader) {
    struct Case {
        const char* fasta;
        const char* id;
        const char* sequence;
    };
    // The id ends at the first blank, tab or line end, and blanks before it are skipped, so ">
    // spaced id" gives "spaced". A header without a word, or no header at all, gives an empty id.
    // The sequence holds one digit per base: A is 0, C 1, G 2 and T 3.
    const Case cases[] = {
        {">NZ_LN831026.1 Corynebacterium diphtheriae chromosome 1\nACGT\n", "NZ_LN831026.1", "0123"},
        {">contig_1\r\nACGT\r\n", "contig_1", "0123"},
        {">chr\tdescription\nACGT\n", "chr", "0123"},
        {">  spaced id\nACGT\n", "spaced", "0123"},
        {">gi|49175990|ref|NC_000913.2|\nAC\n", "gi|49175990|ref|NC_000913.2|", "01"},
        {">\nACGT\n", "", "0123"},
        {"> \nACGT\n", "", "0123"},
        {">only\rAC\r", "only", "01"},
        {">only", "only", ""},
        {"ACGT\nACGT\n", "", "01230123"},
        {"\n\n>late\nAC\n", "late", "01"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const GenomeRead read = encodeGenomeText(c.fasta);
        // Empty text gives one record too. The assertion has to come before records[0] is read.
        ASSERT_EQ(read.records.size(), 1u) << c.fasta;
        EXPECT_EQ(read.records[0].id, c.id) << c.fasta;
        EXPECT_EQ(read.records[0].sequence, c.sequence) << c.fasta;
    }
}
