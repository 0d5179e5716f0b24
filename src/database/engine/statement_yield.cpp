#include "database/engine/statement_yield.h"

#include "shell/interaction.h"

#include <exception>
#include <future>
#include <thread>

namespace korvel {

StatementYield::StatementYield(Database& db, Interaction& ui, const bool* stop, std::chrono::milliseconds interval)
    : db_(db), ui_(ui), stop_(stop), interval_(interval), last_(std::chrono::steady_clock::now()) {
    if (db_.is_open()) changes_at_start_ = db_.total_changes();
    previous_ = db_.set_progress_handler([this] { return on_progress(); });
    previous_runner_ = db_.set_one_piece_runner([this](const std::function<void()>& call) { run_in_one_piece(call); });
}

StatementYield::~StatementYield() {
    db_.set_one_piece_runner(std::move(previous_runner_));
    db_.set_progress_handler(std::move(previous_));
}

void StatementYield::run_in_one_piece(const std::function<void()>& call) {
    // Only the engine runs on the worker; this thread repaints and touches
    // nothing of the survey until the call is done.
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    while (done.wait_for(interval_) != std::future_status::ready) {
        if (in_yield_) continue;
        in_yield_ = true;
        ui_.repaint();
        in_yield_ = false;
        ++yields_;
    }
    worker.join();
    last_ = std::chrono::steady_clock::now();
    done.get();
}

bool StatementYield::on_progress() {
    // A handler further out (a benchmark's clock) sees every call too.
    const bool outer_stop = previous_ && previous_();
    if (in_yield_) return outer_stop;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= interval_) {
        in_yield_ = true;
        ui_.repaint();
        in_yield_ = false;
        ++yields_;
        last_ = std::chrono::steady_clock::now();
    }
    if (outer_stop) return true;
    if (!stop_ || !*stop_) return false;
    // Stopping is safe only where nothing is left half written.
    return db_.in_transaction() || db_.total_changes() == changes_at_start_;
}

}  // namespace korvel
