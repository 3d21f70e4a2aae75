// Which records of an assembly come from one genome, found without bins:
// records are over-split by composition, the rest placed by how well each
// group's coding statistics explain their genes, and groups merged while
// one group's coding model explains the other's genes as well as the other
// explains its own. A start model learned per group then serves the genes
// of its own translation machinery only.
#pragma once

#include <string>
#include <vector>

#include "common/parallel.h"

#include "input/gene_record.h"
#include "input/genome.h"

namespace quillet {

struct GenomeGroups {
    // The group of each record, 0 .. count - 1, groups in the order of
    // their genes, most first. A record without genes joins group 0.
    std::vector<int> recordGroup;
    int count = 1;
    // Why the run keeps one group, when it does: "" when groups were
    // looked for and one was found.
    std::string oneGroupReason;
};

// The smallest group given a model of its own, in annotated genes: below
// it a group's model loses to a larger group's.
constexpr int leastGroupGenes = 100;
// Fewer genes than this in all are one group without a search.
constexpr int leastGenesToGroup = 200;

// Groups of the records of `genome` from the genes on them (strand
// positions, their starts as annotated).
// The groups are the same whatever the number of `workers`.
GenomeGroups findGenomeGroups(const Genome& genome, const std::vector<GeneRecord>& genes,
                              const Workers& workers = {});

}  // namespace quillet
