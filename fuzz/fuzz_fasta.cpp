// Fuzz target: the FASTA reader, then strands and composition, on arbitrary text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/genome.h"
#include "input/genome_reader.h"

// Turns the fuzzer's bytes into a read, a genome and a GC percentage, one feeding the next, and
// aborts as soon as a result breaks a rule, so that a wrong value counts as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    GenomeRead read;
    encodeFasta(text, read);
    if (read.sequence.size() > text.size() || read.ignoredRecords < 0) std::abort();
    for (char code : read.sequence)
        if (code != '0' && code != '1' && code != '2' && code != '3' && code != '$') std::abort();
    const Genome genome = buildGenome(buildStrands(read.sequence));
    if (genome.length != static_cast<int>(read.sequence.size())) std::abort();
    // The reverse strand runs backwards: with 4 bases, i = 0 compares forwardStrand[0] with
    // reverseStrand[3].
    for (std::size_t i = 0; i < genome.forwardStrand.size(); ++i)
        if (genome.reverseStrand[genome.forwardStrand.size() - 1 - i] != complementBase(genome.forwardStrand[i]))
            std::abort();
    const double gc = gcContent(genome);
    if (!std::isfinite(gc) || gc < 0.0 || gc > 100.0 + 1e-9) std::abort();
    return 0;
}
