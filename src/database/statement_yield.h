#pragma once
// Keeps the window alive while a command's statements run: for as long as
// it lives, any statement on the survey connection lets the window repaint
// at least every `interval` (input waits for the command's next full turn
// of the event loop, as nothing may touch the survey mid-statement), and
// Esc seen there (the stop flag) stops the statement running when stopping
// cannot leave the survey half changed: inside a transaction (the
// command's rollback restores it) or before the command has written
// anything. A statement stopped fails with a DbError of kind cancelled.
//
//   StatementYield alive(db, ui, &run.abort_requested);
//   run_the_command();   // its SQL no longer freezes the window

#include "database/engine.h"

#include <chrono>

namespace korvel {

class Interaction;

class StatementYield {
public:
    StatementYield(Database& db, Interaction& ui, const bool* stop,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(40));
    ~StatementYield();
    StatementYield(const StatementYield&) = delete;
    StatementYield& operator=(const StatementYield&) = delete;

    // Repaints it gave so far.
    long long yields() const { return yields_; }

private:
    bool on_progress();

    Database& db_;
    Interaction& ui_;
    const bool* stop_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
    long long changes_at_start_ = 0;
    long long yields_ = 0;
    bool in_yield_ = false;
    Database::ProgressHandler previous_;
};

}  // namespace korvel
