// Sequence logos of the start model: what each class's table says about every
// window position, as letter stacks in bits, drawn into one SVG picture.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/probability_matrix.h"
#include "model/tis_model.h"

namespace quillet {

// During the run the tables hold natural logarithms; the report turns them
// into probabilities. The logo reads either.
enum class TableForm { probabilities, logarithms };

struct LogoColumn {
    int offset = 0;                       // window position relative to the codon's first base
    std::array<double, 4> probability{};  // A, C, G, T at that position
    double information = 0.0;             // 2 - entropy, in bits
    std::array<double, 4> height{};       // probability x information, in bits
};

struct ClassLogo {
    std::string title;
    std::vector<LogoColumn> columns;
};

// One logo column per table column: the distribution of the first base of the
// column's (k+1)-mers, summed over the k bases after it.
std::vector<LogoColumn> logoColumns(const ProbabilityMatrix& table, TableForm form, int upstream);

// The three classes of a trained model, whose tables are still in log form,
// in the order upstream false, true, downstream false.
std::vector<ClassLogo> modelLogos(const TisModel& model, int upstream);

// A motif's base probabilities as a logo, its first base at `firstOffset`
// from the start codon.
ClassLogo motifLogo(const std::string& title, const std::vector<std::array<double, 4>>& profile, int firstOffset);

// A self-contained SVG document: the logos stacked top to bottom under a
// heading naming the Markov order, codon columns shaded, y axis in bits.
std::string renderLogoSvg(const std::vector<ClassLogo>& logos, int order);

}  // namespace quillet
