// The settings as the model reads them: plain values filled once by the run,
// so that the model never looks up at the settings file and its keys.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "common/parallel.h"

namespace quillet {

// Which start model the run trains: the three-class window model alone, or
// the window model combined with coding, motif, codon and neighbour evidence.
enum class StartMethod { windows, combined };

// Whether a run learns one start model for all its records, or looks for
// the records of each genome of a mixture and learns a model for each.
enum class GroupMode { single, automatic };

// Membership of the 64 proper codon codes in a codon set: the hot loops ask
// this for every codon they read.
using CodonTable = std::array<bool, 64>;

// Bytes of the three Markov tables at the highest order: 4^(k+1) rows of
// UPSTREAM + DOWNSTREAM + 3 doubles each, three classes.
inline double markovTableBytes(long long maxOrder, long long upstream, long long downstream) {
    return 3.0 * std::pow(4.0, static_cast<double>(maxOrder + 1)) * static_cast<double>(upstream + downstream + 3) * 8.0;
}

// A gibibyte of tables is far beyond any order that training data could fill,
// and keeps an absurd MAXORDER from exhausting memory before the first pass.
constexpr double markovTableByteLimit = 1024.0 * 1024.0 * 1024.0;

// Genes in one piece of the work that threads share: a piece outweighs
// handing it out many times over, and a small genome still makes dozens.
constexpr std::size_t geneGrain = 64;

struct SearchSettings {
    int upstream = 0;          // window bases before a candidate codon
    int downstream = 0;        // window bases after a candidate codon
    int maxOrder = 0;          // highest Markov order of the cascade
    CodonTable startCodons{};  // indexed by codon code (16*d0 + 4*d1 + d2)
    CodonTable stopCodons{};
    Workers workers;           // the threads the steps share; what they find is the same for any number
};

}  // namespace quillet
