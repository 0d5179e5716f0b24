// The output variable list file (*.var), as "Read list from File" reads it.

#include "fuzz_support.h"

#include "output/output_frame_rules.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel::parse_variable_list(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
