#pragma once
// A turn of the event loop at most every interval of work, for a long loop
// over arrays that runs no statement (so nothing else turns the loop) and
// must not hold the window. Call it as often as convenient: it reads the
// clock, and turns the loop only once the interval has passed.

#include "shell/interaction.h"

#include <chrono>

namespace korvel {

class KeepAlive {
public:
    explicit KeepAlive(Interaction& ui, std::chrono::milliseconds interval = std::chrono::milliseconds(40))
        : ui_(ui), interval_(interval), last_(std::chrono::steady_clock::now()) {}
    void operator()() {
        if (due()) turn();
    }
    // For a loop that shows its count before each turn.
    bool due() const { return std::chrono::steady_clock::now() - last_ >= interval_; }
    void turn() {
        ui_.yield();
        last_ = std::chrono::steady_clock::now();
    }

private:
    Interaction& ui_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace korvel
