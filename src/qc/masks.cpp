#include "qc/masks.h"

#include "database/engine.h"
#include "database/threshold_store.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_log.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace korvel {

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kNullSingle = static_cast<float>(kNullValue);

bool is(const std::string& text, std::string_view value) { return trim_view(text) == value; }

// Esc during an application: everything is rolled back.
struct Cancelled {};

}  // namespace

// ---------------------------------------------------------------- Type A

bool type_a_has_test(int i, bool td, bool ipr) {
    if (i < 0 || i >= kTypeACount) return false;
    if (!td) return true;
    if (i == 5 || i == 9 || i == 10) return false;
    if (i == 8) return ipr;
    return true;
}

unsigned type_a_failures(const TypeAInputs& in, const Thresholds& t, bool td, bool ipr) {
    unsigned fails = 0;
    for (int i = 0; i < kTypeACount; ++i) {
        if (!t.is_set(i) || !type_a_has_test(i, td, ipr)) continue;
        // The limit at the columns' precision.
        const float v = static_cast<float>(t.values[static_cast<std::size_t>(i)]);
        bool f = false;
        switch (i) {
        case 0: f = in.current > kNullSingle && in.current < v; break;
        case 1: f = in.current > kNullSingle && in.current > v; break;
        case 2: f = in.signal > kNullSingle && in.signal < v; break;
        case 3: f = in.signal > kNullSingle && in.signal > v; break;
        case 4:
            if (td)
                f = in.std_dev > kNullSingle && in.mx != 0 &&
                    static_cast<double>(in.std_dev) / (std::abs(static_cast<double>(in.mx)) + 0.00001) >
                        static_cast<double>(v) / 100.0;
            else
                f = in.std_dev > kNullSingle && in.std_dev > v;
            break;
        case 5: f = in.sem > kNullSingle && in.sem > v; break;
        case 6: f = in.contact > kNullSingle && in.contact > v; break;
        case 7: f = in.cycles > 0 && in.cycles < static_cast<float>(round_half_even(v)); break;
        case 8: f = (td || in.bits > 0) && in.bits < v; break;
        case 9: f = in.voltage > kNullSingle && in.voltage < v; break;
        case 10: f = in.em_coupling > kNullSingle && in.em_coupling > v; break;
        default: break;
        }
        if (f) fails |= 1u << i;
    }
    if (td) {
        auto beyond = [](float x, double limit) {
            return limit > kNullValue && x > kNullSingle && x > static_cast<float>(limit);
        };
        if (beyond(in.decay_misfit, t.max_decay_misfit)) fails |= kDecayMisfitFailure;
        if (beyond(in.decay_deviation, t.max_decay_deviation)) fails |= kDecayDeviationFailure;
    }
    return fails;
}

TypeAInputs type_a_inputs(const LineRow& r, bool td) {
    const auto& v = r.values;
    if (td) return {v[5], v[15], v[16], v[17], kNan, v[4], v[6], v[19], v[7], kNan, v[kSlotDecayMisfit], v[kSlotDecayDeviation]};
    return {v[5], v[19], v[15], kNan, v[16], v[4], v[6], v[18], v[7], v[17]};
}

// ---------------------------------------------------------------- Type B

bool station_fails(const CellStatistics& s, const Thresholds& t, int group) {
    if (s.count <= 0) return true;
    if (t.is_set(11) && static_cast<double>(s.count) < t.values[11]) return true;
    const int base = 12 + 4 * group;
    auto over = [&](int i, double x) { return t.is_set(i) && x > t.values[static_cast<std::size_t>(i)]; };
    return over(base, s.std_dev) || over(base + 1, std::abs(s.median - s.mean)) ||
           over(base + 2, s.maximum - s.minimum) || over(base + 3, s.std_error);
}

bool mark_type_b_failure(LineRow& row, int group) {
    static const MaskCode skpb("SKPB");
    auto& m = row.masks;
    switch (group) {
    case 0:
        if (!m[2].used()) return false;
        m[2] = skpb;
        return true;
    case 1:
        if (!m[3].used() && !m[4].used()) return false;
        m[3] = skpb;
        m[4] = skpb;
        return true;
    case 2:
        if (!m[4].used()) return false;
        m[4] = skpb;
        return true;
    default: return false;
    }
}

MaskCode user_before_type_b(MaskCode x, const MaskCode& u) {
    if (u == "SKP" && x == "RAW") return MaskCode("SKP");
    if (u == "RAW" && (x == "SKP" || x == "SKPF")) return MaskCode("RAW");
    if (u == "RAWA" && (x == "SKP" || x == "SKPF" || x == "SKPA")) return MaskCode("RAWA");
    return x;
}

// ---------------------------------------------------------------- apply

namespace {

// The codes of one Mask Flag row through the field, user and Type A layers.
struct RowCodes {
    MaskCode a, b, c, d;
};

bool has_column(const std::vector<std::string>& fields, const std::string& name) {
    for (const auto& f : fields)
        if (to_upper(trim_view(f)) == to_upper(name)) return true;
    return false;
}

// "r.Column" when the readings have it, else NULL.
std::string reading_column(const std::vector<std::string>& fields, const std::string& name) {
    return has_column(fields, name) ? "r.[" + name + "]" : "NULL";
}

float single_or_nan(Statement& st, int i) {
    return st.is_null(i) ? kNan : static_cast<float>(st.get_double(i));
}

class Timer {
public:
    explicit Timer(RunLog* log) : log_(log), start_(seconds_since_midnight()) {}
    void step(const char* name) {
        const double now = seconds_since_midnight();
        if (log_) log_->timing(name, elapsed_seconds(start_, now));
        start_ = now;
    }

private:
    RunLog* log_;
    double start_;
};

// The status bar's count: the readings of the first pass, then the lines
// of the Type B pass.
struct MaskProgress {
    std::string caption = "Applying thresholds";
    long long total = 0;
};

void poll(MaskJob& job, long long& rows, const MaskProgress* progress = nullptr) {
    if (++rows % 4096 != 0) return;
    if (progress && progress->total > 0)
        job.ui.progress(std::min(rows, progress->total), progress->total, progress->caption);
    job.ui.yield();
    if (job.run.abort_requested) throw Cancelled{};
}

const char* const kCodeColumns[4] = {"Mask_A", "Mask_B", "Mask_C", "Mask_D"};

// Whether the Mask Flag rows' IDs are unique: a unique index on ID alone.
bool mask_ids_unique(Database& db) {
    for (const auto& index : db.query("SELECT name FROM pragma_index_list('Mask Flag Table') WHERE [unique] = 1")) {
        const auto columns = db.query("SELECT COUNT(*), MAX(name) FROM pragma_index_info(?)", {index[0]});
        if (!columns.empty() && columns[0][0].as_long_or(0) == 1 && to_upper(columns[0][1].as_text()) == "ID")
            return true;
    }
    return false;
}

// Field, user and Type A layers, and the user layer before Type B: one
// pass over the readings, whose failures go to the Mask Flag row of their
// ID, then one over the Mask Flag rows. Only rows whose codes change are
// written.
long long field_and_type_a(MaskJob& job, std::array<long long, kTypeACount>& failed,
                           std::array<long long, 2>& decay_failed, Timer& timer) {
    Database& db = job.db;
    const bool td = is(job.survey.data_type, "Time Domain");
    const bool ipr = starts_with(trim_view(job.receiver_model), "IPR");
    bool any_a = false;
    for (int i = 0; i < kTypeACount; ++i) {
        failed[static_cast<std::size_t>(i)] =
            job.thresholds.is_set(i) && type_a_has_test(i, td, ipr) ? 0 : -1;
        any_a = any_a || failed[static_cast<std::size_t>(i)] == 0;
    }
    const bool decay = td && job.thresholds.decay_set();
    decay_failed[0] = decay && job.thresholds.max_decay_misfit > kNullValue ? 0 : -1;
    decay_failed[1] = decay && job.thresholds.max_decay_deviation > kNullValue ? 0 : -1;
    any_a = any_a || decay;
    // Counts a reading's failures under each threshold.
    auto count = [&](unsigned f) {
        for (int i = 0; i < kTypeACount; ++i)
            if (f & (1u << i)) ++failed[static_cast<std::size_t>(i)];
        if (f & kDecayMisfitFailure) ++decay_failed[0];
        if (f & kDecayDeviationFailure) ++decay_failed[1];
    };
    const auto rf = db.fields("Readings Data Table");
    const std::string inputs = reading_column(rf, "TransmitterCurrent") + ", " +
                               reading_column(rf, td ? "PrimaryVoltage" : "MAG_1") + ", " +
                               reading_column(rf, "StandardDeviation") + ", " +
                               reading_column(rf, td ? "Mx" : "NoSuchColumn") + ", " +
                               reading_column(rf, td ? "NoSuchColumn" : "StandardErrorMean") + ", " +
                               reading_column(rf, "ContactResistance") + ", " +
                               reading_column(rf, "NumberCycles") + ", " +
                               reading_column(rf, "ResolutionBits") + ", " +
                               reading_column(rf, "ReadingVoltage") + ", " +
                               reading_column(rf, td ? "NoSuchColumn" : "EMCoupling") + ", " +
                               reading_column(rf, decay ? "DecayMisfit" : "NoSuchColumn") + ", " +
                               reading_column(rf, decay ? "DecayDeviation" : "NoSuchColumn");
    auto read_inputs = [](Statement& st, int first) {
        TypeAInputs in;
        float* f[] = {&in.current, &in.signal, &in.std_dev, &in.mx, &in.sem, &in.contact,
                      &in.cycles, &in.bits, &in.voltage, &in.em_coupling, &in.decay_misfit, &in.decay_deviation};
        for (int k = 0; k < 12; ++k) *f[k] = single_or_nan(st, first + k);
        return in;
    };
    long long rows = 0;
    // The Mask Flag rows' rowids and IDs in stored order (the ID as a whole
    // number, or kNoWholeId), to find each reading's row without a lookup
    // where it is the next one.
    constexpr long long kNoWholeId = std::numeric_limits<long long>::min();
    auto whole_id = [](Statement& from, int i) {
        if (from.holds(i) != Statement::Holds::number) return kNoWholeId;
        const long long n = from.get_long(i);
        return static_cast<double>(n) == from.get_double(i) ? n : kNoWholeId;
    };
    std::vector<long long> mask_rowids, mask_ids;
    {
        Statement ids = db.prepare("SELECT rowid, ID FROM [Mask Flag Table] ORDER BY rowid");
        while (ids.step()) {
            mask_rowids.push_back(ids.get_long(0));
            mask_ids.push_back(whole_id(ids, 1));
        }
    }
    const MaskProgress progress{"Applying thresholds (Type A)",
                                db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") +
                                    static_cast<long long>(mask_rowids.size())};
    // Only with one row to an ID may the next row stand for the lookup.
    const bool unique_ids = mask_ids_unique(db);

    // Every reading once, in stored order: the Type A failures it adds to its
    // Mask Flag row (the row of its ID). A reading without a row is never
    // used but still counts under the thresholds it fails.
    std::vector<unsigned> fails_of_row(mask_rowids.size(), 0);
    long long orphan_count = 0;
    {
        Statement readings = db.prepare("SELECT r.ID, " + inputs + " FROM [Readings Data Table] AS r ORDER BY r.rowid");
        Statement row_of = db.prepare("SELECT rowid FROM [Mask Flag Table] WHERE ID = ?");
        std::size_t next = 0;
        std::vector<std::size_t> found;
        while (readings.step()) {
            found.clear();
            const long long id = whole_id(readings, 0);
            if (unique_ids && id != kNoWholeId) {
                // Rows without a reading of their own are passed over.
                while (next < mask_ids.size() && mask_ids[next] != kNoWholeId && mask_ids[next] < id) ++next;
                if (next < mask_ids.size() && mask_ids[next] == id) found.push_back(next++);
            }
            if (found.empty() && !readings.is_null(0)) {
                row_of.reset(true);
                row_of.bind(1, readings.get(0));
                while (row_of.step()) {
                    const auto at = std::lower_bound(mask_rowids.begin(), mask_rowids.end(), row_of.get_long(0));
                    if (at != mask_rowids.end() && *at == row_of.get_long(0))
                        found.push_back(static_cast<std::size_t>(at - mask_rowids.begin()));
                }
            }
            if (found.empty()) ++orphan_count;
            if (any_a) {
                const unsigned f = type_a_failures(read_inputs(readings, 1), job.thresholds, td, ipr);
                // A reading counts once under each threshold, whatever rows it has.
                count(f);
                for (const std::size_t k : found) fails_of_row[k] |= f;
            }
            poll(job, rows, &progress);
        }
    }

    // Every Mask Flag row: its new codes from its field and user codes and
    // its readings' failures. Only rows whose codes change are written.
    struct Change {
        long long rowid;
        RowCodes codes;
    };
    std::vector<Change> changes;
    {
        Statement st = db.prepare(
            "SELECT rowid, FieldMask, Mask_A, Mask_B, Mask_C, Mask_D, Mask_U, Mask_UB, Mask_UC, Mask_UD "
            "FROM [Mask Flag Table] ORDER BY rowid");
        auto code = [&](int i) { return MaskCode(st.text_view(i)); };
        std::size_t k = 0;
        while (st.step()) {
            const long long rowid = st.get_long(0);
            if (k >= mask_rowids.size() || mask_rowids[k] != rowid) {
                const auto at = std::lower_bound(mask_rowids.begin(), mask_rowids.end(), rowid);
                k = static_cast<std::size_t>(at - mask_rowids.begin());
            }
            const unsigned fails = k < fails_of_row.size() && mask_rowids[k] == rowid ? fails_of_row[k] : 0u;
            ++k;
            const RowCodes stored{code(2), code(3), code(4), code(5)};
            const MaskCode u = code(6), ub = code(7), uc = code(8), ud = code(9);
            MaskCode a = code(1) == "SKPF" ? MaskCode("SKPF") : MaskCode("RAW");
            if (u == "RAW") a = MaskCode("RAW");
            if (u == "SKP") a = MaskCode("SKP");
            if (fails && a.used()) a = MaskCode("SKPA");
            const RowCodes now{a, user_before_type_b(a, ub), user_before_type_b(a, uc), user_before_type_b(a, ud)};
            if (!(now.a == stored.a && now.b == stored.b && now.c == stored.c && now.d == stored.d))
                changes.push_back({rowid, now});
            poll(job, rows, &progress);
        }
    }
    timer.step("generate_mask_A");
    // The rows written carry Type B's starting codes with the user layer
    // before Type B already in them.
    Statement write = db.prepare(
        "UPDATE [Mask Flag Table] SET Mask_A = ?, Mask_B = ?, Mask_C = ?, Mask_D = ? WHERE rowid = ?");
    for (const Change& c : changes) {
        write.reset(true);
        write.bind(1, c.codes.a.text()).bind(2, c.codes.b.text()).bind(3, c.codes.c.text())
            .bind(4, c.codes.d.text()).bind(5, c.rowid);
        write.execute();
        poll(job, rows);
    }
    timer.step("initialise_thresholds_B");
    timer.step("initialise_thresholds_UA");
    return orphan_count;
}

// The parts Type B works through: every line at once for gradient
// surveys, each transmitter and channel for RIP, else every line the line
// list or the readings name.
std::vector<std::pair<std::string, std::string>> type_b_parts(MaskJob& job) {
    std::vector<std::pair<std::string, std::string>> parts;
    if (is(job.survey.array_type, "Gradient Array")) {
        parts.push_back({"ALL", ""});
    } else if (is(job.survey.array_type, "RIP")) {
        for (const auto& tx : job.rip_transmitters)
            for (const auto& ch : job.rip_channels) parts.push_back({ch, tx});
    } else {
        std::set<std::string> seen;
        for (const auto& l : job.lines)
            if (seen.insert(trim(l)).second) parts.push_back({trim(l), ""});
        for (const auto& r : job.db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table] ORDER BY SurveyLine")) {
            const std::string l = trim(r[0].as_text());
            if (seen.insert(l).second) parts.push_back({l, ""});
        }
    }
    return parts;
}

void type_b(MaskJob& job, Timer& timer) {
    const std::vector<std::pair<std::string, std::string>> parts = type_b_parts(job);
    Statement write =
        job.db.prepare("UPDATE [Mask Flag Table] SET Mask_B = ?, Mask_C = ?, Mask_D = ? WHERE ID = ?");
    long long rows = 0;
    LineLoadSurvey survey = job.survey;
    survey.section_shown = false;
    survey.statistics_only = true;
    long long line_number = 0;
    for (const auto& [line, tx] : parts) {
        job.ui.progress(line_number++, static_cast<long long>(parts.size()), "Applying thresholds (Type B): lines");
        LineArrays& a = job.arrays;
        job.arrays.invalidate();
        if (load_survey_line(job.db, a, survey, line, tx, job.ui) != 0) continue;
        timer.step("get_survey_line");
        std::vector<char> changed(static_cast<std::size_t>(a.num_rows()) + 1, 0);
        for (const LineCell& cell : a.cells()) {
            for (int g = 0; g < 3; ++g) {
                const int v = kTypeBVariables[g];
                VariableDescription d;
                describe_variable(v, kValueCount, survey, d);
                const CellStatistics s = row_statistics(a, survey, kValueCount, cell.first_row, cell.row_count, v, d.units);
                if (!station_fails(s, job.thresholds, g)) continue;
                for (int i = cell.first_row; i < cell.first_row + cell.row_count; ++i)
                    if (mark_type_b_failure(a.row(i), g)) changed[static_cast<std::size_t>(i)] = 1;
            }
            poll(job, rows);
        }
        for (int i = 1; i <= a.num_rows(); ++i) {
            if (!changed[static_cast<std::size_t>(i)]) continue;
            const LineRow& r = a.row(i);
            if (!r.has_mask_row) continue;  // counted once, before Type B
            write.reset(true);
            write.bind(1, r.masks[2].text()).bind(2, r.masks[3].text()).bind(3, r.masks[4].text()).bind(4, r.id);
            write.execute();
            poll(job, rows);
        }
        timer.step("get_current_mask");
    }
    job.arrays.invalidate();
}

void user_after_type_b(Database& db) {
    if (db.scalar_long("SELECT COUNT(ID) as Num FROM [Mask Flag Table] WHERE Mask_UB > '    ' OR "
                       "Mask_UC > '    ' OR Mask_UD > '    '") == 0)
        return;
    for (const char* x : {"B", "C", "D"})
        db.execute(std::string("UPDATE [Mask Flag Table] SET Mask_") + x + " = 'RAWB' WHERE Mask_U" + x +
                   "= 'RAWB' AND Mask_" + x + " LIKE 'SKP*'");
}

void store_failed_counts(Database& db, const std::array<long long, kTypeACount>& failed) {
    std::string set;
    Params params;
    for (int i = 0; i < kTypeACount; ++i) {
        set += std::string(i ? ", " : "") + "Failed_" + std::to_string(i) + " = ?";
        params.push_back(Value(std::max<long long>(failed[static_cast<std::size_t>(i)], 0)));
    }
    db.execute("UPDATE [Mask Definition Table] SET " + set +
                   " WHERE rowid = (SELECT MIN(rowid) FROM [Mask Definition Table])",
               params);
}

}  // namespace

int apply_thresholds(MaskJob& job, MaskCounts& counts) {
    Database& db = job.db;
    Timer timer(job.log);
    if (job.log) {
        job.log->line(" ");
        job.log->line("Generating mask");
        job.log->line(" ");
    }
    job.ui.set_busy(true);
    job.run.abort_requested = false;
    // The status bar's count goes with the command, however it ends.
    struct ClearProgress {
        Interaction& ui;
        ~ClearProgress() { ui.progress(0, 0, ""); }
    } clear_progress{job.ui};
    std::array<long long, kTypeACount> failed{};
    std::array<long long, 2> decay_failed{-1, -1};
    long long no_match = 0;
    db.begin();
    try {
        store_thresholds(db, job.thresholds);
        timer.step("initialise_thresholds_A");
        // The user layer on Type A is taken in the same pass as Type A.
        timer.step("initialise_thresholds_U");
        no_match = field_and_type_a(job, failed, decay_failed, timer);
        store_failed_counts(db, failed);
        bool any_b = false;
        for (int i = kTypeACount; i < kThresholdCount; ++i) any_b = any_b || job.thresholds.is_set(i);
        if (any_b) type_b(job, timer);
        user_after_type_b(db);
        timer.step("initialise_thresholds_UB");
        db.commit();
    } catch (const Cancelled&) {
        db.rollback();
        job.arrays.invalidate();
        job.ui.set_busy(false);
        job.ui.message("Applying the thresholds was cancelled; no mask flag was changed");
        return -1;
    } catch (const std::exception& e) {
        db.rollback();
        job.arrays.invalidate();
        job.ui.set_busy(false);
        job.ui.message(std::string("Could not apply the thresholds; no mask flag was changed\n") + e.what());
        return -1;
    }
    job.run.mask_up_to_date = true;
    counts = count_pass_fail(db, job.survey.array_type);
    counts.failed = failed;
    counts.decay_failed = decay_failed;
    timer.step("set_pass_fail");
    job.ui.set_busy(false);
    if (no_match > 0)
        job.ui.message("no match: " + std::to_string(no_match) +
                       (no_match == 1 ? " reading has" : " readings have") +
                       " no mask flag row; left out as not used");
    return 0;
}

namespace {

// Flags by point, in an open-addressed table over one arena of key text: a
// million points are freed in two steps rather than a million, which a
// node map would take long enough after the last row to freeze the window.
class PointFlags {
public:
    unsigned char& operator[](std::string_view key) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t hash = std::hash<std::string_view>{}(key);
        std::size_t at = hash & (slots_.size() - 1);
        while (slots_[at].used) {
            const Slot& s = slots_[at];
            if (s.hash == hash && std::string_view(arena_).substr(s.offset, s.length) == key) return slots_[at].flags;
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at] = {hash, arena_.size(), static_cast<std::uint32_t>(key.size()), 0, true};
        arena_.append(key);
        ++used_;
        return slots_[at].flags;
    }
    std::size_t size() const { return used_; }
    template <typename F>
    void for_each(F f) const {
        for (const Slot& s : slots_)
            if (s.used) f(s.flags);
    }

private:
    struct Slot {
        std::size_t hash = 0, offset = 0;
        std::uint32_t length = 0;
        unsigned char flags = 0;  // bits 0 to 4
        bool used = false;
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        for (const Slot& s : old) {
            if (!s.used) continue;
            std::size_t at = s.hash & (slots_.size() - 1);
            while (slots_[at].used) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = s;
        }
    }
    std::vector<Slot> slots_;
    std::string arena_;
    std::size_t used_ = 0;
};

}  // namespace

MaskCounts count_pass_fail(Database& db, const std::string& array_type) {
    // Three passes: the codes of every Mask Flag row, the points of the Mask
    // Flag rows with the columns that leave each point a used reading, and
    // the points of the readings with those the field left used.
    MaskCounts c;
    const bool gradient = is(array_type, "Gradient Array"), rip = is(array_type, "RIP");
    try {
        const auto codes = db.query(
            "SELECT COUNT(ID), SUM(Mask_A LIKE 'SKP*'), SUM(Mask_B LIKE 'SKP*'), SUM(Mask_C LIKE 'SKP*'), "
            "SUM(Mask_D LIKE 'SKP*'), SUM(Mask_A = 'SKPF' OR Mask_A = 'SKP') FROM [Mask Flag Table]");
        for (int k = 0; k < 5; ++k)
            c.masked[static_cast<std::size_t>(k)] = codes.empty() ? 0 : codes[0][static_cast<std::size_t>(k + 1)].as_long_or(0);
        c.total = db.scalar_long("SELECT Count(ID) AS Num FROM [Readings Data Table]");
        // Points by the readings' positions: each reading's flags streamed and
        // gathered by point here rather than by a GROUP BY, whose sort of a
        // million keys is one long step the window could not turn during.
        const std::vector<std::string> keys = gradient ? std::vector<std::string>{"PlotPoint", "NLevel"}
                                              : rip    ? std::vector<std::string>{"RxID"}
                                                       : std::vector<std::string>{"SurveyLine", "PlotPoint", "NLevel"};
        // The readings and their Mask Flag rows are read side by side in
        // stored order, where each reading's row is most often the next one;
        // only a reading whose row is elsewhere (or missing) is looked up by
        // its ID, as the join on ID would find it.
        std::string select = "SELECT r.ID";
        for (const std::string& k : keys) select += ", r." + k;
        select += ", r.FieldMask LIKE 'RAW*' FROM [Readings Data Table] AS r ORDER BY r.rowid";
        const std::string used = "Mask_A LIKE 'RAW*', Mask_B LIKE 'RAW*', Mask_C LIKE 'RAW*', Mask_D LIKE 'RAW*'";
        Statement st = db.prepare(select);
        Statement masks = db.prepare("SELECT ID, " + used + " FROM [Mask Flag Table] ORDER BY rowid");
        Statement mask_of = db.prepare("SELECT " + used + " FROM [Mask Flag Table] WHERE ID = ?");
        const int key_count = static_cast<int>(keys.size());
        PointFlags flags_of_point;  // bit k: some reading used under column k
        std::string key;
        // The ID of a field that holds a whole number, else nothing.
        auto whole_id = [](Statement& from, int i) -> std::optional<long long> {
            if (from.holds(i) != Statement::Holds::number) return std::nullopt;
            const double v = from.get_double(i);
            const long long n = from.get_long(i);
            if (static_cast<double>(n) != v) return std::nullopt;
            return n;
        };
        bool mask_here = masks.step();
        auto used_bits = [](Statement& from, int first) {
            unsigned bits = 0;
            for (int b = 0; b < 4; ++b)
                if (!from.is_null(first + b) && from.get_long(first + b) != 0) bits |= 2u << b;
            return bits;
        };
        while (st.step()) {
            key.clear();
            for (int k = 1; k <= key_count; ++k) {
                // A null stands apart from every value, as GROUP BY keeps it.
                if (st.is_null(k)) {
                    key += '\x01';
                } else if (st.is_text(k)) {
                    key += '\x02';
                    key += st.text_view(k);
                } else {
                    const double v = st.get_double(k);
                    key += '\x03';
                    key.append(reinterpret_cast<const char*>(&v), sizeof v);
                }
                key += '\x1f';
            }
            unsigned bits = !st.is_null(key_count + 1) && st.get_long(key_count + 1) != 0 ? 1u : 0u;
            const auto id = whole_id(st, 0);
            // Rows without a reading of their own are passed over.
            while (id && mask_here) {
                const auto here = whole_id(masks, 0);
                if (!here || *here >= *id) break;
                mask_here = masks.step();
            }
            const auto here = mask_here ? whole_id(masks, 0) : std::nullopt;
            if (id && here && *here == *id) {
                bits |= used_bits(masks, 1);
                mask_here = masks.step();
            } else if (!st.is_null(0)) {
                mask_of.reset(true);
                mask_of.bind(1, st.get(0));
                while (mask_of.step()) bits |= used_bits(mask_of, 0);
            }
            unsigned char& flags = flags_of_point[key];
            flags = static_cast<unsigned char>(flags | bits);
        }
        std::array<long long, 6> totals{};  // points, then points used under field, A, B, C, D
        totals[0] = static_cast<long long>(flags_of_point.size());
        flags_of_point.for_each([&totals](unsigned flags) {
            for (int b = 0; b < 5; ++b)
                if (flags & (1u << b)) ++totals[static_cast<std::size_t>(b + 1)];
        });
        auto sum = [&](int k) { return totals[static_cast<std::size_t>(k)]; };
        c.points = sum(0);
        const long long field_used = sum(1);
        for (int k = 0; k < 4; ++k) c.points_masked[static_cast<std::size_t>(k)] = c.points - sum(k + 2);
        c.points_masked[4] = c.points - field_used;
    } catch (const DbError&) {
        c.points_masked.fill(c.points);  // a count that cannot be made: every point
    }
    c.failed = stored_failure_counts(db);
    c.valid = true;
    return c;
}

std::array<long long, kTypeACount> stored_failure_counts(Database& db) {
    std::array<long long, kTypeACount> f;
    f.fill(-1);
    try {
        const auto rows = db.query("SELECT * FROM [Mask Definition Table] ORDER BY rowid LIMIT 1");
        if (rows.empty()) return f;
        Recordset rs(db, "SELECT * FROM [Mask Definition Table]", Recordset::Mode::read_only);
        for (int i = 0; i < kTypeACount; ++i) {
            const std::string col = "Failed_" + std::to_string(i);
            if (rs.has_field(col) && !rs.is_null(col)) f[static_cast<std::size_t>(i)] = rs.get_long(col);
        }
    } catch (const DbError&) {
    }
    return f;
}

long long count_user_overrides(Database& db) {
    return db.scalar_long("SELECT COUNT(ID) FROM [Mask Flag Table] WHERE Mask_U > '    ' OR Mask_UA > '    ' "
                          "OR Mask_UB > '    ' OR Mask_UC > '    ' OR Mask_UD > '    '");
}

long long clear_user_overrides(Database& db) {
    const long long n = count_user_overrides(db);
    if (n > 0)
        db.execute("UPDATE [Mask Flag Table] SET Mask_U = '    ',Mask_UA = '    ',Mask_UB = '    ',"
                   "Mask_UC = '    ',Mask_UD = '    '");
    return n;
}

}  // namespace korvel
