// Measurements at stated electrode positions into the store: one block and
// one reading row per measurement, through the import store's rows, in one
// transaction per file.
#include "import/electrode_measurements.h"
#include "import/electrode_lines.h"

#include "database/engine.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "import/reading_rows.h"
#include "import/row_store.h"
#include "processing/decay.h"
#include "processing/geometry.h"
#include "processing/reciprocal_store.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace korvel {

namespace {

constexpr double kFoot = 0.3048;

// Signed values (V, R, K, rho_a) may lie below -99999: only the mark itself is "not given".
bool given(double v) { return v != kNullValue && std::isfinite(v); }

StatedElectrode stated(const ElectrodePosition& p, double scale) {
    return {p.x * scale, p.y * scale, p.z * scale, p.remote};
}

StatedElectrodes stated(const ElectrodeMeasurement& m, double scale) {
    return {stated(m.a, scale), stated(m.b, scale), stated(m.m, scale), stated(m.n, scale)};
}

// The smallest distance between two electrodes of one measurement: the
// electrode spacing, the unit of N levels. Of the whole file, or of the
// measurements given (a line's own: a 3-D file's cables along x and along y
// may be laid out at different spacings).
double electrode_spacing(const ElectrodeFile& file, double scale, const std::vector<std::size_t>* only = nullptr) {
    double spacing = 0;
    auto take = [&](const ElectrodeMeasurement& m) {
        const StatedElectrodes e = stated(m, scale);
        const StatedElectrode* all[4] = {&e.a, &e.b, &e.m, &e.n};
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                if (all[i]->remote || all[j]->remote) continue;
                const double dx = all[i]->x - all[j]->x, dy = all[i]->y - all[j]->y, dz = all[i]->z - all[j]->z;
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (d > 1e-6 && std::isfinite(d) && (spacing == 0 || d < spacing)) spacing = d;
            }
    };
    if (only)
        for (std::size_t i : *only) take(file.measurements[i]);
    else
        for (const auto& m : file.measurements) take(m);
    return spacing;
}

// Every survey keeps its contact resistances in kilo-ohm, as its statistics,
// thresholds and outputs state; the readers give ohm.
double kilo_ohm(double ohm) { return given(ohm) ? ohm / 1000.0 : kNullValue; }

int remote_mask(const ElectrodeMeasurement& m) {
    return (m.a.remote ? 1 : 0) | (m.b.remote ? 2 : 0) | (m.m.remote ? 4 : 0) | (m.n.remote ? 8 : 0);
}

using Timing = std::vector<std::pair<float, float>>;  // start, width of each window

Timing timing_of(const ElectrodeMeasurement& m) {
    Timing t;
    t.reserve(m.windows.size());
    for (const auto& w : m.windows) t.emplace_back(static_cast<float>(w.start_ms), static_cast<float>(w.width_ms));
    return t;
}

// The distinct window timings of the survey, as the timing table holds them.
class Timings {
public:
    explicit Timings(Database& db) {
        for (const auto& row : db.query("SELECT ID, Window, Start, Width FROM [" + std::string(kWindowTimingTable) +
                                        "] ORDER BY ID, Window")) {
            const long long id = row[0].as_long();
            timings_[id].emplace_back(static_cast<float>(row[2].as_double()), static_cast<float>(row[3].as_double()));
            next_ = std::max(next_, id + 1);
        }
        for (auto& [id, t] : timings_) ids_.emplace(t, id);
        insert_ = db.prepare("INSERT INTO [" + std::string(kWindowTimingTable) +
                             "] (ID, Window, Start, Width) VALUES (?, ?, ?, ?)");
    }
    // The timing of a measurement's windows; 0 when it has none. Most
    // files keep one timing throughout: the last one found is asked first.
    long long id_of(const ElectrodeMeasurement& m) {
        if (m.windows.empty()) return 0;
        if (last_id_ != 0 && same_timing(m, last_)) return last_id_;
        last_ = timing_of(m);
        last_id_ = id_of(last_);
        return last_id_;
    }
    // The centre times of a measurement's windows as its timing's rows give
    // them to the decay checks (nothing is written).
    const DecayTimes& times_of(const ElectrodeMeasurement& m) {
        if (!times_ || !same_timing(m, times_timing_)) {
            times_timing_ = timing_of(m);
            std::vector<double> centres;
            for (const auto& [start, width] : times_timing_)
                centres.push_back(width > 0 ? static_cast<double>(start) + static_cast<double>(width) / 2.0 : 0.0);
            times_.emplace(std::move(centres));
        }
        return *times_;
    }

private:
    static bool same_timing(const ElectrodeMeasurement& m, const Timing& t) {
        if (m.windows.size() != t.size()) return false;
        for (std::size_t w = 0; w < t.size(); ++w)
            if (static_cast<float>(m.windows[w].start_ms) != t[w].first ||
                static_cast<float>(m.windows[w].width_ms) != t[w].second)
                return false;
        return true;
    }
    long long id_of(const Timing& t) {
        if (const auto found = ids_.find(t); found != ids_.end()) return found->second;
        const long long id = next_++;
        for (std::size_t w = 0; w < t.size(); ++w) {
            insert_.reset();
            insert_.bind(1, id);
            insert_.bind(2, static_cast<long long>(w));
            insert_.bind(3, static_cast<double>(t[w].first));
            insert_.bind(4, static_cast<double>(t[w].second));
            insert_.execute();
        }
        ids_.emplace(t, id);
        timings_.emplace(id, t);
        return id;
    }

    std::map<long long, Timing> timings_;
    std::map<Timing, long long> ids_;
    Timing times_timing_;
    std::optional<DecayTimes> times_;
    Timing last_;
    long long last_id_ = 0;
    long long next_ = 1;
    Statement insert_;
};

// The survey's window table from a measurement's windows: the widths, the
// first window's start as the first delay.
WindowTable window_table_of(const ElectrodeMeasurement& m) {
    std::vector<float> widths;
    for (const auto& w : m.windows) widths.push_back(static_cast<float>(w.width_ms));
    const float delay = m.windows.empty() ? 0.0f : static_cast<float>(m.windows.front().start_ms);
    return WindowTable::from_widths(std::move(widths), delay, 0, 0, 0, 0);
}

// The row's own total: the windows' mean weighted by their widths.
double weighted_total(const ElectrodeMeasurement& m) {
    double sum = 0, width = 0;
    for (const auto& w : m.windows) {
        if (!given(w.value) || !(w.width_ms > 0)) continue;
        sum += w.value * w.width_ms;
        width += w.width_ms;
    }
    return width > 0 ? sum / width : kNullValue;
}

// "3 records were not stored:" and each reason with its count.
std::string refused_note(const ElectrodeFile& file) {
    std::map<std::string, long> reasons;
    for (const auto& r : file.refused) ++reasons[r.reason];
    std::string text = std::to_string(file.refused.size()) + " records were not stored:";
    for (const auto& [reason, count] : reasons) text += "\n  " + std::to_string(count) + " x " + reason;
    return text;
}

// A measurement as the duplicate prompt names it: the file's quadripole
// number where it gives one (else its place in the file), and where its
// electrodes stand, in metres ("Quadripole 12: A 0, B remote, M 2.5, N 5 m").
std::string measurement_name(const ElectrodeMeasurement& m, const StatedElectrodes& e, std::size_t index,
                             bool three_d) {
    std::string text = m.quadripole >= 0 ? "Quadripole " + std::to_string(m.quadripole)
                                         : "Measurement " + std::to_string(index + 1) + " of the file";
    const std::pair<const char*, const StatedElectrode*> all[4] = {{"A", &e.a}, {"B", &e.b}, {"M", &e.m}, {"N", &e.n}};
    const char* separator = ": ";
    for (const auto& [name, p] : all) {
        text += separator;
        text += name;
        separator = ", ";
        if (p->remote) {
            text += " remote";
            continue;
        }
        text += " " + format_general_single(static_cast<float>(p->x));
        if (three_d) text += " / " + format_general_single(static_cast<float>(p->y));
    }
    return text + (three_d ? " m (x / y)" : " m");
}

// The values a prepared row statement holds bound, so that a value the
// statement already holds (the same bits) is not bound again: a 2-D file's y
// and z, the flags, the timing and the sequence repeat from row to row, and
// a bind costs as much as the engine's work for a small column.
class HeldBindings {
public:
    explicit HeldBindings(int parameters = 0) : held_(static_cast<std::size_t>(parameters) + 1) {}
    void bind(Statement& s, int p, double v) { put(s, p, Held::Kind::real, std::bit_cast<std::uint64_t>(v), v); }
    void bind(Statement& s, int p, long long v) {
        put(s, p, Held::Kind::whole, static_cast<std::uint64_t>(v), v);
    }
    void bind(Statement& s, int p, std::string_view v) {
        Held& h = held_.at(static_cast<std::size_t>(p));
        if (h.kind == Held::Kind::text && h.text == v) return;
        s.bind(p, v);
        h.kind = Held::Kind::text;
        h.text.assign(v);
    }

private:
    struct Held {
        enum class Kind { none, real, whole, text } kind = Kind::none;
        std::uint64_t bits = 0;
        std::string text;
    };
    template <typename T>
    void put(Statement& s, int p, Held::Kind kind, std::uint64_t bits, T v) {
        Held& h = held_.at(static_cast<std::size_t>(p));
        if (h.kind == kind && h.bits == bits) return;
        s.bind(p, v);
        h.kind = kind;
        h.bits = bits;
    }
    std::vector<Held> held_;  // by parameter number
};

class ElectrodeStore {
public:
    ElectrodeStore(ImportContext& ctx, const ElectrodeFile& file)
        : ctx_(ctx), file_(file), db_(ctx.db), im_(ctx.import), ui_(ctx.ui), yield_(ctx) {}
    int run();

private:
    void prepare();
    // The decay values of one line's measurements, fitted before they are
    // stored, when the rows can carry them.
    void fit_line(const std::vector<std::size_t>& measurements);
    // False when the measurement was skipped or took a stored reading's place.
    bool store(std::size_t index, const std::string& line, bool along_y, double spacing,
               const LineDecays::Values* decay);
    // TotalChargeability as the row holds it.
    double row_total(const ElectrodeMeasurement& m) const;
    double window_value(const ElectrodeMeasurement& m, int w) const {
        return static_cast<std::size_t>(w) < m.windows.size() ? m.windows[static_cast<std::size_t>(w)].value : kNullValue;
    }
    std::vector<std::string> summary() const;

    ImportContext& ctx_;
    const ElectrodeFile& file_;
    Database& db_;
    ImportState& im_;
    Interaction& ui_;
    RowYield yield_;

    double scale_ = 1;
    double spacing_ = 0;
    int windows_ = 0;  // M columns written
    bool had_windows_ = false;
    WindowTable windows_table_;
    std::optional<StoredReadings> stored_;
    std::optional<Timings> timings_;
    ImportRows rows_;
    Statement reading_;
    HeldBindings reading_held_;  // the values of each row, from the line's parameter on
    static constexpr int kLineParameter = 8;
    std::optional<std::string> bound_line_;  // the line reading_ holds bound
    bool bound_overload_ = false;            // reading_ holds "SKPF" bound, not "RAW"
    // A first import writes each reading's decay values with its row, so
    // that the end of the import need not read and rewrite every row.
    bool decay_in_rows_ = false;
    std::optional<LineDecays> line_decays_;
    long long first_new_id_ = 0;
    long stored_count_ = 0;
    long compared_ = 0, differing_ = 0, negative_ = 0, overloaded_ = 0;
    double first_date_ = 0, last_date_ = 0;
};

void ElectrodeStore::prepare() {
    scale_ = (file_.units == LengthUnit::feet ? kFoot : 1.0) * im_.import_scale_factor;
    spacing_ = electrode_spacing(file_, scale_);
    // A line takes the survey's spacing; a survey made from this file in
    // the window has had none entered, and takes the file's.
    if (!(im_.survey_a_spacing > 0))
        im_.survey_a_spacing = ctx_.survey.a_spacing > 0 ? ctx_.survey.a_spacing : static_cast<float>(spacing_);
    for (const auto& m : file_.measurements) windows_ = std::max(windows_, static_cast<int>(m.windows.size()));
    if (windows_ > kStatedPositionsWindows)
        throw ImportAbandoned{"A measurement holds " + std::to_string(windows_) + " windows; at most " +
                              std::to_string(kStatedPositionsWindows) + " can be stored"};
    if (!file_.windows_are_chargeabilities) windows_ = 0;
    // The columns of the array kind, in this transaction: rolled back with it.
    complete_data_type_columns(db_, "Time Domain", kStatedPositionsArray);
    had_windows_ = !ctx_.windows.empty();
    windows_table_ = had_windows_ ? ctx_.windows : survey_windows_of_file(file_);
    stored_.emplace(ctx_);
    timings_.emplace(db_);
    // Readings from here on are new; a lower ID is a stored one replaced.
    first_new_id_ = db_.scalar_long("SELECT MAX(ID) FROM [Readings Data Table]") + 1;
    rows_ = ImportRows(ctx_);
    // The end of the import checks decay curves with the survey's window
    // table, which is then this one. Into a survey without readings each
    // line's rows are all this file's, so their checks are known here.
    decay_in_rows_ = im_.bulk.active() && !windows_table_.empty() &&
                     !column_missing(db_, "Readings Data Table", "DecayMisfit");
    if (decay_in_rows_) im_.decay_runs.start(&windows_table_);
    // The file's constants come first, bound once (a statement keeps its
    // bindings between rows); then the line, bound as it changes; then the
    // values of each row.
    std::string columns =
        "FieldMask, ReadingVoltage, BaseFrequency, ReadingChannel, ReadingDataType, Mx, Mu, SurveyLine, "
        "ID, HeaderID, ReadingID, BlockNumber, ReadingDateTime, TransmitterCurrent, NumberCycles, C1, C2, P1, P2, "
        "PlotPoint, ReadingSense, NLevel, ContactResistance, ApparentResistivity, SelfPotential, PrimaryVoltage, "
        "TotalChargeability, StandardDeviation, C1Y, C1Z, C2Y, C2Z, P1Y, P1Z, P2Y, P2Z, Resistance, "
        "GeometricFactor, PseudoDepth, FileApparentResistivity, RemoteElectrodes, Overload, Gapfiller, Quadripole, "
        "WindowTiming, Sequence";
    int count = 46;
    for (int w = 0; w < windows_; ++w, ++count) columns += ", M" + std::to_string(w);
    if (decay_in_rows_) {
        columns += ", DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent";
        count += 4;
    }
    std::string marks = "?";
    for (int c = 1; c < count; ++c) marks += ", ?";
    reading_ = db_.prepare("INSERT INTO [Readings Data Table] (" + columns + ") VALUES (" + marks + ")");
    reading_held_ = HeldBindings(count);
    const double on_time = file_.timing.on_time_ms > 0 ? file_.timing.on_time_ms : 0.0;
    bound_overload_ = false;
    reading_.bind(1, "RAW").bind(2, kNullValue).bind(3, on_time).bind(4, 1LL).bind(5, " ");
    reading_.bind(6, kNullValue).bind(7, kNullValue);
}

double ElectrodeStore::row_total(const ElectrodeMeasurement& m) const {
    if (windows_ == 0) return file_.windows_are_chargeabilities ? m.total_chargeability : kNullValue;
    return given(m.total_chargeability) ? m.total_chargeability : weighted_total(m);
}

void ElectrodeStore::fit_line(const std::vector<std::size_t>& measurements) {
    // A SINGLE column holds what a float holds: the checks see the values so.
    auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    line_decays_.emplace(static_cast<std::size_t>(windows_));
    std::vector<double> values(static_cast<std::size_t>(windows_));
    static const DecayTimes kNoTimes(std::vector<double>{});
    long fitted = 0;
    for (std::size_t i : measurements) {
        if ((++fitted & 1023) == 0) yield_(false);
        const ElectrodeMeasurement& m = file_.measurements[i];
        for (int w = 0; w < windows_; ++w) values[static_cast<std::size_t>(w)] = single(window_value(m, w));
        // A measurement without windows has no timing and nothing to fit.
        const DecayTimes& times = windows_ > 0 && !m.windows.empty() ? timings_->times_of(m) : kNoTimes;
        line_decays_->add(times, values.data(), values.size(), single(row_total(m)));
    }
    line_decays_->finish();
}

bool ElectrodeStore::store(std::size_t index, const std::string& line, bool along_y, double spacing,
                           const LineDecays::Values* decay) {
    const ElectrodeMeasurement& m = file_.measurements[index];
    const StatedElectrodes e = stated(m, scale_);
    const long long number = m.quadripole >= 0 ? m.quadripole : stored_count_ + 1;
    const auto existing = stored_->take(line, e);
    const auto ids = existing ? settle_duplicate(ctx_, rows_, *existing,
                                                 ask_duplicate(im_, ui_, measurement_name(m, e, index, file_.three_d)))
                              : std::optional<ReadingIds>(new_reading_ids(rows_));
    if (!ids) return false;
    const long long id = ids->id, block_id = ids->block_id;

    // A line along y plots along y: its placement sees y as the line's axis.
    StatedElectrodes on_line = e;
    if (along_y)
        for (StatedElectrode* p : {&on_line.a, &on_line.b, &on_line.m, &on_line.n}) std::swap(p->x, p->y);
    const StatedPlacement place = stated_placement(on_line, spacing);
    const double k = stated_geometric_factor(e);
    const double current_a = given(m.current_ma) ? m.current_ma / 1000.0 : kNullValue;
    double resistance = m.resistance;
    if (!given(resistance) && given(m.voltage_mv) && given(m.current_ma) && m.current_ma != 0)
        resistance = m.voltage_mv / m.current_ma;
    double rho = stated_apparent_resistivity(k, m.voltage_mv, current_a);
    // A file that states R but not V and I still has its K * R.
    if (!given(rho) && given(resistance) && given(k)) rho = k * resistance;
    if (given(rho) && rho < 0) ++negative_;
    if (given(m.file_rhoa) && given(rho)) {
        ++compared_;
        if (std::fabs(m.file_rhoa - rho) > 0.01 * std::max(std::fabs(m.file_rhoa), 1e-12)) ++differing_;
    }
    const double on_time = file_.timing.on_time_ms > 0 ? file_.timing.on_time_ms : 0.0;

    BlockRow block;
    block.id = block.header_id = block_id;
    block.when = m.when;
    block.line = line;
    const StatedElectrodes& l = on_line;
    block.transmitter_location = l.a.remote ? l.b.x : l.b.remote ? l.a.x : (l.a.x + l.b.x) / 2.0;
    block.receiver_location = l.m.remote ? l.n.x : l.n.remote ? l.m.x : (l.m.x + l.n.x) / 2.0;
    block.base_frequency = on_time;
    block.current = current_a;
    block.block_number = number;
    rows_.insert_block(block);

    const bool windows = windows_ > 0;
    const std::string_view sequence =
        m.sequence >= 0 && static_cast<std::size_t>(m.sequence) < file_.sequences.size()
            ? trim_view(std::string_view(file_.sequences[static_cast<std::size_t>(m.sequence)]).substr(0, 32))
            : std::string_view();
    const long long timing = windows ? timings_->id_of(m) : 0;
    // A reading taken while the receiver's channel was overloaded is no
    // measurement of the ground: it is field-masked, as a crew's rejected
    // reading is, and every threshold and statistic leaves it out unless
    // the user takes it back.
    const char* field_mask = m.overload ? "SKPF" : "RAW";
    if (m.overload) ++overloaded_;
    Statement& s = reading_;
    s.reset();
    if (m.overload != bound_overload_) {
        s.bind(1, field_mask);
        bound_overload_ = m.overload;
    }
    if (line != bound_line_) {
        s.bind(kLineParameter, blank_safe_text(line));
        bound_line_ = line;
    }
    int p = kLineParameter;
    auto put = [this, &s, &p](auto v) {
        if constexpr (std::is_same_v<decltype(v), const char*>) reading_held_.bind(s, ++p, std::string_view(v));
        else reading_held_.bind(s, ++p, v);
    };
    put(id), put(block_id), put(block_id), put(number), put(m.when), put(current_a);
    put(static_cast<long long>(m.stacks)), put(e.a.x), put(e.b.x), put(e.m.x), put(e.n.x), put(place.plot_point);
    put(static_cast<long long>(place.sense)), put(static_cast<long long>(place.n_level)), put(kilo_ohm(m.contact_resistance));
    put(rho), put(m.sp_mv), put(m.voltage_mv), put(row_total(m)), put(m.stack_deviation);
    put(e.a.y), put(e.a.z), put(e.b.y), put(e.b.z), put(e.m.y), put(e.m.z), put(e.n.y), put(e.n.z);
    put(resistance), put(k), put(place.pseudo_depth), put(m.file_rhoa), put(static_cast<long long>(remote_mask(m)));
    put(static_cast<long long>(m.overload)), put(static_cast<long long>(m.gapfiller));
    put(static_cast<long long>(m.quadripole)), put(timing);
    if (sequence.empty()) put(" ");
    else put(sequence);
    for (int w = 0; w < windows_; ++w) put(window_value(m, w));
    if (decay_in_rows_)
        for (double v : decay ? *decay : LineDecays::Values{kNullValue, kNullValue, kNullValue, kNullValue}) put(v);
    s.execute();
    rows_.insert_mask(id, field_mask, line, place.plot_point, place.n_level);
    if (m.when > 0) {
        if (first_date_ == 0 || m.when < first_date_) first_date_ = m.when;
        last_date_ = std::max(last_date_, m.when);
    }
    ++stored_count_;
    ++im_.stats.blocks_read;
    ++im_.stats.data_count;
    im_.stats.block_number = std::to_string(number);
    return id >= first_new_id_;
}

std::vector<std::string> ElectrodeStore::summary() const {
    std::vector<std::string> lines;
    // Several files may be imported in turn: the message names this one.
    const std::string& path = im_.import_file_path;
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    const std::string kind = file_.instrument.empty() ? std::string("file") : file_.instrument + " file";
    lines.push_back(std::to_string(stored_count_) + " measurements stored from " +
                    (name.empty() ? "this " + kind : "the " + kind + " " + name) + ".");
    if (!file_.refused.empty()) lines.push_back(refused_note(file_));
    for (const std::string& assumption : file_.assumptions) lines.push_back(assumption);
    if (file_.sequences.size() > 1) {
        std::vector<long> counts(file_.sequences.size(), 0);
        for (const auto& m : file_.measurements)
            if (m.sequence >= 0 && static_cast<std::size_t>(m.sequence) < counts.size()) ++counts[m.sequence];
        std::string text = "The file holds " + std::to_string(file_.sequences.size()) + " measuring sequences:";
        for (std::size_t s = 0; s < counts.size(); ++s)
            text += "\n  \"" + file_.sequences[s] + "\": " + std::to_string(counts[s]) + " measurements";
        lines.push_back(text);
    }
    if (differing_ > 0)
        lines.push_back(std::to_string(differing_) + " of " + std::to_string(compared_) +
                        " measurements state an apparent resistivity more than 1 % from the one computed from V / I "
                        "and the electrode positions; the file's values are kept beside the computed ones.");
    if (overloaded_ > 0)
        lines.push_back(std::to_string(overloaded_) +
                        " measurements were taken with the receiver overloaded; they are stored with the field mask "
                        "SKPF, so that thresholds and statistics leave them out.");
    if (negative_ > 0)
        lines.push_back(std::to_string(negative_) + " measurements have a negative apparent resistivity; they are stored.");
    if (!file_.windows_are_chargeabilities)
        lines.push_back("The file's decay windows are not chargeabilities (mV/V): they were not stored as such.");
    return lines;
}

int ElectrodeStore::run() {
    begin_import_state(ctx_);
    ctx_.hooks.stats_changed(im_.stats);
    const std::string array = trim(ctx_.run.survey_array_type);
    if (!array.empty() && array != kStatedPositionsArray) {
        ui_.message("This survey's array type is " + array + "; measurements at stated electrode positions go "
                    "into a survey of array type " + kStatedPositionsArray);
        return kImportFailed;
    }
    const std::string array_before = ctx_.run.survey_array_type, type_before = ctx_.run.survey_data_type;
    auto abandon = [&](const std::string& message) {
        ctx_.run.survey_array_type = array_before;
        ctx_.run.survey_data_type = type_before;
        ctx_.hooks.stats_changed(im_.stats);
        return abandon_import(ctx_, message);
    };
    try {
        db_.begin();
        ui_.set_busy(true);
        // A file whose every record was refused says why.
        if (file_.measurements.empty())
            throw ImportAbandoned{file_.refused.empty() ? std::string(kNoValidData)
                                                        : std::string(kNoValidData) + "\n" + refused_note(file_)};
        ctx_.run.survey_array_type = kStatedPositionsArray;
        ctx_.run.survey_data_type = "Time Domain";
        prepare();
        // Lines from the positions (see electrode_lines.h). Each line's
        // measurements are stored together, in the file's order, so that
        // its line header is asked for once.
        const std::vector<ElectrodeLine> lines = electrode_lines(file_, scale_);
        std::vector<std::string> order;
        std::unordered_map<std::string, std::vector<std::size_t>> by_line;
        std::unordered_map<std::string, bool> along_y;
        for (std::size_t i = 0; i < file_.measurements.size(); ++i) {
            const std::string name = import_line_name(lines[i].name.substr(0, 32));
            auto [it, added] = by_line.try_emplace(name);
            if (added) {
                order.push_back(name);
                along_y[name] = lines[i].along_y;
            }
            it->second.push_back(i);
        }
        ++im_.stats.header_count;
        im_.file_lines = [order] { return order; };
        for (const std::string& name : order) {
            ui_.set_busy(false);
            const LineConfirmation c = confirm_survey_line(ctx_, name);
            ui_.set_busy(true);
            if (!c.error.empty()) throw ImportAbandoned{c.error};
            const std::string line = im_.survey_line;
            const std::vector<std::size_t>& measurements = by_line[name];
            if (decay_in_rows_) fit_line(measurements);
            bool fitted = decay_in_rows_;
            // The line's levels count its own spacing; a new line whose
            // spacing is not the file's smallest (the survey's, unless the
            // user gave another) records its own.
            const double own = electrode_spacing(file_, scale_, &measurements);
            const double spacing = own > 0 ? own : spacing_;
            const bool own_spacing = std::fabs(spacing - spacing_) > 1e-6 &&
                                     std::fabs(im_.survey_a_spacing - static_cast<float>(spacing_)) < 1e-6f;
            for (std::size_t k = 0; k < measurements.size(); ++k) {
                yield_(false);
                if (!store(measurements[k], line, along_y[name], spacing,
                           decay_in_rows_ ? &line_decays_->values(k) : nullptr))
                    fitted = false;  // the line's readings are not the ones fitted
                if (im_.new_line && !im_.append_to_existing_line) {
                    const float survey_spacing = im_.survey_a_spacing;
                    if (own_spacing) im_.survey_a_spacing = static_cast<float>(spacing);
                    try {
                        add_line_list_entry(ctx_, file_.timing.on_time_ms > 0 ? file_.timing.on_time_ms : 0.0);
                    } catch (...) {
                        im_.survey_a_spacing = survey_spacing;
                        throw;
                    }
                    im_.survey_a_spacing = survey_spacing;
                }
            }
            if (decay_in_rows_) im_.decay_runs.line_written(line, fitted);
        }
        if (stored_count_ == 0 && im_.stats.blocks_skipped == 0) throw ImportAbandoned{kNoValidData};
    } catch (const ImportAbandoned& a) {
        return abandon(a.message);
    } catch (const std::exception& e) {
        if (ctx_.run.abort_requested) return abandon("Import cancelled by user");
        return abandon(read_error_text(0, e.what()));
    }
    ctx_.hooks.stats_changed(im_.stats);

    SurveyHeader learned = ctx_.survey;
    learned.array_type = kStatedPositionsArray;
    learned.data_type = "Time Domain";
    if (first_date_ > 0 && (learned.start_date == 0 || first_date_ < learned.start_date)) learned.start_date = first_date_;
    if (last_date_ > learned.finish_date) learned.finish_date = last_date_;
    if (learned.a_spacing <= 0) learned.a_spacing = static_cast<float>(spacing_);
    if (learned.base_frequency <= 0 && file_.timing.on_time_ms > 0)
        learned.base_frequency = static_cast<float>(file_.timing.on_time_ms);
    if (trim(learned.rx_model).empty()) learned.rx_model = file_.instrument.substr(0, 32);
    if (trim(learned.rx_serial).empty()) learned.rx_serial = file_.serial.substr(0, 32);
    for (const std::string& note : file_.notes) {
        if (!learned.comments.empty()) learned.comments += "\r\n";
        learned.comments += note.substr(0, 255);
    }
    for (const std::string& text : summary()) ui_.message(text);
    const bool first_windows = !had_windows_ && !windows_table_.empty();
    // The decay checks at the end of the import run with the survey's table.
    return finish_import(ctx_, learned, ImportDifferences{}, [&] {
        if (!first_windows) return;
        store_window_table(db_, windows_table_.ordinates());
        ctx_.windows = windows_table_;
    });
}

}  // namespace

SurveyHeader survey_header_from_file(const ElectrodeFile& file, const std::string& path) {
    SurveyHeader h;
    h.data_type = "Time Domain";
    h.array_type = kStatedPositionsArray;
    h.rx_model = file.instrument.substr(0, 32);
    h.rx_serial = file.serial.substr(0, 32);
    const double scale = file.units == LengthUnit::feet ? kFoot : 1.0;
    h.a_spacing = static_cast<float>(electrode_spacing(file, scale));
    if (file.timing.on_time_ms > 0) h.base_frequency = static_cast<float>(file.timing.on_time_ms);
    std::string name = path;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    h.survey_name = name.substr(0, 64);
    for (const auto& m : file.measurements) {
        if (m.when <= 0) continue;
        if (h.start_date == 0 || m.when < h.start_date) h.start_date = m.when;
        h.finish_date = std::max(h.finish_date, m.when);
    }
    return h;
}

WindowTable survey_windows_of_file(const ElectrodeFile& file) {
    if (!file.windows_are_chargeabilities) return {};
    for (const auto& m : file.measurements)
        if (!m.windows.empty()) return window_table_of(m);
    return {};
}

void reverse_cable(ElectrodeFile& file) {
    // Each measurement turns along its own line: x on a line along x, y on
    // a cable along y, over the extent of the file's electrodes on lines of
    // that direction (a 3-D layout turned end for end turns every cable).
    const std::vector<ElectrodeLine> lines = electrode_lines(file, 1.0);
    auto along = [](ElectrodePosition& p, bool y) -> double& { return y ? p.y : p.x; };
    double low[2] = {0, 0}, high[2] = {0, 0};
    bool any[2] = {false, false};
    for (std::size_t i = 0; i < file.measurements.size(); ++i) {
        const int k = lines[i].along_y ? 1 : 0;
        auto& m = file.measurements[i];
        for (ElectrodePosition* p : {&m.a, &m.b, &m.m, &m.n}) {
            const double v = along(*p, k == 1);
            if (p->remote || !std::isfinite(v)) continue;
            low[k] = any[k] ? std::min(low[k], v) : v;
            high[k] = any[k] ? std::max(high[k], v) : v;
            any[k] = true;
        }
    }
    for (std::size_t i = 0; i < file.measurements.size(); ++i) {
        const int k = lines[i].along_y ? 1 : 0;
        auto& m = file.measurements[i];
        for (ElectrodePosition* p : {&m.a, &m.b, &m.m, &m.n}) {
            double& v = along(*p, k == 1);
            if (!p->remote && std::isfinite(v)) v = low[k] + high[k] - v;
        }
    }
}

namespace {

// The file's electrodes as the store will place them.
std::vector<Electrodes> file_electrodes(const ElectrodeFile& file, double scale) {
    std::vector<Electrodes> out;
    out.reserve(file.measurements.size());
    for (const auto& m : file.measurements) {
        Electrodes e;
        const ElectrodePosition* p[4] = {&m.a, &m.b, &m.m, &m.n};
        for (std::size_t k = 0; k < 4; ++k)
            e[k] = Electrode{p[k]->remote, false, p[k]->x * scale, p[k]->y * scale, p[k]->z * scale};
        out.push_back(e);
    }
    return out;
}

// A file none of whose measurements finds a reciprocal in the survey as
// recorded, but some do once mirrored, was likely recorded with the cable
// turned end for end: the import says so and offers to mirror it. Asked
// before anything is stored, as the unmirrored positions would meet the
// survey's own and raise the duplicate prompt.
bool offer_reversed_cable(ImportContext& ctx, const ElectrodeFile& file) {
    if (file.measurements.empty() || trim(ctx.run.survey_array_type) != kStatedPositionsArray) return false;
    std::vector<Electrodes> survey;
    for (auto& r : read_pairing_readings(ctx.db)) survey.push_back(r.electrodes);
    if (survey.empty()) return false;
    const double scale = (file.units == LengthUnit::feet ? kFoot : 1.0) * ctx.import.import_scale_factor;
    if (count_reciprocals_in(survey, file_electrodes(file, scale)) > 0) return false;
    ElectrodeFile mirrored = file;
    reverse_cable(mirrored);
    const long found = count_reciprocals_in(survey, file_electrodes(mirrored, scale));
    if (found == 0) return false;
    const std::string name = ctx.import.import_file_path.substr(ctx.import.import_file_path.find_last_of("/\\") + 1);
    const std::string text = "None of the " + std::to_string(file.measurements.size()) + " measurements of " + name +
                             " pairs with a reciprocal in the survey as recorded; " + std::to_string(found) +
                             " do once its electrode positions are mirrored, as when the cable is reversed end for "
                             "end.\nImport it with the cable reversed end for end?";
    return ctx.ui.ask_yes_no(text, kReversedCableTitle) == Answer::yes;
}

}  // namespace

int store_electrode_file(ImportContext& ctx, const ElectrodeFile& file) {
    if (ctx.import.reversed_cable || offer_reversed_cable(ctx, file)) {
        ElectrodeFile mirrored = file;
        reverse_cable(mirrored);
        ElectrodeStore store(ctx, mirrored);
        return store.run();
    }
    ElectrodeStore store(ctx, file);
    return store.run();
}

}  // namespace korvel
