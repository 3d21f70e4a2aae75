// Fuzz target: the settings reader on arbitrary file text.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "model/candidates.h"
#include "run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunSettings settings;
    std::ostringstream console;
    const std::string problem = parseSettings(text, console, settings);
    // The echo always opens with its heading, and a refusal is one line.
    if (console.str().rfind("SETTINGS ...\n", 0) != 0) std::abort();
    if (problem.find('\n') != std::string::npos) std::abort();
    if (problem.empty()) {
        // Accepted settings are what the model can be built from.
        if (settings.upstream < 0 || settings.downstream < 0) std::abort();
        if (settings.maxOrder >= 0) {
            const double bytes = 3.0 * std::pow(4.0, settings.maxOrder + 1.0) *
                                 (static_cast<double>(settings.upstream) + settings.downstream + 3.0) * 8.0;
            if (bytes > 1024.0 * 1024.0 * 1024.0) std::abort();
        }
        const SearchSettings search = searchSettings(settings);
        (void)search;
    }
    return 0;
}
