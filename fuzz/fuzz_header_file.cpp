// The survey header file reader, as File > Open Header reads a file.

#include "fuzz_support.h"

#include "database/header_file.h"
#include "shell/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".iph");
    korvel::HeaderFileData header;
    std::string version;
    korvel::RunState run;
    korvel::fuzz::QuietInteraction ui;
    korvel::read_header_file(path, header, version, run, ui);
    return 0;
}
