// Fuzz target: one whole run of the in-memory core on the fixed small genome
// of three records, with fuzzed settings and annotation (split as
// splitRunInput says): nothing is written to disk, so the fuzzer runs as
// fast as the method. The regression test replays the same inputs through
// the command line as well.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "small_genome.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<SequenceView> records = [] {
        std::vector<SequenceView> views;
        for (const SmallRecord& record : smallAssemblyRecords()) views.push_back({record.id, record.bases});
        return views;
    }();
    std::string settingsText, annotationText;
    splitRunInput(std::string(reinterpret_cast<const char*>(data), size), settingsText, annotationText);
    if (runTooCostly(settingsText)) return 0;
    if (!checkCoreRun(settingsText, annotationText, records).empty()) std::abort();
    return 0;
}
