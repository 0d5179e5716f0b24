// The archive reader, as File > Archive File builds a survey from a file.

#include "fuzz_support.h"

#include "output/archive.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".ipa");
    const std::string database = path + ".mdb";
    std::remove(database.c_str());
    korvel::fuzz::QuietInteraction ui;
    korvel::build_survey_from_archive(path, database, ui, "4.01");
    std::remove(database.c_str());
    return 0;
}
