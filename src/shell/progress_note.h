#pragma once
// What the status bar says while a command works: "caption : n of N" for a
// count, and once nothing has moved for a second (one long statement, on
// the survey server or in the file, whose length nobody can count) how long
// it has been waiting, so that a long wait never looks like a frozen count:
// "Import : 1200 of 5000; the survey server is working (7 s)". The wait
// is the time since the count last moved, the program's own loop last
// turned the event loop, or the repaints a running statement gives began.

#include <chrono>
#include <string>

namespace korvel {

class ProgressNote {
public:
    using Clock = std::chrono::steady_clock;
    // How long nothing may move before the wait is shown.
    static constexpr std::chrono::milliseconds kQuiet{1000};
    // Repaints further apart than this belong to different waits (a
    // statement repaints every few tens of milliseconds while it runs).
    static constexpr std::chrono::milliseconds kRepaintGap{250};

    // A count shown; total <= 0 or done >= total: no count (its caption is
    // kept to name the wait that may follow, until the command ends).
    void count(long long done, long long total, const std::string& caption, Clock::time_point now);
    // The program's own loop turned the event loop: nothing waits now.
    void turned(Clock::time_point now) { quiet_since_ = now; }
    // A repaint given while a statement runs.
    void repainted(Clock::time_point now);
    // The command ended: nothing is shown any more.
    void clear(Clock::time_point now);

    bool counting() const { return total_ > 0 && done_ < total_; }
    long long done() const { return done_; }
    long long total() const { return total_; }
    // Whether a wait is to be shown (the bar then turns busy: how much is
    // left is not known).
    bool waiting(Clock::time_point now) const { return now - quiet_since_ >= kQuiet; }
    // "caption : n of N", or empty without a count.
    std::string count_text() const;
    // The status bar's text while waiting at `now`: the count (or the
    // caption alone once the count is done) and how long the wait has been.
    // `on_server`: the survey the command works on is on a server.
    std::string wait_text(Clock::time_point now, bool on_server) const;

private:
    std::string caption_;
    long long done_ = 0;
    long long total_ = 0;
    Clock::time_point quiet_since_{};
    Clock::time_point last_repaint_{};
};

}  // namespace korvel
