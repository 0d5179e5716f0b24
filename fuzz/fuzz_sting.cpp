// The AGI SuperSting reader on any input.

#include "fuzz_measurements.h"

#include "import/sting_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvel::fuzz::read_measurement_input(data, size, ".stg", &korvel::read_sting_file);
}
