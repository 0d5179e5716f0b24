#pragma once
// Keeps the window alive while a command's statements run: for as long as
// it lives, any statement on the survey connection lets the window repaint
// at least every `interval` (input waits for the command's next full turn
// of the event loop, as nothing may touch the survey mid-statement), and
// Esc seen there (the stop flag) stops the statement running when stopping
// cannot leave the survey half changed: inside a transaction (the
// command's rollback restores it) or before the command has written
// anything. A statement stopped fails with a DbError of kind cancelled.
// The commit or rollback that ends the command's transaction, one engine
// call with no steps to yield at, runs on a worker thread while the window
// repaints; Esc cannot stop it.
//
//   StatementYield alive(db, ui, &run.abort_requested);
//   run_the_command();   // its SQL no longer freezes the window

#include "database/engine/engine.h"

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
    void run_in_one_piece(const std::function<void()>& call);

    Database& db_;
    Interaction& ui_;
    const bool* stop_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
    long long changes_at_start_ = 0;
    long long yields_ = 0;
    bool in_yield_ = false;
    Database::ProgressHandler previous_;
    Database::OnePieceRunner previous_runner_;
};

}  // namespace korvel
