// Writes a realistic IPR-12 dump for trying imports by hand:
//   gen_ipr_dump <file.dmp> [readings]   (100000 readings by default)

#include "ipr_dump_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr const char* usage =
    "usage: gen_ipr_dump FILE [READINGS]\n"
    "Writes an IPR-12 dump of READINGS readings (100000 by default) to FILE.\n";
}

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    // A name that looks like an option is a mistyped flag, not a file to fill with 25 MB.
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }
    korvel::bench::DumpShape shape;
    if (argc == 3) shape.readings = std::strtol(argv[2], nullptr, 10);
    if (shape.readings <= 0) {
        std::fprintf(stderr, "gen_ipr_dump: READINGS must be a positive number\n");
        return 2;
    }
    const long n = korvel::bench::write_ipr_dump(argv[1], shape);
    if (n < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%ld readings written to %s\n", n, argv[1]);
    return 0;
}
