// Fuzz target: the settings reader on arbitrary file text.
#include <cstdint>
#include <cstdlib>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!checkSettingsText(std::string(reinterpret_cast<const char*>(data), size)).empty()) std::abort();
    return 0;
}
