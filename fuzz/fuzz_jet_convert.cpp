// Damaged Jet/ACE files (mutations of the real ones) converted into a
// survey file: no crash, and no file left behind when the conversion fails.
// The reader program runs apart (its crash is a failed conversion); what
// is fuzzed here is the converter's side: the pipe, the stream, the writer.

#include "fuzz_support.h"
#include "database/jet_convert.h"
#include "database/table_stream.h"

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string jet = korvel::fuzz::scratch_file(data, size, ".mdb");
    const std::string target = jet + "-survey.mdb";
    korvel::fuzz::QuietInteraction ui;
    const korvel::ConversionResult r = korvel::convert_jet_database(jet, target, ui, nullptr, 2.0, KORVEL_JET_READER);
    std::error_code ec;
    const bool made = std::filesystem::exists(target, ec);
    const bool partial = std::filesystem::exists(korvel::temporary_copy_path(target), ec);
    if (partial || made != (r.status == korvel::ConversionResult::Status::converted)) std::abort();
    std::filesystem::remove(target, ec);
    return 0;
}
