#include "import/row_store.h"

#include "database/id_series.h"
#include "import/import_store.h"
#include "import/reading_rows.h"
#include "shell/interaction.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

namespace korvel {

void RowYield::operator()(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (force || now - last_ >= ctx_.yield_interval) {
        last_ = now;
        ctx_.hooks.stats_changed(ctx_.import.stats);
        // The windows stay disabled: a click made now must not start a
        // second command inside this import's transaction.
        ctx_.ui.yield();
    }
    if (ctx_.run.abort_requested) throw ImportAbandoned{"Import cancelled by user"};
}

int run_file_test(bool (*detect)(const std::string& path, std::string& error), const std::string& path, bool& flag,
                  Interaction& ui) {
    std::string error;
    flag = detect(path, error);
    if (error.empty()) return 0;
    ui.message(error);
    return -1;
}

RowInserter::RowInserter(Database& db, const std::string& table, std::vector<std::string> columns)
    : columns_(std::move(columns)) {
    std::string names, marks;
    for (const auto& c : columns_) {
        names += (names.empty() ? "" : ", ") + c;
        marks += marks.empty() ? "?" : ", ?";
    }
    statement_ = db.prepare("INSERT INTO [" + table + "] (" + names + ") VALUES (" + marks + ")");
}

void RowInserter::insert(const std::vector<Value>& values) {
    statement_.reset();
    for (size_t i = 0; i < values.size(); ++i) statement_.bind(static_cast<int>(i) + 1, values[i]);
    statement_.execute();
}

StoredReadings::StoredReadings(ImportContext& ctx) : ctx_(ctx) {}

std::optional<long long> StoredReadings::take(const std::string& line, double c1, double c2, double p1, double p2) {
    auto it = lines_.find(line);
    if (it == lines_.end()) {
        auto& positions = lines_[line];
        // A first import has stored nothing on a line it has not reached.
        if (ctx_.import.bulk.may_hold(ctx_.db, line)) {
            for (const auto& row : ctx_.db.query(
                     "SELECT ID, C1, C2, P1, P2 FROM [Readings Data Table] WHERE SurveyLine = ? ORDER BY ID",
                     {blank_safe_text(line)}))
                positions[{row[1].as_double(), row[2].as_double(), row[3].as_double(), row[4].as_double()}]
                    .push_back(row[0].as_long());
        }
        it = lines_.find(line);
    }
    const auto found = it->second.find({c1, c2, p1, p2});
    if (found == it->second.end() || found->second.empty()) return std::nullopt;
    const long long id = found->second.front();
    found->second.pop_front();
    return id;
}

namespace {

std::array<double, 12> stated_position(const StatedElectrodes& e) {
    return {e.a.x, e.a.y, e.a.z, e.b.x, e.b.y, e.b.z, e.m.x, e.m.y, e.m.z, e.n.x, e.n.y, e.n.z};
}

}  // namespace

std::optional<long long> StoredReadings::take(const std::string& line, const StatedElectrodes& e) {
    auto it = stated_lines_.find(line);
    if (it == stated_lines_.end()) {
        auto& positions = stated_lines_[line];
        if (ctx_.import.bulk.may_hold(ctx_.db, line)) {
            for (const auto& row : ctx_.db.query("SELECT ID, C1, C1Y, C1Z, C2, C2Y, C2Z, P1, P1Y, P1Z, P2, P2Y, P2Z "
                                                 "FROM [Readings Data Table] WHERE SurveyLine = ? ORDER BY ID",
                                                 {blank_safe_text(line)})) {
                std::array<double, 12> p{};
                for (std::size_t k = 0; k < p.size(); ++k) p[k] = row[k + 1].as_double();
                positions[p].push_back(row[0].as_long());
            }
        }
        it = stated_lines_.find(line);
    }
    const auto found = it->second.find(stated_position(e));
    if (found == it->second.end() || found->second.empty()) return std::nullopt;
    const long long id = found->second.front();
    found->second.pop_front();
    return id;
}

void write_survey_header_row(Database& db, const SurveyHeaderRow& r) {
    Params values{blank_safe_text(r.machine_eprom), r.survey_date,  0.0, blank_safe_text(r.operator_id),
                  blank_safe_text(r.transmitter_id), blank_safe_text(r.job_number), blank_safe_text(r.line), 0LL,
                  static_cast<long long>(r.block_number)};
    const auto first = db.query("SELECT ID FROM [Header Block Table] ORDER BY ID LIMIT 1");
    if (first.empty()) {
        // ID 1 on a survey file; on a server the header rows' series, which
        // other receivers' header rows draw from too.
        IdSeries ids(db, id_series_of_table("Header Block Table"), 0);
        values.insert(values.begin(), Value(ids.next()));
        db.execute(
            "INSERT INTO [Header Block Table] (ID, MachineEPROM, SurveyDateTime, SurveyVoltage, Operator, "
            "TransmitterID, JobNumber, SurveyLine, Spread, BlockNumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
    } else {
        values.push_back(first.front().front());
        db.execute(
            "UPDATE [Header Block Table] SET MachineEPROM = ?, SurveyDateTime = ?, SurveyVoltage = ?, "
            "Operator = ?, TransmitterID = ?, JobNumber = ?, SurveyLine = ?, Spread = ?, BlockNumber = ? "
            "WHERE ID = ?",
            values);
    }
}

ReadingIds new_reading_ids(ImportRows& rows) { return ReadingIds{rows.new_reading_id(), rows.new_block_id()}; }

std::optional<ReadingIds> settle_duplicate(ImportContext& ctx, ImportRows& rows, long long existing,
                                           DuplicateAnswer answer) {
    if (answer == DuplicateAnswer::cancel) throw ImportAbandoned{"Import cancelled by user"};
    if (answer == DuplicateAnswer::skip) {
        ++ctx.import.stats.blocks_skipped;
        return std::nullopt;
    }
    // The reading keeps its ID; its block too unless other readings share it.
    return ReadingIds{existing, rows.replace_reading(existing)};
}

std::optional<ReadingIds> place_reading(ImportContext& ctx, StoredReadings& stored, ImportRows& rows,
                                        const std::string& line, double c1, double c2, double p1, double p2,
                                        long number) {
    const auto existing = stored.take(line, c1, c2, p1, p2);
    if (!existing) return new_reading_ids(rows);
    return settle_duplicate(ctx, rows, *existing,
                            ask_duplicate(ctx.import, ctx.ui, DuplicateKind::data_record, number));
}

}  // namespace korvel
