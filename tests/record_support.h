// Gene records with the fields the tests set: strand positions or file ends,
// strand and posteriors.
#pragma once

#include "input/gene_record.h"

using namespace quillet;

inline GeneRecord makeRecord(int start, int stop, bool forward = true, double upstreamFalse = 0, double truth = 0,
                             double downstreamFalse = 0) {
    GeneRecord record;
    record.start = start;
    record.stop = stop;
    record.forward = forward;
    record.posteriors = {truth, upstreamFalse, downstreamFalse};
    return record;
}

// A gene in file coordinates: left and right end, strand, posteriors, record.
inline FileGene makeFileGene(int left, int right, bool forward = true, double upstreamFalse = 0, double truth = 0,
                             double downstreamFalse = 0, int record = 0) {
    FileGene gene;
    gene.record = record;
    gene.left = left;
    gene.right = right;
    gene.forward = forward;
    gene.posteriors = {truth, upstreamFalse, downstreamFalse};
    return gene;
}
