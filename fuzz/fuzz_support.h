#pragma once
// What every fuzz target shares: the input as a file, and a user who says
// nothing and accepts every question, so that a reader goes as far into a
// file as the program would let it.

#include "shell/interaction.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace korvel::fuzz {

// Writes the input to this process's scratch file with the given suffix
// (in memory where /dev/shm exists) and returns its path.
inline std::string scratch_file(const uint8_t* data, size_t size, const std::string& suffix) {
    static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = folder + "/korvel_fuzz_" + std::to_string(getpid()) + suffix;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

class QuietInteraction : public Interaction {
public:
    void message(const std::string&, const std::string&, MessageIcon) override { ++messages; }
    Answer ask_yes_no(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    Answer ask_yes_no_cancel(const std::string&, const std::string&, MessageIcon) override {
        return Answer::yes;
    }
    std::optional<std::string> input_box(const std::string&, const std::string&,
                                         const std::string& default_text) override {
        return default_text;
    }
    std::vector<std::string> choose_files(const FileRequest&) override { return {}; }
    std::optional<std::string> choose_folder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void set_busy(bool) override {}
    void yield() override {}
    bool edit_time_channels(TimeChannelsEditor&) override { return true; }
    bool line_header_form(LineInfoForm&) override { return true; }

    int messages = 0;
};

}  // namespace korvel::fuzz
