#include "database/walk_progress.h"

#include "database/engine.h"
#include "shell/interaction.h"

#include <algorithm>

namespace korvel {

namespace {

constexpr const char* kFunction = "korvel_walked";

}  // namespace

WalkProgress::WalkProgress(Database& db, Interaction& ui, std::string caption, long long total, EscWatch esc)
    : db_(db), ui_(ui), esc_(esc), turns_(ui, std::move(caption), total, esc.interval) {
    // Not deterministic: the engine calls it for every row, never once for the statement.
    db_.define_function(kFunction, 0, [this](FunctionCall& call) { walked(call); });
    turns_.show(0);
}

WalkProgress::~WalkProgress() {
    if (db_.is_open()) db_.define_function(kFunction, 0, {});
    ui_.progress(0, 0, "");
}

void WalkProgress::walked(FunctionCall& call) {
    ++done_;
    // The statement stops at its next step: cancelled.
    if ((done_ & 1023) == 0 && turn()) db_.interrupt();
    call.result(1LL);
}

void WalkProgress::count(long long rows) {
    const long long before = done_;
    done_ += rows;
    // The program's own loops are slower per row than a statement's: a look at the clock every 64 rows.
    if ((before >> 6) != (done_ >> 6) && turn()) throw DbError::cancelled_by_user();
}

bool WalkProgress::turn() {
    return turns_(std::min(done_, turns_.total() - 1)) && esc_.pressed && *esc_.pressed;
}

}  // namespace korvel
