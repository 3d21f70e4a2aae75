// ornifex: re-predicts the start codon of every gene of an initial annotation.
#include <iostream>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "run/invocation.h"

using namespace quillet;

int main(int argc, char** argv) {
    // The training frees and reallocates its tables at every iteration; kept
    // on the heap, that memory is reused instead of being returned to the
    // system and faulted in again.
    keepFreedMemory();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = runCommandLine(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
