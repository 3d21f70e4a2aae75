// Fuzz target: one annotation converter (chosen when built, QUILLET_FORMAT)
// followed by the gene list reader, on arbitrary annotation text.
#include <cstdint>
#include <cstdlib>

#include "fuzz_checks.h"

#ifndef QUILLET_FORMAT
#error "QUILLET_FORMAT names the converter under test"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!checkAnnotationText(std::string(reinterpret_cast<const char*>(data), size), QUILLET_FORMAT).empty())
        std::abort();
    return 0;
}
