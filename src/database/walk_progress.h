#pragma once
// "caption : n of N" in the status bar while a command walks the survey's
// rows, and a full turn of the event loop at most every `interval`, so
// that Esc is seen while a statement runs. A statement counts the rows it
// walks through the SQL function korvel_walked(), which is true; a loop
// of the program's own counts with count(). Esc seen at a turn stops the
// statement running (or count() throws): a DbError of kind cancelled,
// and the command's transaction rolls back. The command keeps the other
// commands disabled, so the turn cannot start one. The count leaves the
// status bar however the command ends.
//
//   WalkProgress walk(db, ui, "Delete Survey Line", rows, esc);
//   db.execute("DELETE FROM [Readings Data Table] WHERE SurveyLine = ? AND korvel_walked()", p);

#include "shell/keep_alive.h"

#include <chrono>
#include <string>

namespace korvel {

class Database;
class FunctionCall;
class Interaction;

// Esc for a long command: the flag Esc sets (null: not stoppable) and how
// often at most the command turns the event loop to look at it.
struct EscWatch {
    const bool* pressed = nullptr;
    std::chrono::milliseconds interval{100};
};

class WalkProgress {
public:
    WalkProgress(Database& db, Interaction& ui, std::string caption, long long total, EscWatch esc);
    ~WalkProgress();
    WalkProgress(const WalkProgress&) = delete;
    WalkProgress& operator=(const WalkProgress&) = delete;

    // Rows walked outside any statement.
    void count(long long rows = 1);
    // More rows to walk than first thought (known once a walk has found them).
    void add_total(long long rows) { turns_.add_total(rows); }
    long long done() const { return done_; }
    long long total() const { return turns_.total(); }

private:
    void walked(FunctionCall& call);
    // Shows the count and turns the event loop when the interval has gone
    // by; true when Esc was seen.
    bool turn();

    Database& db_;
    Interaction& ui_;
    EscWatch esc_;
    CountedTurns turns_;
    long long done_ = 0;
};

}  // namespace korvel
