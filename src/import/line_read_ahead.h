#pragma once
// A reader listing the lines a file names before its first line is stored
// (ImportState::file_lines, for a survey others share) reads the whole file
// ahead: the window has its turn every 50 ms meanwhile. The clock is looked
// at every 64 steps only, so that a step may be as small as one record.

#include "shell/interaction.h"
#include "shell/keep_alive.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class ReadAheadTurns {
public:
    explicit ReadAheadTurns(Interaction* ui) {
        if (ui) alive_.emplace(*ui, std::chrono::milliseconds(50));
    }

    // One step of the read-ahead.
    void operator()() {
        if (alive_ && ++steps_ % 64 == 0) (*alive_)();
    }

private:
    std::optional<KeepAlive> alive_;
    long steps_ = 0;
};

// Adds a line name as met; a file names its line again with every record
// of it, and one entry for a run of them is enough.
inline void add_line_met(std::vector<std::string>& names, std::string name) {
    if (names.empty() || names.back() != name) names.push_back(std::move(name));
}

}  // namespace korvel
