// The NCBI genetic codes in use by bacteria and archaea, as the run and the
// Python module both name them.
#pragma once

#include <cstddef>

namespace quillet {

// 11 the bacterial, archaeal and plastid code; 4 (Mycoplasma,
// Spiroplasma) and 25 (SR1, Gracilibacteria), which read TGA as an amino
// acid; 1, the standard code, has the stops of 11.
struct GeneticCode {
    int table;
    const char* stops;  // comma-separated, "TAA,TAG,TGA"
};

extern const GeneticCode geneticCodes[4];

// The code of NCBI number `table`, or null for one no bacterium uses.
const GeneticCode* findGeneticCode(int table);

}  // namespace quillet
