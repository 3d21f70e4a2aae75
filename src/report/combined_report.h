// What the combined start model learned beyond the window tables, for people
// to read after the window model's report, and its motifs as logos.
#pragma once

#include <string>
#include <vector>

#include "model/combined.h"
#include "report/logo_svg.h"

namespace quillet {

// The added parameters as text, section by section.
std::string combinedParameterText(const CombinedModel& combined);

// A logo for each motif that was learned, at its most frequent distance.
std::vector<ClassLogo> combinedMotifLogos(const CombinedModel& combined);

}  // namespace quillet
