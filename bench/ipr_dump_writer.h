#pragma once
// Writes a realistic IPR-12 dump of a given number of readings: a
// dipole-dipole survey, a = 25 m, lines 100 m apart, one header block per
// line, six receiver dipoles a block and 14 windows a reading, the
// transmitter stepping along the line one a spacing per block.

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvel::bench {

struct DumpShape {
    long readings = 100000;
    int blocks_per_line = 40;
    int dipoles = 6;
    double a = 25.0;
    double on_time_s = 2.0;
    int first_line = 1;             // lines are named 100N, 200N, ... from this one
    double first_station = -500.0;  // C1 of each line's first block
};

// Returns the number of readings written, or -1 when the file cannot be written.
inline long write_ipr_dump(const std::string& path, const DumpShape& shape) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    auto coord = [](double v) { return fmt::format("{}{}", std::fabs(v), v < 0 ? 'W' : 'E'); };
    long written = 0;
    int line_index = shape.first_line - 1;
    std::string out;
    out.reserve(1 << 16);
    while (written < shape.readings) {
        ++line_index;
        const std::string line = fmt::format("{}N", line_index * 100);
        const int day = 1 + (line_index - 1) % 28;
        out += "        S C I N T R E X    I P R - 1 2     D A T A   D U M P\r\n";
        out += "IPR-12  Version 6.20\r\n";
        out += fmt::format("Job Number : {:<12}Date: {:02d}/03/97\r\n", "2417", day);
        out += fmt::format("Operator   : {:<12}Serial # {}\r\n", "RJM", 9411);
        out += fmt::format("P-Line     : {:<12}Units: m\r\n", line);
        out += fmt::format("Array      : {:<16}Mx    : 690 ms to 1050 ms\r\n", "Dipole-Dipole");
        out += "Tx Model   : IPC-7/2.5kW\r\nRx Gain    : Auto      Filter : 60 Hz\r\n";
        out += "Stack      : 8\r\nDelay      : 50 ms\r\nComment    : none\r\nDump Format: Full\r\n*\r\n";
        for (int b = 0; b < shape.blocks_per_line && written < shape.readings; ++b) {
            const double c1 = shape.first_station + b * shape.a;
            const double c2 = c1 + shape.a;
            std::string l1 = fmt::format("{:>7}|", coord(c2 + shape.a));
            for (int k = 0; k <= shape.dipoles; ++k) l1 += fmt::format("{:>8}", coord(c2 + shape.a * (k + 1)));
            out += l1 + "\r\n";
            const int seconds = 36000 + b * 95;
            out += fmt::format("{:<7}{:>8}{:>8}{:>8}{:8.1f}{:8.1f}  {:02d}:{:02d}:{:02d}     \r\n", "Tx",
                               line, coord(c1), coord(c2), 1200.0 + 600.0 * uniform(), shape.on_time_s,
                               seconds / 3600, seconds / 60 % 60, seconds % 60);
            for (int d = 1; d <= shape.dipoles && written < shape.readings; ++d, ++written) {
                const double vp = 400.0 / (d * d) * (0.5 + uniform());
                const double m0 = 10.0 + 25.0 * uniform();
                out += fmt::format("{:>4}: {:8.2f}{:8.1f}{:8.2f}{:8.2f}{:8.1f}{:>8}{:8d}{:9}{:8.1f}\r\n", d, vp,
                                   -20.0 + 40.0 * uniform(), m0 * 0.8, 0.1 + uniform(), 0.5 + 5 * uniform(),
                                   "0.00", 8 + static_cast<int>(8 * uniform()), "", 50.0 + 400.0 * uniform());
                std::string c = "      ";
                for (int w = 0; w < 7; ++w) c += fmt::format("{:8.2f}", m0 * std::pow(0.9, w));
                out += c + fmt::format("{:6.1f}\r\n", 3.0 * uniform());
                c = "      ";
                for (int w = 7; w < 14; ++w) c += fmt::format("{:8.2f}", m0 * std::pow(0.9, w));
                out += c + fmt::format("{:10}{:7d}\r\n", "", 14 + static_cast<int>(4 * uniform()));
            }
            out += "*\r\n";
            if (out.size() > (1 << 15)) {
                std::fwrite(out.data(), 1, out.size(), f);
                out.clear();
            }
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    const bool ok = std::fclose(f) == 0;
    return ok ? written : -1;
}

}  // namespace korvel::bench
