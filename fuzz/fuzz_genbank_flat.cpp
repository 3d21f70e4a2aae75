// Fuzz target: the GenBank flat file reader, then the corrected copy with
// every movable start moved, read back, on arbitrary text.
#include <cstdint>
#include <cstdlib>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!checkGenbankFlatText(std::string(reinterpret_cast<const char*>(data), size)).empty()) std::abort();
    return 0;
}
