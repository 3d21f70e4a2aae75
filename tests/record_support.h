// A gene record with the fields the tests set: ends (or strand positions),
// strand and posteriors.
#pragma once

#include "input/gene_record.h"

inline GeneRecord makeRecord(int start, int stop, bool forward = true, double upstreamFalse = 0, double truth = 0,
                             double downstreamFalse = 0) {
    GeneRecord record;
    record.start = start;
    record.stop = stop;
    record.forward = forward ? 1 : 0;
    record.pUpstreamFalse = upstreamFalse;
    record.pTrue = truth;
    record.pDownstreamFalse = downstreamFalse;
    return record;
}
