// The preferences file reader, as the program reads it at start.

#include "fuzz_support.h"

#include "shell/preferences.h"
#include "shell/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".prf");
    korvel::RunState run;
    korvel::fuzz::QuietInteraction ui;
    const korvel::Preferences prefs = korvel::read_preferences(path, run, ui);
    // What was read must write back out.
    (void)korvel::preferences_text(prefs, run.mask_channel_label);
    return 0;
}
