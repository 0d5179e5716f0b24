// korvel-batch: survey databases built, filled and summarised from the
// command line.

#include "import/batch_import.h"
#include "qc/batch_statistics.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return korvel::korvel_batch_main(
        args, stdout, stderr, [](const korvel::BatchOptions& o, std::FILE* out, std::FILE* err) {
            return korvel::run_batch_statistics({o.database, o.statistics.value_or(""), o.lines}, out, err);
        });
}
