// The status bar's note while a command works: the count, and the wait once
// one statement holds it still.

#include "shell/progress_note.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressNote::Clock;

// A statement running from `from` for `span`, repainting every 40 ms.
void statement(ProgressNote& note, Clock::time_point from, std::chrono::milliseconds span) {
    for (auto t = from; t <= from + span; t += 40ms) note.repainted(t);
}

TEST(ProgressNote, AStillCountShowsTheWaitInSeconds) {
    ProgressNote note;
    const Clock::time_point t0{};
    note.count(10, 100, "Import", t0);
    EXPECT_EQ(note.count_text(), "Import : 10 of 100");
    // A count that moves at each turn never waits.
    for (int i = 1; i <= 50; ++i) {
        statement(note, t0 + i * 100ms, 60ms);
        note.count(10 + i, 100, "Import", t0 + i * 100ms + 60ms);
        EXPECT_FALSE(note.waiting(t0 + i * 100ms + 60ms)) << i;
    }
    // One statement then holds it still for 7 seconds.
    const Clock::time_point start = t0 + 5100ms;
    statement(note, start, 7s);
    EXPECT_FALSE(note.waiting(start + 900ms));
    EXPECT_TRUE(note.waiting(start + 7s));
    EXPECT_EQ(note.wait_text(start + 7s, true), "Import : 60 of 100; the survey server is working (7 s)");
    EXPECT_EQ(note.wait_text(start + 7s, false), "Import : 60 of 100; working (7 s)");
    // The next count ends the wait.
    note.count(61, 100, "Import", start + 7s);
    EXPECT_FALSE(note.waiting(start + 7s + 40ms));
}

TEST(ProgressNote, AWaitAfterTheCountIsNamedByItsCaptionUntilTheCommandEnds) {
    ProgressNote note;
    const Clock::time_point t0{};
    note.count(100, 100, "Import", t0);  // the count is done; the last statements run
    EXPECT_EQ(note.count_text(), "");
    statement(note, t0 + 40ms, 3s);
    EXPECT_EQ(note.wait_text(t0 + 3040ms, true), "Import : the survey server is working (3 s)");
    note.clear(t0 + 4s);
    statement(note, t0 + 10s, 2s);
    EXPECT_EQ(note.wait_text(t0 + 12s, false), "Working (2 s)");
}

// The wait starts when the statement's repaints start: idle time before
// the command, or a full turn of the program's own loop, is not waiting.
TEST(ProgressNote, TheWaitStartsWithTheStatement) {
    ProgressNote note;
    const Clock::time_point t0 = Clock::time_point{} + 60s;
    statement(note, t0, 500ms);
    EXPECT_FALSE(note.waiting(t0 + 500ms));
    statement(note, t0 + 600ms, 600ms);  // a pause shorter than the gap is the same wait
    EXPECT_TRUE(note.waiting(t0 + 1200ms));
    note.turned(t0 + 1300ms);
    EXPECT_FALSE(note.waiting(t0 + 1300ms));
    statement(note, t0 + 5s, 400ms);  // a new statement long after
    EXPECT_FALSE(note.waiting(t0 + 5400ms));
}

}  // namespace
}  // namespace korvel
