#include "database/walk_progress.h"

#include "database/engine.h"
#include "shell/interaction.h"

#include <sqlite3.h>

#include <algorithm>

namespace korvel {

namespace {

constexpr const char* kFunction = "korvel_walked";

}  // namespace

WalkProgress::WalkProgress(Database& db, Interaction& ui, std::string caption, long long total, EscWatch esc)
    : db_(db), ui_(ui), esc_(esc), turns_(ui, std::move(caption), total, esc.interval) {
    // Not deterministic: the engine calls it for every row, never once for the statement.
    const int rc = sqlite3_create_function_v2(db_.handle(), kFunction, 0, SQLITE_UTF8, this, &WalkProgress::walked,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw DbError(DbError::Kind::engine, sqlite3_errmsg(db_.handle()), rc);
    turns_.show(0);
}

WalkProgress::~WalkProgress() {
    sqlite3_create_function_v2(db_.handle(), kFunction, 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    ui_.progress(0, 0, "");
}

void WalkProgress::walked(sqlite3_context* context, int, sqlite3_value**) {
    auto* self = static_cast<WalkProgress*>(sqlite3_user_data(context));
    ++self->done_;
    // The statement stops at its next step with SQLITE_INTERRUPT: cancelled.
    if ((self->done_ & 1023) == 0 && self->turn()) sqlite3_interrupt(self->db_.handle());
    sqlite3_result_int(context, 1);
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
