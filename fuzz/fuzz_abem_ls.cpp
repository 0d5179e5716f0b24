// The ABEM Terrameter LS reader on any input.

#include "fuzz_measurements.h"

#include "import/abem_ls_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvel::fuzz::read_measurement_input(data, size, ".txt", &korvel::read_abem_ls_file);
}
