// The MPT DAS-1 reader on any input.

#include "fuzz_measurements.h"

#include "import/das1_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvel::fuzz::read_measurement_input(data, size, ".Data", &korvel::read_das1_file);
}
