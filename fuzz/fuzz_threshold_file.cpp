// The threshold file reader, as Thresholds > Read Thresholds from File
// reads a file: a damaged file must leave the set as it was.

#include "fuzz_support.h"

#include "database/threshold_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".udt");
    korvel::Thresholds t;
    set_default_thresholds(t, "IPR-12");
    const korvel::Thresholds before = t;
    std::string error;
    if (korvel::read_threshold_file_at(path, t, error) != 0) {
        if (t.values != before.values || t.description != before.description || t.file_name != before.file_name)
            std::abort();  // a refused file changed the set
        return 0;
    }
    // What was read is written back and reads the same.
    const std::string text = korvel::threshold_file_text(t);
    const auto again = korvel::parse_threshold_file(text, error);
    if (!again) std::abort();
    for (int i = 0; i < korvel::kThresholdCount; ++i)
        if (static_cast<float>(again->values[i]) != static_cast<float>(t.values[i])) std::abort();
    return 0;
}
