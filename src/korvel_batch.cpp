// korvel-batch: survey databases built and filled from the command line.

#include "import/batch_import.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return korvel::korvel_batch_main(args, stdout, stderr);
}
