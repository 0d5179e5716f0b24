#include "processing/recalculate.h"

#include "shell/interaction.h"
#include "shell/keep_alive.h"
#include "shell/null_value.h"
#include "processing/decay.h"

#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/line_list.h"
#include "database/line_store.h"
#include "database/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

namespace {

constexpr const char* kReadings = "[Readings Data Table]";

std::string where_text(const ReadingSelection& selection) {
    return selection.where.empty() ? std::string() : " WHERE " + selection.where;
}

void bind_selection(Statement& statement, const ReadingSelection& selection) {
    int index = 1;
    for (const auto& v : selection.values) statement.bind(index++, v);
}

long long count_rows(Database& db, const ReadingSelection& selection) {
    Statement count = db.prepare(std::string("SELECT COUNT(*) FROM ") + kReadings +
                                 where_text(selection));
    bind_selection(count, selection);
    return count.step() ? count.get_long(0) : 0;
}

// Reports progress and lets the event loop run at the selection's rate.
// Esc seen at a yield interrupts the pass's statement, which then fails.
class PassProgress {
public:
    PassProgress(Database& db, Interaction& ui, const ReadingSelection& selection, long long total,
                 std::string caption)
        : db_(db), ui_(ui), stop_(selection.stop), report_(selection.report_progress),
          turns_(ui, std::move(caption), total, selection.yield_interval, selection.report_progress) {
        turns_.show(0);
    }
    // The count leaves the status bar however the pass ends.
    ~PassProgress() {
        if (report_) ui_.progress(0, 0, "");
    }
    PassProgress(const PassProgress&) = delete;
    PassProgress& operator=(const PassProgress&) = delete;
    void row() {
        if ((++done_ & 1023) != 0) return;
        if (turns_(done_) && stop_ && *stop_) sqlite3_interrupt(db_.handle());
    }
    void finish() { turns_.show(turns_.total()); }
    // Work between the walks that counts no row still lets the window turn.
    void keep_alive() {
        if ((++idle_ & 255) != 0) return;
        if (turns_(done_) && stop_ && *stop_) throw DbError::cancelled_by_user();
    }

private:
    Database& db_;
    Interaction& ui_;
    const bool* stop_;
    bool report_;
    CountedTurns turns_;
    long long done_ = 0;
    long long idle_ = 0;
};

// The pass's own SQL function, registered for the length of one pass.
class ScopedFunction {
public:
    using Body = std::function<void(sqlite3_context*, int, sqlite3_value**)>;
    ScopedFunction(Database& db, const char* name, int arguments, Body body)
        : db_(db), name_(name), arguments_(arguments), body_(std::move(body)) {
        const int rc = sqlite3_create_function_v2(db_.handle(), name_, arguments_, SQLITE_UTF8,
                                                  this, &ScopedFunction::call, nullptr, nullptr,
                                                  nullptr);
        if (rc != SQLITE_OK) throw DbError(DbError::Kind::engine, sqlite3_errmsg(db_.handle()), rc);
    }
    ~ScopedFunction() {
        sqlite3_create_function_v2(db_.handle(), name_, arguments_, SQLITE_UTF8, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    }
    ScopedFunction(const ScopedFunction&) = delete;
    ScopedFunction& operator=(const ScopedFunction&) = delete;

private:
    static void call(sqlite3_context* context, int argc, sqlite3_value** argv) {
        auto* self = static_cast<ScopedFunction*>(sqlite3_user_data(context));
        try {
            self->body_(context, argc, argv);
        } catch (...) {
            // A row that cannot be computed keeps its old value: the last
            // argument of every pass function is the column's old value.
            sqlite3_result_value(context, argv[argc - 1]);
        }
    }

    Database& db_;
    const char* name_;
    int arguments_;
    Body body_;
};

double number(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: return kNullValue;
        default: return sqlite3_value_double(v);
    }
}

// A SINGLE column holds what a float holds.
void result_single(sqlite3_context* context, double value) {
    sqlite3_result_double(context, static_cast<double>(static_cast<float>(value)));
}

std::string_view trimmed_text(sqlite3_value* v) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!text) return {};
    std::string_view s(text, static_cast<std::size_t>(sqlite3_value_bytes(v)));
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using LineGeometryMap = std::unordered_map<std::string, HoleGeometry, TextHash, std::equal_to<>>;

LineGeometryMap load_line_geometry(Database& db) {
    LineGeometryMap map;
    for (const LineHeader& line : read_line_rows(db)) {
        const auto first = line.line.find_first_not_of(' ');
        const std::string name =
            first == std::string::npos
                ? std::string()
                : line.line.substr(first, line.line.find_last_not_of(' ') - first + 1);
        map.emplace(name, hole_geometry_of(line));  // the first row of a name is the one found
    }
    return map;
}

std::unordered_map<long long, RipTransmitter> load_transmitters(Database& db) {
    std::unordered_map<long long, RipTransmitter> map;
    if (!db.table_exists("Transmitter Location Table")) return map;
    Statement s = db.prepare("SELECT ID, TxEast1, TxNorth1, TxEast2, TxNorth2 FROM "
                             "[Transmitter Location Table]");
    while (s.step())
        map.emplace(s.get_long(0), RipTransmitter{s.get_double(1), s.get_double(2),
                                                  s.get_double(3), s.get_double(4)});
    return map;
}

bool has(const std::unordered_set<std::string>& columns, const std::string& name) {
    return columns.count(name) != 0;
}

std::unordered_set<std::string> reading_columns(Database& db) {
    const auto list = db.fields("Readings Data Table");
    return {list.begin(), list.end()};
}

// Runs the pass's UPDATE over the selection and returns the rows it wrote.
long long run_update(Database& db, const std::string& set_clause,
                     const ReadingSelection& selection, const std::string& extra_condition = "") {
    std::string sql = std::string("UPDATE ") + kReadings + " SET " + set_clause;
    if (!selection.where.empty() && !extra_condition.empty())
        sql += " WHERE (" + selection.where + ") AND (" + extra_condition + ")";
    else if (!selection.where.empty())
        sql += " WHERE " + selection.where;
    else if (!extra_condition.empty())
        sql += " WHERE " + extra_condition;
    Statement update = db.prepare(sql);
    bind_selection(update, selection);
    update.execute();
    return db.changes();
}

const char* kPhaseColumns[5] = {"PHI_1", "PHI_3", "PHI_5", "PHI_7", "PHI_9"};

}  // namespace

long long recalculate_apparent_resistivity_rows(Database& db, Interaction& ui,
                                                const ResistivitySurvey& survey,
                                                const ReadingSelection& selection) {
    const auto columns = reading_columns(db);
    const bool gradient = survey.array == ArrayType::gradient;
    const LineGeometryMap lines =
        gradient && survey.downhole ? load_line_geometry(db) : LineGeometryMap{};
    const auto transmitters = survey.array == ArrayType::rip
                                  ? load_transmitters(db)
                                  : std::unordered_map<long long, RipTransmitter>{};
    PassProgress progress(db, ui, selection, count_rows(db, selection), "Apparent Resistivity");

    ScopedFunction rho(db, "korvel_apparent_resistivity", 12,
                       [&](sqlite3_context* context, int, sqlite3_value** v) {
        ResistivityReading r;
        r.c1 = number(v[0]);
        r.c2 = number(v[1]);
        r.p1 = number(v[2]);
        r.p2 = number(v[3]);
        r.n_level = static_cast<long>(sqlite3_value_int64(v[4]));
        r.current = number(v[5]);
        r.primary_voltage = r.magnitude = number(v[6]);
        r.base_line = number(v[7]);
        r.transmitter_line = number(v[8]);
        // Stated positions: the factor from the positions takes the TxID slot.
        if (survey.array == ArrayType::stated_positions) r.geometric_factor = number(v[10]);
        const HoleGeometry* hole = nullptr;
        if (gradient && survey.downhole) {
            const auto found = lines.find(trimmed_text(v[9]));
            if (found != lines.end()) hole = &found->second;
        }
        const RipTransmitter* tx = nullptr;
        if (survey.array == ArrayType::rip && sqlite3_value_type(v[10]) != SQLITE_NULL) {
            const auto found = transmitters.find(sqlite3_value_int64(v[10]));
            if (found != transmitters.end()) tx = &found->second;
        }
        result_single(context, recalculated_apparent_resistivity(survey, r, hole, tx));
        progress.row();
    });

    auto column = [&](const char* name, const char* fallback) {
        return has(columns, name) ? std::string(name) : std::string(fallback);
    };
    const std::string voltage = survey.complex_resistivity ? column("MAG_1", "NULL")
                                                           : column("PrimaryVoltage", "NULL");
    std::string set = "ApparentResistivity = korvel_apparent_resistivity(C1, C2, P1, P2, NLevel, "
                      "TransmitterCurrent, " +
                      voltage + ", " + column("BaseLine", "0") + ", " +
                      column("TransmitterLine", "0") + ", SurveyLine, " +
                      (survey.array == ArrayType::stated_positions ? column("GeometricFactor", "NULL")
                                                                   : column("TxID", "NULL")) +
                      ", ApparentResistivity)";
    // The right-hand sides all see the row as it was, so this exchanges.
    // Electrodes at stated positions keep their order: A, B, M, N are each
    // an electrode with its own y and z, and the sign of V / I follows them.
    if (survey.array != ArrayType::stated_positions)
        set += ", P1 = CASE WHEN P1 > P2 THEN P2 ELSE P1 END, P2 = CASE WHEN P1 > P2 THEN P1 ELSE P2 END";
    if (survey.array != ArrayType::rip && survey.array != ArrayType::stated_positions)
        set += ", C1 = CASE WHEN C1 > C2 THEN C2 ELSE C1 END, C2 = CASE WHEN C1 > C2 THEN C1 ELSE C2 END";
    const long long rows = run_update(db, set, selection);
    progress.finish();
    return rows;
}

long long recalculate_chargeability_rows(Database& db, Interaction& ui,
                                         const WindowTable& table, ChargeabilityMethod method,
                                         const ReadingSelection& selection) {
    const auto columns = reading_columns(db);
    // Window values M0 .. Mn; a column the table lacks stays missing.
    std::string windows;
    const int count = table.count() + 1;
    for (int i = 0; i < count; ++i) {
        const std::string name = "M" + std::to_string(i);
        windows += (has(columns, name) ? name : std::string("NULL")) + ", ";
    }
    PassProgress progress(db, ui, selection, count_rows(db, selection), "Chargeabilities");
    std::vector<float> m(static_cast<std::size_t>(count));
    auto read_windows = [&](sqlite3_value** v) {
        for (int i = 0; i < count; ++i) m[static_cast<std::size_t>(i)] = static_cast<float>(number(v[i]));
    };
    ScopedFunction total(db, "korvel_total_chargeability", count + 1,
                         [&](sqlite3_context* context, int, sqlite3_value** v) {
        read_windows(v);
        result_single(context, compute_chargeabilities(table, m, method).total);
        progress.row();
    });
    ScopedFunction mu(db, "korvel_mu", count + 1, [&](sqlite3_context* context, int, sqlite3_value** v) {
        read_windows(v);
        result_single(context, compute_chargeabilities(table, m, method).mu);
    });
    std::string set = "TotalChargeability = korvel_total_chargeability(" + windows +
                      "TotalChargeability)";
    if (has(columns, "Mu")) set += ", Mu = korvel_mu(" + windows + "Mu)";
    const long long rows = run_update(db, set, selection);
    progress.finish();
    return rows;
}

long long recalculate_decay_rows(Database& db, Interaction& ui, const WindowTable& table,
                                 const ReadingSelection& selection) {
    const auto columns = reading_columns(db);
    for (const char* c : {"DecayMisfit", "DecayDeviation", "DecayAmplitude", "DecayExponent"})
        if (!has(columns, c)) return 0;
    std::vector<double> centres = window_centres(table);
    // Readings at stated electrode positions name their own window timing
    // (uneven widths, changing from row to row): each is fitted with its own.
    std::unordered_map<long long, std::vector<double>> timing_centres;
    const bool timed = has(columns, "WindowTiming") && !table_missing(db, kWindowTimingTable);
    if (timed) {
        for (const auto& row : db.query(std::string("SELECT ID, Window, Start, Width FROM [") + kWindowTimingTable + "]")) {
            const long long w = row[1].as_long();
            if (w < 0 || w >= kStatedPositionsWindows) continue;
            auto& c = timing_centres[row[0].as_long()];
            if (c.size() <= static_cast<std::size_t>(w)) c.resize(static_cast<std::size_t>(w) + 1, 0.0);
            const double width = row[3].as_double();
            c[static_cast<std::size_t>(w)] = width > 0 ? row[2].as_double() + width / 2.0 : 0.0;
        }
        std::size_t widest = centres.size();
        for (const auto& [id, c] : timing_centres) widest = std::max(widest, c.size());
        centres.resize(widest, 0.0);
        for (auto& [id, c] : timing_centres) c.resize(widest, 0.0);
    }
    const std::size_t count = centres.size();
    std::string windows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "M" + std::to_string(i);
        windows += ", " + ((centres[i] > 0.0 || timed) && has(columns, name) ? name : std::string("NULL"));
    }
    const std::string total_column = has(columns, "TotalChargeability") ? "TotalChargeability" : "NULL";
    const long long rows = count_rows(db, selection);
    PassProgress progress(db, ui, selection, 2 * rows, "Decay Curves");

    // First walk: every reading's fit, and each line's decays divided by
    // their totals. The second walk only writes what this one found.
    struct Result {
        long long rowid;
        float values[4];  // DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent
    };
    std::vector<Result> results;
    results.reserve(static_cast<std::size_t>(rows));
    struct Line {
        DecayReference reference;
        std::vector<std::size_t> readings;  // into results, in the order added
    };
    std::unordered_map<std::string, Line, TextHash, std::equal_to<>> lines;
    {
        // The walk is a SELECT whose function takes each row's values as
        // SQLite holds them, with no copy through a result row.
        const DecayTimes times(centres);
        std::unordered_map<long long, DecayTimes> own_times;
        for (const auto& [id, c] : timing_centres) own_times.emplace(id, DecayTimes(c));
        std::vector<double> m(count);
        Line* line = nullptr;
        std::string line_name;
        ScopedFunction gather(db, "korvel_decay_gather", static_cast<int>(count) + (timed ? 4 : 3),
                              [&](sqlite3_context* context, int, sqlite3_value** v) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v[1]));
            const std::string_view name =
                text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(v[1]))) : std::string_view();
            if (!line || name != line_name) {
                line_name.assign(name);
                line = &lines.try_emplace(line_name, Line{DecayReference(count), {}}).first->second;
            }
            for (std::size_t i = 0; i < count; ++i) m[i] = number(v[3 + i]);
            const DecayTimes* own = &times;
            if (timed && sqlite3_value_type(v[3 + count]) != SQLITE_NULL)
                if (const auto found = own_times.find(sqlite3_value_int64(v[3 + count])); found != own_times.end())
                    own = &found->second;
            const DecayFit fit = fit_decay(*own, m.data(), count);
            auto single = [](double x) { return static_cast<float>(x); };
            results.push_back({sqlite3_value_int64(v[0]),
                               {single(fit.misfit), single(kNullValue), single(fit.amplitude), single(fit.exponent)}});
            if (fit.fitted() && line->reference.add(own->centres, m.data(), count, number(v[2])))
                line->readings.push_back(results.size() - 1);
            progress.row();
            sqlite3_result_null(context);
        });
        Statement read = db.prepare("SELECT COUNT(korvel_decay_gather(rowid, SurveyLine, " + total_column + windows +
                                    (timed ? ", WindowTiming" : "") + ")) FROM " + kReadings + where_text(selection));
        bind_selection(read, selection);
        read.step();
    }
    for (auto& [name, line] : lines) {
        const std::vector<double> shape = line.reference.shape();
        for (std::size_t k = 0; k < line.readings.size(); ++k) {
            results[line.readings[k]].values[1] = static_cast<float>(line.reference.deviation(k, shape));
            progress.keep_alive();
        }
    }
    lines.clear();
    auto by_rowid = [](const Result& a, const Result& b) { return a.rowid < b.rowid; };
    if (!std::is_sorted(results.begin(), results.end(), by_rowid))
        std::sort(results.begin(), results.end(), by_rowid);

    // Second walk: one UPDATE whose calls look their row up; the rows come
    // in the order of the first walk, so the look-up is mostly the next one.
    std::size_t next = 0;
    ScopedFunction decay(db, "korvel_decay", 3, [&](sqlite3_context* context, int, sqlite3_value** v) {
        const int which = sqlite3_value_int(v[0]);
        const long long rowid = sqlite3_value_int64(v[1]);
        std::size_t at = next;
        if (at >= results.size() || results[at].rowid != rowid) {
            if (at > 0 && results[at - 1].rowid == rowid) {
                --at;
            } else {
                const Result key{rowid, {}};
                at = static_cast<std::size_t>(std::lower_bound(results.begin(), results.end(), key, by_rowid) -
                                              results.begin());
                if (at >= results.size() || results[at].rowid != rowid)
                    throw std::out_of_range("a reading the first walk did not see");
            }
        }
        next = at + 1;
        if (which == 0) progress.row();
        sqlite3_result_double(context, static_cast<double>(results[at].values[which & 3]));
    });
    auto call = [](int which, const char* column) {
        return std::string(column) + " = korvel_decay(" + std::to_string(which) + ", rowid, " + column + ")";
    };
    const long long written = run_update(db,
                                         call(0, "DecayMisfit") + ", " + call(1, "DecayDeviation") + ", " +
                                             call(2, "DecayAmplitude") + ", " + call(3, "DecayExponent"),
                                         selection);
    progress.finish();
    return written;
}

long long recalculate_decoupled_phase_rows(Database& db, Interaction& ui,
                                           const DecouplingSettings& settings,
                                           const ReadingSelection& selection) {
    const auto columns = reading_columns(db);
    auto column = [&](const char* name) { return has(columns, name) ? std::string(name) : "NULL"; };
    PassProgress progress(db, ui, selection, count_rows(db, selection), "Decoupled Phase");
    ScopedFunction dc(db, "korvel_decoupled_phase", 7,
                      [&](sqlite3_context* context, int, sqlite3_value** v) {
        HarmonicValues phases{kNullValue, kNullValue, kNullValue, kNullValue, kNullValue};
        HarmonicValues magnitudes = phases;
        for (int k = 0; k < 3; ++k) {
            phases[static_cast<std::size_t>(k)] = static_cast<float>(number(v[k]));
            magnitudes[static_cast<std::size_t>(k)] = static_cast<float>(number(v[3 + k]));
        }
        progress.row();
        if (const auto value = decoupled_phase(phases, magnitudes, settings))
            result_single(context, *value);
        else
            sqlite3_result_value(context, v[6]);
    });
    const std::string set = "DecoupledPhase = korvel_decoupled_phase(" + column("PHI_1") + ", " +
                            column("PHI_3") + ", " + column("PHI_5") + ", " + column("MAG_1") +
                            ", " + column("MAG_3") + ", " + column("MAG_5") + ", DecoupledPhase)";
    const long long rows = run_update(db, set, selection);
    progress.finish();
    return rows;
}

long long remove_phase_flip_rows(Database& db, Interaction& ui,
                                 const ReadingSelection& selection) {
    const auto columns = reading_columns(db);
    std::vector<std::string> present;
    for (const char* name : kPhaseColumns)
        if (has(columns, name)) present.emplace_back(name);
    if (present.empty()) return 0;
    PassProgress progress(db, ui, selection, count_rows(db, selection), "Remove Phase Flips");
    ScopedFunction unflip(db, "korvel_unflip", 1, [&](sqlite3_context* context, int, sqlite3_value** v) {
        const double p = number(v[0]);
        if (!is_null_value(p) && p < 0.0)
            result_single(context, static_cast<float>(p) + 6283.2);
        else
            sqlite3_result_value(context, v[0]);
    });
    // Most rows have no flip and are only looked at: the count is of the rows looked at.
    ScopedFunction seen(db, "korvel_phase_row", 1, [&](sqlite3_context* context, int, sqlite3_value** v) {
        progress.row();
        sqlite3_result_value(context, v[0]);
    });
    std::string set, flipped;
    for (const auto& name : present) {
        if (!set.empty()) set += ", ";
        set += name + " = korvel_unflip(" + name + ")";
        if (!flipped.empty()) flipped += " OR ";
        flipped += "(" + name + " < -1500 AND " + name + " <> -99999)";
    }
    const long long rows = run_update(db, set, selection, "korvel_phase_row(1) AND (" + flipped + ")");
    progress.finish();
    return rows;
}

long long flip_polarity_rows(Database& db, Interaction& ui,
                             const ReadingSelection& selection) {
    const auto columns = reading_columns(db);
    std::string set;
    PassProgress progress(db, ui, selection, count_rows(db, selection), "Flip Reading Polarity");
    // korvel_flip(counts, phase): the row is counted once, by its first phase.
    ScopedFunction flip(db, "korvel_flip", 2, [&](sqlite3_context* context, int, sqlite3_value** v) {
        if (sqlite3_value_int(v[0]) != 0) progress.row();
        const double p = number(v[1]);
        if (is_null_value(p)) {
            sqlite3_result_value(context, v[1]);
            return;
        }
        result_single(context, p < 0.0 ? p + 3141.5926 : p - 3141.5926);
    });
    for (const char* name : kPhaseColumns) {
        if (!has(columns, name)) continue;
        const char* counts = set.empty() ? "1" : "0";
        if (!set.empty()) set += ", ";
        set += std::string(name) + " = korvel_flip(" + counts + ", " + name + ")";
    }
    if (set.empty()) set = "ID = ID";
    const long long rows = run_update(db, set, selection);
    progress.finish();
    return rows;
}

long long apply_plot_point_convention_rows(Database& db, Interaction& ui,
                                           PlotPointConvention convention, double a_spacing,
                                           const ReadingSelection& selection) {
    PassProgress progress(db, ui, selection, count_rows(db, selection), "Plot Points");
    ScopedFunction plot(db, "korvel_plot_point", 4, [&](sqlite3_context* context, int, sqlite3_value** v) {
        sqlite3_result_double(context, pole_dipole_plot_point(convention, number(v[0]),
                                                              number(v[1]), number(v[2])));
        progress.row();
    });
    ScopedFunction level(db, "korvel_n_level", 4, [&](sqlite3_context* context, int, sqlite3_value** v) {
        sqlite3_result_int64(context, pole_dipole_n_level(number(v[0]), number(v[1]),
                                                          number(v[2]), a_spacing));
    });
    const long long rows = run_update(db,
                                      "PlotPoint = korvel_plot_point(C1, P1, P2, PlotPoint), "
                                      "NLevel = korvel_n_level(C1, P1, P2, NLevel)",
                                      selection);
    progress.finish();
    return rows;
}


void record_processing(Database& db, const std::string& operation,
                       const std::array<std::string, 8>& parameters, double when) {
    long long id = 0;
    bool found = false;
    {
        Statement find = db.prepare("SELECT ID FROM [Processing Details] WHERE Operation = ?");
        find.bind(1, operation);
        if (find.step()) {
            id = find.get_long(0);
            found = true;
        }
    }
    std::string columns = "Operation = ?";
    for (int i = 1; i <= 8; ++i) columns += ", Parameter_" + std::to_string(i) + " = ?";
    columns += ", ProcessingDateTime = ?";
    if (!found) {
        id = next_id(db, "Processing Details");
        db.execute("INSERT INTO [Processing Details] (ID) VALUES (?)", {Value(id)});
    }
    Statement update = db.prepare("UPDATE [Processing Details] SET " + columns + " WHERE ID = ?");
    update.bind(1, operation);
    for (int i = 0; i < 8; ++i) update.bind(2 + i, parameters[static_cast<std::size_t>(i)]);
    update.bind(10, when);
    update.bind(11, id);
    update.execute();
}

}  // namespace korvel
