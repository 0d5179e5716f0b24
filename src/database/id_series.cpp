#include "database/id_series.h"

#include "shell/text_utils.h"

#include <algorithm>

namespace korvel {

IdSeries::IdSeries(Database& db, std::string series, long long largest_stored)
    : db_(&db), series_(std::move(series)), floor_(largest_stored), server_(Database::is_server_survey(db.path())) {
    next_ = floor_ + 1;
}

IdSeries::~IdSeries() {
    if (!server_ || !started_ || !db_->is_open()) return;
    try {
        db_->execute("SELECT korvel_give_back_ids(?, ?, ?)", {Value(series_), Value(next_ - 1), Value(run_end_)});
    } catch (const DbError&) {
        // The IDs stay used: a gap in the numbering, never a collision.
    }
}

long long IdSeries::next() {
    if (!server_) {
        return next_++;
    }
    if (!started_ || next_ > run_end_) {
        // Runs grow so that a large import draws a few hundred times at most.
        if (started_) run_size_ = std::min<long long>(run_size_ * 2, 65536);
        // What the table held when the series began; rows stored since
        // came from the series.
        const long long floor = started_ ? run_end_ : floor_;
        const long long first =
            db_->scalar_long("SELECT korvel_take_ids(?, ?, ?)", {Value(series_), Value(floor), Value(run_size_)});
        next_ = first;
        run_end_ = first + run_size_ - 1;
        started_ = true;
    }
    return next_++;
}

std::string id_series_of_table(const std::string& table) {
    const std::string t = to_upper(trim(table));
    if (t == "READINGS BLOCK TABLE") return "korvel_ids_block";
    if (t == "READINGS DATA TABLE") return "korvel_ids_reading";
    if (t == "LINE LIST TABLE") return "korvel_ids_line";
    if (t == "SURVEY DATA FILES") return "korvel_ids_file";
    if (t == "PROCESSING DETAILS") return "korvel_ids_processing";
    if (t == "LOCATIONS TABLE") return "korvel_ids_location";
    if (t == "HEADER BLOCK TABLE") return "korvel_ids_header";
    if (t == "HEADER DATA TABLE") return "korvel_ids_header_channel";
    return "";
}

}  // namespace korvel
