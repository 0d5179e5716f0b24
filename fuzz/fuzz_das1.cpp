// The MPT DAS-1 reader on any input: it reads the file or names the damaged
// line, and never crashes.

#include "fuzz_support.h"

#include "import/das1_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".Data");
    korvel::ElectrodeFile file;
    const std::string error = korvel::read_das1_file(path, file);
    if (!error.empty() && error.rfind("Line ", 0) != 0) std::abort();
    return 0;
}
