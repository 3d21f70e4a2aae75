// A trained model as bytes, so that it can be stored, pickled and shared
// between processes.
#pragma once

#include <string>

#include "model/start_method.h"
#include "quillet/quillet.h"

namespace quillet {

// What a TrainedModel holds: the settings it was trained with and what it
// learned (no genome, no genes).
struct ModelState {
    Settings settings;
    StartModelRun model;
};

// The bytes begin with a magic word and a format version; numbers are
// stored in the machine's own byte order, which the magic word checks.
std::string modelBytes(const ModelState& state);

// Throws FormatError for bytes that are no model of this format.
ModelState modelFromBytes(const std::string& bytes);

}  // namespace quillet
