#pragma once
// A Syscal Pro download of any number of measurements made from a real
// download's records: the real header, then its first records over and
// over, each pass over them shifted 50 m along the line (x of all four
// electrodes) and the measurement numbers running on, wrapping at 65,535
// as the instrument's own do.

#include "import/syscal_format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace korvel::bench {

// The download of `records` measurements from the first `per_pass` records
// of `real` (a whole download's bytes); empty when it holds fewer.
inline std::string syscal_download(const std::string& real, long records, std::size_t per_pass) {
    if (per_pass == 0 || real.size() < kSyscalHeaderBytes + per_pass * kSyscalRecordBytes) return {};
    std::string out = real.substr(0, kSyscalHeaderBytes);
    out.reserve(kSyscalHeaderBytes + static_cast<std::size_t>(records) * kSyscalRecordBytes);
    for (long i = 0; i < records; ++i) {
        const std::size_t pass = static_cast<std::size_t>(i) / per_pass;
        std::string r = real.substr(kSyscalHeaderBytes + (static_cast<std::size_t>(i) % per_pass) * kSyscalRecordBytes,
                                    kSyscalRecordBytes);
        const float shift = 50.0f * static_cast<float>(pass);
        for (int k = 0; k < 4; ++k) {
            float x = 0;
            std::memcpy(&x, r.data() + 16 + 4 * k, 4);
            x += shift;
            std::memcpy(r.data() + 16 + 4 * k, &x, 4);
        }
        const auto number = static_cast<std::uint16_t>(i & 0xffff);
        std::memcpy(r.data() + 250, &number, 2);
        out += r;
    }
    return out;
}

// The same download written to `path`; false when it cannot be made or written.
inline bool write_syscal_download(const std::string& path, const std::string& real, long records,
                                  std::size_t per_pass) {
    const std::string bytes = syscal_download(real, records, per_pass);
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out.flush());
}

}  // namespace korvel::bench
