// ornifex: re-predicts the start codon of every gene of an initial annotation.
#include <iostream>
#include <string>
#include <vector>

#include "run/pipeline.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = runOrnifex(arguments, std::cout);
    std::cout.flush();
    return status;
}
