// korvel-batch: survey databases built, filled, summarised and written out
// from the command line.

#include "output/batch_command.h"
#include "qc/batch_statistics.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return korvel::korvel_batch_command(
        args, stdout, stderr, [](const korvel::BatchOptions& o, std::FILE* out, std::FILE* err) {
            return korvel::run_batch_statistics({o.database, o.statistics.value_or(""), o.lines}, out, err);
        });
}
