/*
 * Looks a table number up by linear search and returns a pointer into the static array, not a
 * copy.
 */
#include "common/genetic_code.h"

namespace quillet {

const GeneticCode geneticCodes[4] = {{11, "TAA,TAG,TGA"}, {4, "TAA,TAG"}, {25, "TAA,TAG"}, {1, "TAA,TAG,TGA"}};

const GeneticCode* findGeneticCode(int table) {
    for (const GeneticCode& code : geneticCodes)
        if (code.table == table) return &code;
    return nullptr;
}

}  // namespace quillet
