// The fixed genome of the whole-run fuzz target and of its regression
// replays: 4000 pseudo-random bases holding four planted genes, two on each
// strand, each with a ribosome-binding motif before its ATG. The same bytes
// on every call, so a crash found by the fuzzer replays anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlantedGene {
    int left;   // file coordinates, 1-based, inclusive
    int right;
    bool forward;
};

// Lengths are whole codons and below half the genome, so every planted gene
// passes the gene list filter.
inline constexpr PlantedGene plantedGenes[] = {
    {201, 653, true}, {1001, 1603, true}, {2001, 2603, false}, {3001, 3453, false}};
inline constexpr int smallGenomeLength = 4000;

// 64-bit linear congruential step (Knuth's MMIX constants): tiny, portable
// and identical everywhere, which is all a fixed test genome needs.
inline std::uint64_t nextRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
}

inline char complementLetter(char base) {
    switch (base) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        default: return 'A';
    }
}

// One gene as read in its own direction: motif, spacer, ATG, codons without
// an in-frame stop, TAA. `length` counts start to stop codon inclusive.
inline std::string plantedGeneText(int length, std::uint64_t& state) {
    static const char* const letters = "ACGT";
    std::string gene = "ATG";
    while (static_cast<int>(gene.size()) < length - 3) {
        std::string codon;
        for (int b = 0; b < 3; ++b) codon += letters[nextRandom(state) % 4];
        if (codon == "TAA" || codon == "TAG" || codon == "TGA") continue;
        gene += codon;
    }
    return gene + "TAA";
}

// The genome as bases (no header, no line ends).
inline std::string smallGenomeBases() {
    static const char* const letters = "ACGT";
    std::uint64_t state = 20240607;
    std::string bases;
    for (int i = 0; i < smallGenomeLength; ++i) bases += letters[nextRandom(state) % 4];
    // The motif sits 12 bases before the start codon on the gene's strand.
    const std::string motif = "AGGAGG";
    for (const PlantedGene& planted : plantedGenes) {
        std::string gene = std::string(motif) + "ACGTAC" + plantedGeneText(planted.right - planted.left + 1, state);
        if (planted.forward) {
            bases.replace(static_cast<std::size_t>(planted.left - 1 - 12), gene.size(), gene);
        } else {
            std::string reverse(gene.rbegin(), gene.rend());
            for (char& c : reverse) c = complementLetter(c);
            bases.replace(static_cast<std::size_t>(planted.left - 1), reverse.size(), reverse);
        }
    }
    return bases;
}

// The genome as a FASTA file of 60-base lines.
inline std::string smallGenomeFasta() {
    const std::string bases = smallGenomeBases();
    std::string fasta = ">fuzz-genome planted genes for the whole-run target\n";
    for (std::size_t at = 0; at < bases.size(); at += 60) fasta += bases.substr(at, 60) + "\n";
    return fasta;
}

// The same genome with two more records, as the whole-run target reads it:
// a plasmid that holds the planted genes' first 1,200 bases again (so that
// genes may be named onto it) and a record of one base.
inline std::string smallAssemblyFasta() {
    const std::string plasmid = smallGenomeBases().substr(0, 1200);
    std::string fasta = smallGenomeFasta() + ">plasmid\n";
    for (std::size_t at = 0; at < plasmid.size(); at += 60) fasta += plasmid.substr(at, 60) + "\n";
    return fasta + ">tiny\nA\n";
}

// Input of the whole-run target: the settings text, a line "%%", then the
// annotation text. Without that line everything is settings.
inline void splitRunInput(const std::string& input, std::string& settings, std::string& annotation) {
    const std::string marker = "%%\n";
    std::size_t at = input.rfind(marker, 0) == 0 ? 0 : input.find("\n" + marker);
    if (at == std::string::npos) {
        settings = input;
        annotation.clear();
        return;
    }
    const std::size_t settingsEnd = at == 0 ? 0 : at + 1;
    settings = input.substr(0, settingsEnd);
    annotation = input.substr(settingsEnd + marker.size());
}

// The same three records in memory, id and bases, for the in-memory core.
struct SmallRecord {
    std::string id;
    std::string bases;
};

inline const std::vector<SmallRecord>& smallAssemblyRecords() {
    static const std::vector<SmallRecord> records = {
        {"fuzz-genome", smallGenomeBases()}, {"plasmid", smallGenomeBases().substr(0, 1200)}, {"tiny", "A"}};
    return records;
}
