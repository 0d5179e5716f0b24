// The Syscal reader on a binary file, driven through the whole import into a
// fresh survey of measurements at stated electrode positions.

#include "fuzz_support.h"
#include "fuzz_survey.h"

#include "import/syscal_import.h"
#include "processing/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".bin");
    korvel::fuzz::import_into_fresh_survey(&korvel::import_syscal_file, path, korvel::kStatedPositionsArray,
                                           "Time Domain", korvel::kSyscalReceiver);
    return 0;
}
