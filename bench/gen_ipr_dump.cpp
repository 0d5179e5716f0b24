// Writes a realistic IPR-12 dump for trying imports by hand:
//   gen_ipr_dump <file.dmp> [readings]   (100000 readings by default)

#include "ipr_dump_writer.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: gen_ipr_dump FILE [READINGS]\n");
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
