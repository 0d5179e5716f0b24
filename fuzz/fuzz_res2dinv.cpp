// The Res2dinv data reader on any input.

#include "fuzz_measurements.h"

#include "import/res2dinv_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvel::fuzz::read_measurement_input(data, size, ".dat", &korvel::read_res2dinv_file);
}
