// The ABEM Terrameter LS reader on any input: it reads the file or names the damaged
// line, and never crashes.

#include "fuzz_support.h"

#include "import/abem_ls_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".txt");
    korvel::ElectrodeFile file;
    const std::string error = korvel::read_abem_ls_file(path, file);
    if (!error.empty() && error.rfind("Line ", 0) != 0) std::abort();
    return 0;
}
