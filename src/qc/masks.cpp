#include "qc/masks.h"

#include "database/engine.h"
#include "database/engine/bulk_write.h"
#include "database/processing_log.h"
#include "database/schema.h"
#include "database/threshold_store.h"
#include "shell/date_time.h"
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
            if (td && in.deviation_in_percent)
                f = in.std_dev > kNullSingle && in.std_dev > v;
            else if (td)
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
    if (t.reciprocal_set() && in.reciprocal_error > static_cast<float>(t.max_reciprocal_error))
        fails |= kReciprocalErrorFailure;
    return fails;
}

TypeAInputs type_a_inputs(const LineRow& r, bool td) {
    const auto& v = r.values;
    if (td)
        return {v[5], v[15], v[16], v[17], kNan, v[4], v[6], v[19], v[7], kNan, v[kSlotDecayMisfit],
                v[kSlotDecayDeviation], v[kSlotReciprocalError], r.stated > 0};
    return {v[5], v[19], v[15], kNan, v[16], v[4], v[6], v[18], v[7], v[17], kNan, kNan, v[kSlotReciprocalError]};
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
    bool operator==(const RowCodes&) const = default;
};

// The codes of every Mask Flag row, by its position in stored order: as
// the table holds them, and as the layers applied so far leave them. Each
// row is written once, after the last layer, and only where they differ.
struct CodeTable {
    std::vector<RowCodes> stored, now;
    // Type A (with the user layers) changed the row: all four codes are
    // written; otherwise Mask_A keeps its text as stored.
    std::vector<char> a_changed;
    bool shared = false;  // some row is the row of two readings
    // What the layers before Type B take from each row: its field and user
    // codes (kField* and the kinds of user_kind()).
    std::vector<std::uint16_t> inputs;
    // The count bits (count_bits()) of each code as the table held it when
    // read, and which of the row's code columns have been written since
    // (bit 0 Mask_A, bit 1 Mask_B..Mask_D): the codes of a row left alone
    // keep their text as stored, however it is spelt.
    std::vector<std::uint16_t> stored_bits;
    std::vector<unsigned char> written;
    // Some row (with an ID) has a user code in Mask_UB .. Mask_UD.
    bool user_after_b = false;
    // Every write of the application went through the code table, so that
    // it knows what the table holds once committed.
    bool tracks_table = true;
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

// Esc seen at any turn of the event loop (a statement's wait among them)
// stops the application before it commits, however few rows each pass
// counted since its last poll.
void check_abort(MaskJob& job) {
    if (job.run.abort_requested) throw Cancelled{};
}

const char* const kCodeColumns[4] = {"Mask_A", "Mask_B", "Mask_C", "Mask_D"};

// Whether a code begins with the prefix, as LIKE 'RAW*' (or 'SKP*') finds
// it: letters in either case.
bool code_begins(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        const char c = text[k];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != prefix[k]) return false;
    }
    return true;
}

// What the counts take from code column b (0 Mask_A .. 3 Mask_D) as the
// table holds it: bit b, the reading is used ("RAW..."); bit 4 + b, it is
// masked ("SKP..."); bit 8, Mask_A is "SKPF" or "SKP" exactly (the field
// column). A number or a null matches no code.
unsigned count_bits(int b, bool is_text, std::string_view code) {
    if (!is_text) return 0;
    unsigned bits = 0;
    if (code_begins(code, "RAW")) bits |= 1u << b;
    if (code_begins(code, "SKP")) bits |= 1u << (4 + b);
    if (b == 0 && (code == "SKPF" || code == "SKP")) bits |= 1u << 8;
    return bits;
}
constexpr unsigned column_bits(int b) { return (1u << b) | (1u << (4 + b)) | (b == 0 ? 1u << 8 : 0u); }

// The field and user codes the layers before Type B distinguish.
constexpr std::uint16_t kFieldSkpf = 1;       // FieldMask "SKPF"
constexpr std::uint16_t kUserRaw = 1 << 1;    // Mask_U "RAW"
constexpr std::uint16_t kUserSkp = 1 << 2;    // Mask_U "SKP"
// Mask_UB .. Mask_UD each in two bits from bit 3 on: 0 none of these,
// 1 "SKP", 2 "RAW", 3 "RAWA".
std::uint16_t user_kind(const MaskCode& u) {
    return u == "SKP" ? 1 : u == "RAW" ? 2 : u == "RAWA" ? 3 : 0;
}
MaskCode user_code(std::uint16_t inputs, int k) {
    static const MaskCode codes[4] = {MaskCode(), MaskCode("SKP"), MaskCode("RAW"), MaskCode("RAWA")};
    return codes[(inputs >> (3 + 2 * k)) & 3u];
}

// An ID held as a whole number, else kNoWholeId.
constexpr long long kNoWholeId = std::numeric_limits<long long>::min();
long long whole_id(Statement& from, int i) {
    if (from.holds(i) != Statement::Holds::number) return kNoWholeId;
    const long long n = from.get_long(i);
    return static_cast<double>(n) == from.get_double(i) ? n : kNoWholeId;
}

bool mask_ids_unique(Database& db);

// The Mask Flag rows in stored order, numbered by position, and the rows
// of a reading's ID: where IDs are unique the next row in order is most
// often the one, and only a reading whose row is elsewhere (or missing) is
// looked up by its ID, as a join on ID would find it.
class MaskRows {
public:
    // `codes`: each row's codes are read in the same pass into the code
    // table, as the table stores them. The rows are read in whatever order
    // the engine keeps them (a server walks its row key's index otherwise)
    // and put in stored order here. `turn`, when given, is called every
    // few thousand rows (the window's turn, and Esc).
    explicit MaskRows(Database& db, CodeTable* codes = nullptr, const std::function<void()>& turn = {})
        : unique_(mask_ids_unique(db)), row_of_(db.prepare("SELECT rowid FROM [Mask Flag Table] WHERE ID = ?")) {
        Statement ids = db.prepare(
            codes ? "SELECT rowid, ID, FieldMask, Mask_A, Mask_B, Mask_C, Mask_D, Mask_U, Mask_UB, Mask_UC, Mask_UD, "
                    "ID IS NOT NULL AND (Mask_UB > '    ' OR Mask_UC > '    ' OR Mask_UD > '    ') "
                    "FROM [Mask Flag Table]"
                  : "SELECT rowid, ID FROM [Mask Flag Table]");
        if (codes) *codes = CodeTable{};
        bool in_order = true;
        while (ids.step()) {
            rowids_.push_back(ids.get_long(0));
            in_order = in_order && (rowids_.size() == 1 || rowids_[rowids_.size() - 2] < rowids_.back());
            ids_.push_back(whole_id(ids, 1));
            if (codes) read_codes(ids, *codes);
            if (turn && (rowids_.size() & 4095) == 0) turn();
        }
        if (!in_order) put_in_stored_order(codes, turn);
        if (codes) codes->written.assign(rowids_.size(), 0);
        keyed_ = unique_;
        bool ascending = true;
        for (std::size_t k = 0; k < ids_.size() && keyed_; ++k) {
            keyed_ = ids_[k] != kNoWholeId;
            ascending = ascending && (k == 0 || ids_[k - 1] < ids_[k]);
        }
        // A table out of ID order is looked up through a sorted copy.
        if (keyed_ && !ascending) {
            by_id_.reserve(ids_.size());
            for (std::size_t k = 0; k < ids_.size(); ++k) by_id_.emplace_back(ids_[k], k);
            sort_in_turns(by_id_, turn);
        }
    }
    std::size_t size() const { return rowids_.size(); }
    long long rowid(std::size_t position) const { return rowids_[position]; }
    // Every row holds a whole-number ID of its own: a reading joined to its
    // row by ID is then joined to exactly that one row.
    bool keyed_by_id() const { return keyed_; }
    // The position of the row of an ID where keyed_by_id(), else size().
    std::size_t position_of_id(long long id) const {
        if (!keyed_) return size();
        if (by_id_.empty()) {
            const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
            return at != ids_.end() && *at == id ? static_cast<std::size_t>(at - ids_.begin()) : size();
        }
        const auto at = std::lower_bound(by_id_.begin(), by_id_.end(), std::make_pair(id, std::size_t{0}));
        return at != by_id_.end() && at->first == id ? at->second : size();
    }
    // The same, where `hint` is the most likely position (the one after the
    // last found, for readings that follow their rows' order).
    std::size_t position_of_id(long long id, std::size_t hint) const {
        return keyed_ && hint < size() && ids_[hint] == id ? hint : position_of_id(id);
    }
    // The position of a row, or size() for none; `hint` is where it most
    // likely is (the next one in a walk in stored order).
    std::size_t position(long long rowid, std::size_t hint) const {
        return hint < size() && rowids_[hint] == rowid ? hint : position(rowid);
    }
    std::size_t position(long long rowid) const {
        const auto at = std::lower_bound(rowids_.begin(), rowids_.end(), rowid);
        return at != rowids_.end() && *at == rowid ? static_cast<std::size_t>(at - rowids_.begin()) : size();
    }
    // The positions of the rows holding the ID in field `column`, for
    // readings taken in stored order.
    void of_reading(Statement& reading, int column, std::vector<std::size_t>& found) {
        found.clear();
        const long long id = whole_id(reading, column);
        if (keyed_ && id != kNoWholeId) {
            // The one row of that ID or none, whatever order the readings come in.
            const std::size_t k = position_of_id(id, next_);
            if (k < size()) {
                found.push_back(k);
                next_ = k + 1;
            }
            return;
        }
        if (unique_ && id != kNoWholeId) {
            // Rows without a reading of their own are passed over.
            while (next_ < ids_.size() && ids_[next_] != kNoWholeId && ids_[next_] < id) ++next_;
            if (next_ < ids_.size() && ids_[next_] == id) {
                found.push_back(next_++);
                return;
            }
        }
        if (reading.is_null(column)) return;
        row_of_.reset(true);
        row_of_.bind(1, reading.get(column));
        while (row_of_.step()) {
            const std::size_t k = position(row_of_.get_long(0));
            if (k < size()) found.push_back(k);
        }
    }

private:
    // Sorts a million keys in pieces, the window turning between them: one
    // sort of them all would hold it longer than a turn may wait.
    static void sort_in_turns(std::vector<std::pair<long long, std::size_t>>& v, const std::function<void()>& turn) {
        constexpr std::size_t kPiece = std::size_t{1} << 16;
        for (std::size_t at = 0; at < v.size(); at += kPiece) {
            std::sort(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(std::min(v.size(), at + kPiece)));
            if (turn) turn();
        }
        for (std::size_t width = kPiece; width < v.size(); width *= 2) {
            for (std::size_t at = 0; at + width < v.size(); at += 2 * width) {
                std::inplace_merge(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + width),
                                   v.begin() + static_cast<long>(std::min(v.size(), at + 2 * width)));
                if (turn) turn();
            }
        }
    }

    // The rows as read, sorted by row ID, with their codes.
    void put_in_stored_order(CodeTable* codes, const std::function<void()>& turn) {
        std::vector<std::pair<long long, std::size_t>> order(rowids_.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = {rowids_[k], k};
        sort_in_turns(order, turn);
        auto permute = [&](auto& v) {
            std::remove_reference_t<decltype(v)> sorted;
            sorted.reserve(v.size());
            for (const auto& at : order) sorted.push_back(v[at.second]);
            v = std::move(sorted);
            if (turn) turn();
        };
        permute(rowids_);
        permute(ids_);
        if (!codes) return;
        permute(codes->stored);
        permute(codes->stored_bits);
        permute(codes->inputs);
    }

    // Fields 2.. of the row: FieldMask, Mask_A .. Mask_D, Mask_U, Mask_UB ..
    // Mask_UD and whether a user code comes after Type B.
    static void read_codes(Statement& st, CodeTable& codes) {
        auto code = [&](int i) { return MaskCode(st.text_view(i)); };
        codes.stored.push_back({code(3), code(4), code(5), code(6)});
        unsigned bits = 0;
        for (int b = 0; b < 4; ++b) bits |= count_bits(b, st.is_text(3 + b), st.text_view(3 + b));
        codes.stored_bits.push_back(static_cast<std::uint16_t>(bits));
        const MaskCode u = code(7);
        auto in = static_cast<std::uint16_t>((code(2) == "SKPF" ? kFieldSkpf : 0) | (u == "RAW" ? kUserRaw : 0) |
                                             (u == "SKP" ? kUserSkp : 0));
        for (int k = 0; k < 3; ++k) in = static_cast<std::uint16_t>(in | user_kind(code(8 + k)) << (3 + 2 * k));
        codes.inputs.push_back(in);
        if (st.get_long(11) != 0) codes.user_after_b = true;
    }

    std::vector<long long> rowids_, ids_;
    std::vector<std::pair<long long, std::size_t>> by_id_;
    bool unique_;
    bool keyed_ = false;
    std::size_t next_ = 0;
    Statement row_of_;
};

// Each reading's point (its position, as the counts group readings), its
// field code and its Mask Flag rows, gathered as the readings are walked;
// the points used under each code column are counted from them once the
// rows' codes are final. Points are numbered in an open-addressed table
// over one arena of key text: a million points are freed in two steps, not
// a million, which would freeze the window after the last row.
class ReadingPoints {
public:
    explicit ReadingPoints(const std::string& array_type) {
        keys_ = is(array_type, "Gradient Array") ? std::vector<std::string>{"PlotPoint", "NLevel"}
                : is(array_type, "RIP")          ? std::vector<std::string>{"RxID"}
                                                 : std::vector<std::string>{"SurveyLine", "PlotPoint", "NLevel"};
    }
    // ", r.<key>..., r.FieldMask LIKE 'RAW*'": the fields add() reads.
    std::string select_list() const {
        std::string list;
        for (const std::string& k : keys_) list += ", r." + k;
        return list + ", r.FieldMask LIKE 'RAW*'";
    }
    int field_count() const { return static_cast<int>(keys_.size()) + 1; }
    // The reading whose select_list() fields start at `first`; `has_id`:
    // its ID is not null (the readings are counted by ID).
    void add(Statement& st, int first, bool has_id, const std::vector<std::size_t>& rows) {
        if (has_id) ++with_id_;
        key_.clear();
        for (int k = first; k < first + static_cast<int>(keys_.size()); ++k) {
            // A null stands apart from every value, as GROUP BY keeps it.
            const Statement::Holds holds = st.holds(k);
            if (holds == Statement::Holds::null) {
                key_ += '\x01';
            } else if (holds == Statement::Holds::text) {
                key_ += '\x02';
                key_ += st.text_view(k);
            } else {
                const double v = st.get_double(k);
                key_ += '\x03';
                key_.append(reinterpret_cast<const char*>(&v), sizeof v);
            }
            key_ += '\x1f';
        }
        const int field = first + static_cast<int>(keys_.size());
        readings_.push_back({point(key_), rows.empty() ? kNoRow : static_cast<std::uint32_t>(rows[0]),
                             !st.is_null(field) && st.get_long(field) != 0});
        for (std::size_t k = 1; k < rows.size(); ++k)
            more_rows_.emplace_back(readings_.size() - 1, static_cast<std::uint32_t>(rows[k]));
    }
    // points, points_masked and total (readings with an ID) of c, from the code columns each row now
    // leaves used (bit k: Mask_A .. Mask_D).
    void count(MaskCounts& c, const std::vector<unsigned char>& used_of_row) const {
        std::vector<unsigned char> flags(used_, 0);  // bit 0: field, bits 1..4: Mask_A .. Mask_D
        auto row_bits = [&used_of_row](std::uint32_t row) {
            return row < used_of_row.size() ? static_cast<unsigned>(used_of_row[row]) << 1 : 0u;
        };
        for (const Reading& r : readings_)
            flags[r.point] = static_cast<unsigned char>(flags[r.point] | (r.field_used ? 1u : 0u) | row_bits(r.row));
        for (const auto& [reading, row] : more_rows_) {
            auto& f = flags[readings_[reading].point];
            f = static_cast<unsigned char>(f | row_bits(row));
        }
        std::array<long long, 5> used{};
        for (const unsigned char f : flags)
            for (int b = 0; b < 5; ++b)
                if (f & (1u << b)) ++used[static_cast<std::size_t>(b)];
        c.points = static_cast<long long>(used_);
        c.total = with_id_;
        for (int k = 0; k < 4; ++k) c.points_masked[static_cast<std::size_t>(k)] = c.points - used[static_cast<std::size_t>(k + 1)];
        c.points_masked[4] = c.points - used[0];
    }

private:
    static constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
    struct Reading {
        std::uint32_t point;
        std::uint32_t row;
        bool field_used;
    };
    struct Slot {
        std::size_t hash = 0, offset = 0;
        std::uint32_t length = 0;
        std::uint32_t point = 0;
        bool used = false;
    };
    std::uint32_t point(std::string_view key) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t hash = std::hash<std::string_view>{}(key);
        std::size_t at = hash & (slots_.size() - 1);
        while (slots_[at].used) {
            const Slot& s = slots_[at];
            if (s.hash == hash && std::string_view(arena_).substr(s.offset, s.length) == key) return s.point;
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at] = {hash, arena_.size(), static_cast<std::uint32_t>(key.size()),
                      static_cast<std::uint32_t>(used_), true};
        arena_.append(key);
        return static_cast<std::uint32_t>(used_++);
    }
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

    std::vector<std::string> keys_;
    std::string key_;
    std::vector<Slot> slots_;
    std::string arena_;
    std::size_t used_ = 0;
    long long with_id_ = 0;
    std::vector<Reading> readings_;
    std::vector<std::pair<std::size_t, std::uint32_t>> more_rows_;
};

// The codes of one row (count_bits() of each column) into the counts of
// codes of c; the row's used bits.
unsigned char count_row(unsigned bits, MaskCounts& c) {
    for (int b = 0; b < 4; ++b)
        if (bits & (1u << (4 + b))) ++c.masked[static_cast<std::size_t>(b)];
    if (bits & (1u << 8)) ++c.masked[4];
    return static_cast<unsigned char>(bits & 15u);
}

// One walk over the Mask Flag rows: the counts of codes of c,
// and bit k of each row (by position) where Mask_A .. Mask_D leaves it used.
std::vector<unsigned char> count_codes(Database& db, const MaskRows& rows, MaskCounts& c) {
    std::vector<unsigned char> used(rows.size(), 0);
    c.masked.fill(0);
    Statement st = db.prepare("SELECT rowid, Mask_A, Mask_B, Mask_C, Mask_D FROM [Mask Flag Table] ORDER BY rowid");
    std::size_t k = 0;
    while (st.step()) {
        unsigned bits = 0;
        for (int b = 0; b < 4; ++b) bits |= count_bits(b, st.is_text(1 + b), st.text_view(1 + b));
        const unsigned char row_used = count_row(bits, c);
        k = rows.position(st.get_long(0), k);
        if (k < rows.size()) used[k++] = row_used;
    }
    return used;
}

// The same counts from the code table, once an application that wrote
// only through it has committed: a column written holds its code's text,
// one left alone the text it was read with.
std::vector<unsigned char> count_codes(const CodeTable& codes, MaskCounts& c) {
    std::vector<unsigned char> used(codes.stored.size(), 0);
    c.masked.fill(0);
    for (std::size_t k = 0; k < codes.stored.size(); ++k) {
        const RowCodes& now = codes.stored[k];
        const MaskCode* columns[4] = {&now.a, &now.b, &now.c, &now.d};
        unsigned bits = 0;
        for (int b = 0; b < 4; ++b) {
            const bool written = (codes.written[k] & (b == 0 ? 1u : 2u)) != 0;
            bits |= written ? count_bits(b, true, columns[b]->text()) : codes.stored_bits[k] & column_bits(b);
        }
        used[k] = count_row(bits, c);
    }
    return used;
}

// The order the readings are walked in: any, where each reading's row is
// found by its ID alone (nothing gathered from them depends on it); else
// stored order, in which the next row is most often the reading's.
std::string readings_order(const MaskRows& rows) { return rows.keyed_by_id() ? "" : " ORDER BY r.rowid"; }

// The counts once the masks are written. The Type A pass gathers the
// readings' points as it goes, so that only the rows' codes are read again;
// without them (null) the readings are walked here, each reading's point,
// field code and rows gathered by point rather than by a GROUP BY, whose
// sort of a million keys is one long step the window could not turn during.
MaskCounts counts_after_masks(Database& db, const std::string& array_type, MaskRows* rows,
                              const ReadingPoints* points, const CodeTable* codes = nullptr) {
    MaskCounts c;
    try {
        std::optional<MaskRows> own_rows;
        std::optional<ReadingPoints> own_points;
        if (!rows || !points) {
            rows = &own_rows.emplace(db);
            ReadingPoints& walked = own_points.emplace(array_type);
            Statement st = db.prepare("SELECT r.ID" + walked.select_list() + " FROM [Readings Data Table] AS r" +
                                      readings_order(*rows));
            std::vector<std::size_t> found;
            while (st.step()) {
                rows->of_reading(st, 0, found);
                walked.add(st, 1, !st.is_null(0), found);
            }
            points = &walked;
        }
        points->count(c, codes && codes->tracks_table ? count_codes(*codes, c) : count_codes(db, *rows, c));
    } catch (const DbError&) {
        c.points_masked.fill(c.points);  // a count that cannot be made: every point
    }
    c.failed = stored_failure_counts(db);
    c.valid = true;
    return c;
}

// Whether the Mask Flag rows' IDs are unique: a unique index on ID alone.
bool mask_ids_unique(Database& db) {
    for (const IndexEntry& index : db.indexes("Mask Flag Table"))
        if (index.unique && index.columns.size() == 1 && to_upper(index.columns.front()) == "ID") return true;
    return false;
}

// Field, user and Type A layers, and the user layer before Type B: one
// pass over the readings, whose failures go to the Mask Flag row of their
// ID, then one over the Mask Flag rows. Only rows whose codes change are
// written.
long long field_and_type_a(MaskJob& job, std::array<long long, kTypeACount>& failed,
                           std::array<long long, 2>& decay_failed, long long& reciprocal_failed, Timer& timer, MaskRows& mask_rows,
                           ReadingPoints& points, CodeTable& codes) {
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
    const bool reciprocal = job.thresholds.reciprocal_set();
    reciprocal_failed = reciprocal ? 0 : -1;
    any_a = any_a || decay || reciprocal;
    // Counts a reading's failures under each threshold.
    auto count = [&](unsigned f) {
        for (int i = 0; i < kTypeACount; ++i)
            if (f & (1u << i)) ++failed[static_cast<std::size_t>(i)];
        if (f & kDecayMisfitFailure) ++decay_failed[0];
        if (f & kDecayDeviationFailure) ++decay_failed[1];
        if (f & kReciprocalErrorFailure) ++reciprocal_failed;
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
                               reading_column(rf, decay ? "DecayDeviation" : "NoSuchColumn") + ", " +
                               reading_column(rf, reciprocal ? "ReciprocalError" : "NoSuchColumn");
    const bool stated = is(job.survey.array_type, kStatedPositionsArrayText);
    auto read_inputs = [stated](Statement& st, int first) {
        TypeAInputs in;
        in.deviation_in_percent = stated;
        float* f[] = {&in.current, &in.signal, &in.std_dev, &in.mx, &in.sem, &in.contact,
                      &in.cycles, &in.bits, &in.voltage, &in.em_coupling, &in.decay_misfit, &in.decay_deviation,
                      &in.reciprocal_error};
        for (int k = 0; k < 13; ++k) *f[k] = single_or_nan(st, first + k);
        return in;
    };
    long long rows = 0;
    // The status bar counts the readings, then the Mask Flag rows.
    const MaskProgress progress{"Applying thresholds (Type A)",
                                db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]")};
    const MaskProgress row_progress{"Applying thresholds (Type A): mask flags",
                                    static_cast<long long>(mask_rows.size())};

    // Every reading once: the Type A failures it adds to its Mask Flag row
    // (the row of its ID), and its point for the counts. A reading without a
    // row is never used but still counts under the thresholds it fails.
    std::vector<unsigned> fails_of_row(mask_rows.size(), 0);
    long long orphan_count = 0;
    {
        Statement readings = db.prepare("SELECT r.ID" + points.select_list() + ", " + inputs +
                                        " FROM [Readings Data Table] AS r" + readings_order(mask_rows));
        const int first_input = 1 + points.field_count();
        std::vector<std::size_t> found;
        std::vector<char> claimed(mask_rows.size(), 0);
        codes.shared = false;
        while (readings.step()) {
            mask_rows.of_reading(readings, 0, found);
            for (const std::size_t k : found) {
                codes.shared = codes.shared || claimed[k];
                claimed[k] = 1;
            }
            points.add(readings, 1, !readings.is_null(0), found);
            if (found.empty()) ++orphan_count;
            if (any_a) {
                const unsigned f = type_a_failures(read_inputs(readings, first_input), job.thresholds, td, ipr);
                // A reading counts once under each threshold, whatever rows it has.
                count(f);
                for (const std::size_t k : found) fails_of_row[k] |= f;
            }
            poll(job, rows, &progress);
        }
    }

    // Every Mask Flag row: its new codes from its field and user codes (as
    // MaskRows read them) and its readings' failures.
    rows = 0;
    codes.now.assign(mask_rows.size(), RowCodes{});
    codes.a_changed.assign(mask_rows.size(), 0);
    for (std::size_t k = 0; k < mask_rows.size(); ++k) {
        const std::uint16_t in = codes.inputs[k];
        MaskCode a = in & kFieldSkpf ? MaskCode("SKPF") : MaskCode("RAW");
        if (in & kUserRaw) a = MaskCode("RAW");
        if (in & kUserSkp) a = MaskCode("SKP");
        if (fails_of_row[k] && a.used()) a = MaskCode("SKPA");
        codes.now[k] = {a, user_before_type_b(a, user_code(in, 0)), user_before_type_b(a, user_code(in, 1)),
                        user_before_type_b(a, user_code(in, 2))};
        codes.a_changed[k] = !(codes.now[k] == codes.stored[k]);
        poll(job, rows, &row_progress);
    }
    timer.step("generate_mask_A");
    return orphan_count;
}

// Writes the rows whose codes now differ from those stored, and takes the
// written codes as stored: a row Type A changed gets all four codes, one
// only Type B changed its Mask_B..Mask_D. Each statement's rows go
// together, so that a survey server writes them in one piece.
void write_codes(MaskJob& job, const MaskRows& mask_rows, CodeTable& codes) {
    long long rows = 0;
    for (const bool all_four : {true, false}) {
        BulkWrite write(job.db, all_four ? "UPDATE [Mask Flag Table] SET Mask_A = ?, Mask_B = ?, Mask_C = ?, Mask_D = ? "
                                           "WHERE rowid = ?"
                                         : "UPDATE [Mask Flag Table] SET Mask_B = ?, Mask_C = ?, Mask_D = ? WHERE rowid = ?");
        for (std::size_t k = 0; k < codes.now.size(); ++k) {
            const RowCodes& c = codes.now[k];
            if (c == codes.stored[k] || (codes.a_changed[k] != 0) != all_four) continue;
            int at = 1;
            if (all_four) write.bind(at++, c.a.text());
            write.bind(at, c.b.text()).bind(at + 1, c.c.text()).bind(at + 2, c.d.text()).bind(at + 3, mask_rows.rowid(k));
            write.execute();
            codes.stored[k] = c;
            codes.written[k] |= all_four ? 3 : 2;
            codes.a_changed[k] = 0;
            poll(job, rows);
        }
        write.finish();
    }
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

// Type B over every part. Where each reading's Mask Flag row is known by
// its ID, the codes go from and to the code table, written with the other
// layers' afterwards, and where no row serves two readings the parts are
// read together in one pass (none then sees another's codes); otherwise
// each part's codes are written before the next part's load reads them.
void type_b(MaskJob& job, Timer& timer, const MaskRows& mask_rows, CodeTable& codes) {
    const std::vector<std::pair<std::string, std::string>> parts = type_b_parts(job);
    const bool in_table = mask_rows.keyed_by_id();
    std::optional<BulkWrite> write;
    if (!in_table) {
        write.emplace(job.db, "UPDATE [Mask Flag Table] SET Mask_B = ?, Mask_C = ?, Mask_D = ? WHERE ID = ?");
        codes.tracks_table = false;
    }
    long long rows = 0;
    LineLoadSurvey survey = job.survey;
    survey.section_shown = false;
    survey.statistics_only = true;
    // The codes come from the code table: the loads need not read the rows.
    survey.masks_from_caller = in_table;
    // The variables' units, the same for every station.
    std::array<VariableDescription, 3> variables;
    for (int g = 0; g < 3; ++g) describe_variable(kTypeBVariables[g], kValueCount, survey, variables[static_cast<std::size_t>(g)]);
    LineArrays& a = job.arrays;
    std::vector<std::size_t> row_of;
    // The loaded part's stations against the thresholds.
    auto test_part = [&] {
        if (in_table) {
            // The layers so far are in the code table; a reading without a
            // row there has none (its codes blank, as a join leaves them).
            row_of.assign(static_cast<std::size_t>(a.num_rows()) + 1, mask_rows.size());
            std::size_t next = 0;
            for (int i = 1; i <= a.num_rows(); ++i) {
                LineRow& r = a.row(i);
                if (!r.has_mask_row) continue;
                const std::size_t k = mask_rows.position_of_id(r.id, next);
                if (k >= mask_rows.size()) {
                    r.has_mask_row = false;
                    continue;
                }
                next = k + 1;
                row_of[static_cast<std::size_t>(i)] = k;
                const RowCodes& c = codes.now[k];
                r.masks[1] = c.a;
                r.masks[2] = c.b;
                r.masks[3] = c.c;
                r.masks[4] = c.d;
            }
        }
        timer.step("get_survey_line");
        std::vector<char> changed(static_cast<std::size_t>(a.num_rows()) + 1, 0);
        for (const LineCell& cell : a.cells()) {
            for (int g = 0; g < 3; ++g) {
                const int v = kTypeBVariables[g];
                const CellStatistics s = row_statistics(a, survey, kValueCount, cell.first_row, cell.row_count, v,
                                                        variables[static_cast<std::size_t>(g)].units);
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
            if (in_table) {
                // Two readings of one ID: the later one's codes stand, as
                // a write by ID would leave them.
                const std::size_t k = row_of[static_cast<std::size_t>(i)];
                if (k >= mask_rows.size()) continue;
                RowCodes& c = codes.now[k];
                c.b = r.masks[2];
                c.c = r.masks[3];
                c.d = r.masks[4];
                continue;
            }
            write->bind(1, r.masks[2].text()).bind(2, r.masks[3].text()).bind(3, r.masks[4].text()).bind(4, r.id);
            write->execute();
            poll(job, rows);
        }
        // The next part's load reads these codes.
        if (write) write->finish();
        // The window turns at least once a line, Esc seen there.
        job.ui.yield();
        check_abort(job);
        timer.step("get_current_mask");
    };
    const std::string caption = "Applying thresholds (Type B): lines";
    const auto part_count = static_cast<long long>(parts.size());
    long long line_number = 0;
    if (in_table && !codes.shared && loads_lines_together(survey)) {
        std::vector<std::string> lines;
        for (const auto& part : parts) lines.push_back(part.first);
        job.ui.progress(0, part_count, caption);
        const int loaded = load_survey_lines(job.db, a, survey, lines, job.ui, [&](const std::string&) {
            test_part();
            job.ui.progress(++line_number, part_count, caption);
        });
        if (loaded == 0) {
            a.invalidate();
            return;
        }
    }
    for (const auto& [line, tx] : parts) {
        job.ui.progress(line_number++, part_count, caption);
        a.invalidate();
        if (load_survey_line(job.db, a, survey, line, tx, job.ui) != 0) continue;
        test_part();
    }
    a.invalidate();
}

// Only where some row (with an ID) has a user code in Mask_UB .. Mask_UD,
// as MaskRows read them; Type B changes none of them. These writes pass the
// code table by.
void user_after_type_b(Database& db, CodeTable& codes) {
    if (!codes.user_after_b) return;
    codes.tracks_table = false;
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
    long long reciprocal_failed = -1;
    long long no_match = 0;
    // The readings' points, gathered by the Type A pass for the counts.
    ReadingPoints points(job.survey.array_type);
    // Esc or a failure: everything is rolled back and the user told.
    const std::string kCancelledText = "Applying the thresholds was cancelled; no mask flag was changed";
    const std::string kFailedText = "Could not apply the thresholds; no mask flag was changed\n";
    auto stopped = [&](const std::string& message) {
        db.rollback();
        job.arrays.invalidate();
        job.ui.set_busy(false);
        job.ui.progress(0, 0, "");  // gone before the message, not behind it
        job.ui.message(message);
        return -1;
    };
    db.begin();
    std::optional<MaskRows> mask_rows;
    CodeTable codes;
    try {
        mask_rows.emplace(db, &codes, [&] {
            job.ui.yield();
            check_abort(job);
        });
        store_thresholds(db, job.thresholds);
        timer.step("initialise_thresholds_A");
        // The user layer on Type A is taken in the same pass as Type A.
        timer.step("initialise_thresholds_U");
        no_match = field_and_type_a(job, failed, decay_failed, reciprocal_failed, timer, *mask_rows, points, codes);
        store_failed_counts(db, failed);
        bool any_b = false;
        for (int i = kTypeACount; i < kThresholdCount; ++i) any_b = any_b || job.thresholds.is_set(i);
        // Type B reads the codes Type A leaves from the table itself unless
        // each reading's row is known by its ID.
        check_abort(job);
        if (!any_b || !mask_rows->keyed_by_id()) write_codes(job, *mask_rows, codes);
        timer.step("initialise_thresholds_B");
        timer.step("initialise_thresholds_UA");
        if (any_b) type_b(job, timer, *mask_rows, codes);
        check_abort(job);
        write_codes(job, *mask_rows, codes);
        user_after_type_b(db, codes);
        timer.step("initialise_thresholds_UB");
        record_thresholds_applied(db, job.thresholds.file_name, job.thresholds.description, now_day_number());
        check_abort(job);
        db.commit();
    } catch (const Cancelled&) {
        return stopped(kCancelledText);
    } catch (const DbError& e) {
        // Esc seen while a statement ran on the server stopped it there.
        if (e.kind() == DbError::Kind::cancelled) return stopped(kCancelledText);
        return stopped(kFailedText + e.what());
    } catch (const std::exception& e) {
        return stopped(kFailedText + e.what());
    }
    job.run.mask_up_to_date = true;
    counts = counts_after_masks(db, job.survey.array_type, &*mask_rows, &points, &codes);
    counts.failed = failed;
    counts.decay_failed = decay_failed;
    counts.reciprocal_failed = reciprocal_failed;
    timer.step("set_pass_fail");
    job.ui.set_busy(false);
    if (no_match > 0)
        job.ui.message("no match: " + std::to_string(no_match) +
                       (no_match == 1 ? " reading has" : " readings have") +
                       " no mask flag row; left out as not used");
    return 0;
}

MaskCounts count_pass_fail(Database& db, const std::string& array_type) {
    return counts_after_masks(db, array_type, nullptr, nullptr);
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
