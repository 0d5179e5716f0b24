// Reading and cutting a large receiver-style text file: lines per second of
// read_text_line, read_lf_line and split_tokens, and numbers per second of
// parse_number and format_number.
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace korvel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const auto path = std::filesystem::temp_directory_path() / "korvel_bench_lines.txt";
    const int kLines = 500000;
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kLines; ++i)
            out << "  " << i << ", 100.5 ,-2.25e-3\t" << i * 0.125 << " ;L10N 7 8 9 10 11 12\r\n";
    }
    const auto bytes = std::filesystem::file_size(path);

    auto start = Clock::now();
    TextFileReader file(path.string());
    long fields = 0;
    double sum = 0;
    while (!file.at_end()) {
        const Tokens t = split_tokens(read_text_line(file));
        fields += t.count;
        double v = 0;
        for (int k = 1; k <= t.count; ++k)
            if (parse_number(t[k], v)) sum += v;
    }
    double s = seconds_since(start);
    std::printf("read_text_line + split_tokens + parse_number: %d lines, %.1f MB in %.3f s "
                "(%.0f lines/s, %ld fields, checksum %g)\n",
                kLines, bytes / 1e6, s, kLines / s, fields, sum);

    start = Clock::now();
    file.rewind();
    long lines = 0;
    while (!file.at_end()) {
        read_lf_line(file);
        ++lines;
    }
    s = seconds_since(start);
    std::printf("read_lf_line: %ld lines in %.3f s\n", lines, s);

    // One line of 50 MB without any line end.
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(50'000'000, 'x');
    }
    start = Clock::now();
    file.open(path.string());
    const auto len = read_text_line(file).size();
    std::printf("one %zu-character line: %.3f s\n", len, seconds_since(start));

    start = Clock::now();
    std::size_t chars = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        chars += format_number(i * 1.2345, "0.000000e+00").size();
        chars += format_number(i * 0.01, "0.00").size();
    }
    std::printf("format_number: 2000000 numbers in %.3f s (%zu characters)\n",
                seconds_since(start), chars);
    std::filesystem::remove(path);
}
