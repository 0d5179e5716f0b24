#pragma once
// What the targets of the multi-electrode file readers share: the input read
// by a reader of measurements at stated electrode positions, which either
// reads it or names the damaged line, and never crashes.

#include "fuzz_support.h"

#include "import/electrode_measurements.h"

#include <cstdlib>
#include <string>

namespace korvel::fuzz {

inline int read_measurement_input(const uint8_t* data, size_t size, const std::string& suffix,
                                  std::string (*reader)(const std::string& path, ElectrodeFile& file)) {
    const std::string path = scratch_file(data, size, suffix);
    ElectrodeFile file;
    const std::string error = reader(path, file);
    if (!error.empty() && error.rfind("Line ", 0) != 0) std::abort();
    return 0;
}

}  // namespace korvel::fuzz
