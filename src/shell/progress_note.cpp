/*
 * Keeps the status bar's progress state: count records the count and its caption, while count,
 * turned, repainted and clear each reset when the current wait began; the text methods build the
 * bar's text from that state at a given time.
 */
#include "shell/progress_note.h"

#include <cctype>

namespace korvel {

void ProgressNote::count(long long done, long long total, const std::string& caption, Clock::time_point now) {
    // Computed before the fields change, because the comparison needs the old values.
    const bool moved = done != done_ || total != total_ || caption != caption_;
    // An empty caption on a finished or missing count keeps the old one, so count(5000, 5000, "")
    // after "Import" still names the wait "Import".
    if (!caption.empty() || (total > 0 && done < total)) caption_ = caption;
    done_ = done;
    total_ = total;
    if (moved) quiet_since_ = now;
}

void ProgressNote::repainted(Clock::time_point now) {
    // Only a repaint more than 250 ms after the last one starts a new wait; closer repaints leave
    // the wait running.
    if (now - last_repaint_ > kRepaintGap && now > quiet_since_) quiet_since_ = now;
    last_repaint_ = now;
}

void ProgressNote::clear(Clock::time_point now) {
    caption_.clear();
    done_ = total_ = 0;
    quiet_since_ = now;
}

std::string ProgressNote::count_text() const {
    if (!counting()) return "";
    return (caption_.empty() ? std::string("Working") : caption_) + " : " + std::to_string(done_) + " of " +
           std::to_string(total_);
}

std::string ProgressNote::wait_text(Clock::time_point now, bool on_server) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - quiet_since_).count();
    const std::string wait = std::string(on_server ? "the survey server is working" : "working") + " (" +
                             std::to_string(seconds) + " s)";
    if (counting()) return count_text() + "; " + wait;
    if (!caption_.empty()) return caption_ + " : " + wait;
    // With no count or caption, the first letter is capitalised: "Working (3 s)".
    return static_cast<char>(std::toupper(static_cast<unsigned char>(wait[0]))) + wait.substr(1);
}

}  // namespace korvel
