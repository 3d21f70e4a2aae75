// The usual search settings of the model tests: ATG, GTG, TTG and TAA, TAG, TGA.
#pragma once

#include "model/candidates.h"
#include "run/settings.h"

using namespace quillet;

inline SearchSettings search(int upstream, int downstream, int maxOrder) {
    SearchSettings s;
    s.upstream = upstream;
    s.downstream = downstream;
    s.maxOrder = maxOrder;
    s.startCodons = codonTable({14, 46, 62});
    s.stopCodons = codonTable({48, 50, 56});
    return s;
}
