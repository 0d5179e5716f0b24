#pragma once
// A turn of the event loop at most every interval of work, for a long loop
// over arrays that runs no statement (so nothing else turns the loop) and
// must not hold the window. Call it as often as convenient: it reads the
// clock, and turns the loop only once the interval has passed.

#include "shell/interaction.h"

#include <chrono>
#include <string>
#include <utility>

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

// A long command's count in the status bar, "caption : n of N", shown at
// each turn of the event loop, which comes at most every interval. The
// owner shows the first count and clears the last, as its command needs;
// `shown` false turns the loop without touching the status bar (a pass run
// inside a command that shows its own count).
class CountedTurns {
public:
    CountedTurns(Interaction& ui, std::string caption, long long total, std::chrono::milliseconds interval,
                 bool shown = true)
        : ui_(ui), alive_(ui, interval), caption_(std::move(caption)), total_(total), shown_(shown) {}

    // Shows `done` and turns the loop when the interval has gone by; true
    // when it turned (the owner then looks at Esc).
    bool operator()(long long done) {
        if (!alive_.due()) return false;
        show(done);
        alive_.turn();
        return true;
    }
    // Whether the next call would turn: for a count dear to take.
    bool due() const { return alive_.due(); }
    void show(long long done) {
        if (shown_) ui_.progress(done, total_, caption_);
    }
    void set_caption(std::string caption) { caption_ = std::move(caption); }
    const std::string& caption() const { return caption_; }
    void add_total(long long rows) { total_ += rows; }
    long long total() const { return total_; }

private:
    Interaction& ui_;
    KeepAlive alive_;
    std::string caption_;
    long long total_;
    bool shown_;
};

}  // namespace korvel
