// Large synthetic inputs for the scaling benchmark and its untimed smaller
// sibling in the test suite: a random genome and many random genes on it.
// Deterministic for a seed, so every machine measures the same input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LargeGene {
    long long left;   // file coordinates, 1-based, inclusive
    long long right;
    bool forward;
};

// 64-bit linear congruential step (Knuth's MMIX constants).
inline std::uint64_t largeRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
}

// Uniform bases: on average one stop codon every 21 codons in every frame,
// so each reading frame, and the candidate search in it, stays short.
inline std::string largeGenomeBases(long long length, std::uint64_t seed) {
    static const char* const letters = "ACGT";
    std::string bases(static_cast<std::size_t>(length), 'A');
    for (char& base : bases) base = letters[largeRandom(seed) % 4];
    return bases;
}

// `count` genes of 100 to 599 codons at random places and strands, all
// passing the gene list filter; they overlap freely, as a dense annotation
// from several sources would.
inline std::vector<LargeGene> largeGenes(long long genomeLength, long long count, std::uint64_t seed) {
    std::vector<LargeGene> genes;
    genes.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
        const long long codons = 100 + static_cast<long long>(largeRandom(seed) % 500);
        const long long left = 1 + static_cast<long long>(largeRandom(seed) % static_cast<std::uint64_t>(genomeLength - 3 * codons - 2));
        genes.push_back({left, left + 3 * codons - 1, largeRandom(seed) % 2 == 0});
    }
    return genes;
}

// Writes a stop codon at the 3' end of every gene, as a real annotation's
// genes have one (a run stops on an annotation whose genes mostly lack it).
// A later gene's stop may overwrite part of an earlier one's where they meet.
inline void plantStopCodons(std::string& bases, const std::vector<LargeGene>& genes) {
    for (const LargeGene& gene : genes) {
        if (gene.forward)
            bases.replace(static_cast<std::size_t>(gene.right - 3), 3, "TAA");
        else
            bases.replace(static_cast<std::size_t>(gene.left - 1), 3, "TTA");
    }
}

inline std::string fastaOf(const std::string& bases, std::size_t lineLength) {
    std::string text = ">synthetic large genome\n";
    text.reserve(bases.size() + bases.size() / lineLength + 64);
    for (std::size_t at = 0; at < bases.size(); at += lineLength) {
        text.append(bases, at, lineLength);
        text += '\n';
    }
    return text;
}

inline std::string kalixOf(const std::vector<LargeGene>& genes) {
    std::string text;
    for (const LargeGene& gene : genes)
        text += std::to_string(gene.left) + " " + std::to_string(gene.right) + (gene.forward ? " +\n" : " -\n");
    return text;
}

inline std::string glimmer3Of(const std::vector<LargeGene>& genes) {
    std::string text = ">synthetic large genome\n";
    long long id = 0;
    for (const LargeGene& gene : genes) {
        const long long start = gene.forward ? gene.left : gene.right;
        const long long end = gene.forward ? gene.right : gene.left;
        text += "orf" + std::to_string(++id) + " " + std::to_string(start) + " " + std::to_string(end) +
                (gene.forward ? " +1 9.99\n" : " -1 9.99\n");
    }
    return text;
}

inline std::string proteinTableOf(const std::vector<LargeGene>& genes) {
    std::string text = "synthetic large genome\n" + std::to_string(genes.size()) +
                       " proteins\nLocation\tStrand\tLength\tPID\tGene\tSynonym\tCode\tCOG\tProduct\n";
    for (const LargeGene& gene : genes)
        text += std::to_string(gene.left) + ".." + std::to_string(gene.right) + (gene.forward ? "\t+\t" : "\t-\t") +
                std::to_string((gene.right - gene.left + 1) / 3 - 1) + "\t0\t-\tsyn\t-\t-\thypothetical protein\n";
    return text;
}
