/*
 * Loads one survey line's readings from the database into LineArrays and computes per-cell
 * statistics from them; depending on the array, the load may instead cover a whole gradient survey
 * or one RIP channel. The arrays are 1-based: row slots, plot points and levels each start at
 * index 1. Rows are grouped into cells keyed by level and plot point. load_survey_line sets the
 * current line values, the levels and the plot points. It then streams the readings through
 * read_row and CellIndexBuilder, which regroups rows so that each cell is one consecutive run of
 * slots. Masks arrive in one of three ways: joined in the same query, read afterwards for outputs,
 * or reread by load_line_masks. load_survey_lines reads many lines in one ordered pass and hands
 * each line's arrays to a callback before the next line clears them; the statistics functions then
 * read only the rows a cell names, filtering them by mask codes, nulls and reading sense.
 */
#include "database/line_loader.h"

#include "database/engine.h"
#include "database/schema.h"
#include "shell/interaction.h"
#include "shell/keep_alive.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace korvel {

// ---------------------------------------------------------------- mask codes

MaskCode::MaskCode(std::string_view text) {
    // The code is blank-padded to its fixed width and the trimmed text is copied in from the left.
    // A text longer than the width is cut, so text() gives back only the part that fit.
    c_.fill(' ');
    const std::string_view t = trim_view(text);
    for (std::size_t i = 0; i < t.size() && i < c_.size(); ++i) c_[i] = t[i];
}

// Trailing blanks are the padding, so they are dropped here; a code built from a blank text reads
// back as an empty text.
std::string MaskCode::text() const {
    std::string s(c_.begin(), c_.end());
    return trim_right(s);
}

// ---------------------------------------------------------------- cells

namespace {

// The level goes in the high 32 bits and the plot point in the low 32, so ordering keys orders
// cells by level and then plot point. For example, n = 3, p = 7 gives 0x0000000300000007.
// CellIndexBuilder::finish splits a key back the same way.
unsigned long long cell_key(int n, int p) {
    return (static_cast<unsigned long long>(static_cast<unsigned int>(n)) << 32) |
           static_cast<unsigned int>(p);
}

// Compares after trimming, so "RIP " with a trailing blank still matches "RIP".
bool is(const std::string& text, std::string_view value) { return trim_view(text) == value; }

}  // namespace

// cell_index_ maps each key to the cell's position in cells_; the result is nullptr when that
// level and plot point hold no rows.
const LineCell* LineArrays::find_cell(int n, int p) const {
    const auto it = cell_index_.find(cell_key(n, p));
    return it == cell_index_.end() ? nullptr : &cells_[static_cast<std::size_t>(it->second)];
}

// -1 stands for no cell at this level and plot point.
int LineArrays::cell_first_row(int n, int p) const {
    const auto it = cell_index_.find(cell_key(n, p));
    return it == cell_index_.end() ? -1 : cells_[static_cast<std::size_t>(it->second)].first_row;
}

// Gives 0 for a missing cell, so a loop over first row and count runs over no rows.
int LineArrays::cell_row_count(int n, int p) const {
    const auto it = cell_index_.find(cell_key(n, p));
    return it == cell_index_.end() ? 0 : cells_[static_cast<std::size_t>(it->second)].row_count;
}

// Two readings share electrodes when the remote flag is equal and each non-remote electrode's x, y
// and z differ by at most 0.0005. Remote electrodes' coordinates are not compared, so 1.0002 and
// 1.0006 still match.
bool StatedPositions::same_electrodes(const StatedPositions& o) const {
    if (remote != o.remote) return false;
    auto near = [](double a, double b) { return std::fabs(a - b) <= 0.0005; };
    for (std::size_t e = 0; e < 4; ++e) {
        if (is_remote(static_cast<int>(e))) continue;
        if (!near(x[e], o.x[e]) || !near(y[e], o.y[e]) || !near(z[e], o.z[e])) return false;
    }
    return true;
}

// Without only_with_cells, every level 1..limit comes back in order. With it, only levels holding
// a cell come back, sorted by the mean pseudo-depth of their stated rows, shallowest first. A
// level with no usable depth gets HUGE_VAL and goes last, and equal means fall back to the level
// number. Example: level 1 mean 12.5, level 2 none, level 3 mean 8 gives 3, 1, 2.
std::vector<int> LineArrays::walk_levels(int limit, bool only_with_cells) const {
    std::vector<int> levels;
    if (!only_with_cells) {
        for (int n = 1; n <= limit; ++n) levels.push_back(n);
        return levels;
    }
    // Sum and count of each level's pseudo-depths.
    std::map<int, std::pair<double, long>> depth;
    for (const LineCell& c : cells_) {
        if (c.n < 1 || c.n > limit) continue;
        auto& [sum, count] = depth[c.n];
        // A row without stated positions, or with a null or non-finite pseudo-depth, adds nothing
        // to its level's sum or count.
        for (int i = c.first_row; i < c.first_row + c.row_count; ++i) {
            const StatedPositions* at = stated_of(row(i));
            if (!at || at->pseudo_depth == kNullValue || !std::isfinite(at->pseudo_depth)) continue;
            sum += at->pseudo_depth;
            ++count;
        }
    }
    std::vector<std::pair<double, int>> order;
    for (const auto& [n, d] : depth)
        order.emplace_back(d.second > 0 ? d.first / static_cast<double>(d.second) : HUGE_VAL, n);
    std::sort(order.begin(), order.end());
    for (const auto& [d, n] : order) levels.push_back(n);
    return levels;
}

// Splits a cell's rows into runs of consecutive rows with the same electrodes, returned as (first
// row, row count) pairs. Each row is compared with the first row of the current run, not with its
// neighbour. A row with no stated positions on either side joins the current run. Rows 5..8 with
// electrodes A, A, B, B give (5, 2), (7, 2); the load's ORDER BY on the electrode columns keeps
// equal electrodes adjacent.
std::vector<std::pair<int, int>> LineArrays::electrode_runs(const LineCell& cell) const {
    std::vector<std::pair<int, int>> runs;
    if (cell.row_count <= 0) return runs;
    runs.emplace_back(cell.first_row, 1);
    for (int i = cell.first_row + 1; i < cell.first_row + cell.row_count; ++i) {
        const StatedPositions* here = stated_of(row(i));
        const StatedPositions* before = stated_of(row(runs.back().first));
        if (here && before && !here->same_electrodes(*before)) runs.emplace_back(i, 1);
        else ++runs.back().second;
    }
    return runs;
}

// Slot 0 of plot_points and level_values is a placeholder so that real entries start at index 1,
// as find_index and the gradient level lookup expect.
void LineArrays::clear_arrays() {
    num_plot_points = 0;
    num_levels = 0;
    plot_points.assign(1, 0.0);
    level_values.assign(1, 0.0);
    rows.clear();
    stated.clear();
    cells_.clear();
    // A whole survey's cell index is a third of a million entries, each
    // freed on its own: that is left to a thread of its own.
    if (cell_index_.size() > 100000) std::thread([freed = std::move(cell_index_)] {}).detach();
    cell_index_ = {};
    line_loaded = false;
    masks_loaded = false;
    missing_mask_rows = 0;
}

// For more than 100000 rows, the rows, cells, index and stated positions move into one detached
// thread to be destroyed there. clear_arrays then resets counts and flags on both paths, finding
// those vectors already empty.
void LineArrays::release_arrays() {
    if (rows.size() > 100000) {
        std::thread([freed_rows = std::move(rows), freed_cells = std::move(cells_), freed_index = std::move(cell_index_),
                     freed_stated = std::move(stated)] {})
            .detach();
        rows = {};
        stated = {};
        cells_ = {};
        cell_index_ = {};
    }
    clear_arrays();
}

// Groups row slots into cells. Rows arrive sorted by plot point and level,
// so a cell's rows are normally consecutive; when two positions fall into
// one cell (a clamped grid point) the rows are regrouped so that every cell
// is still one run of slots.
class CellIndexBuilder {
public:
    // Holds the arrays by reference, so add and finish must run on the LineArrays whose rows are
    // being appended, with keys_[i] standing for rows[i + 1].
    explicit CellIndexBuilder(LineArrays& a) : a_(a) {}

    // Called once per row, in row order. A level outside 1..num_levels or a plot point outside
    // 1..num_plot_points marks the row kNoCell, so the row stays in the arrays but belongs to no
    // cell. The row argument is unused: the position in keys_ stands for it.
    void add(int row, int n, int p) {
        if (n < 1 || n > a_.num_levels || p < 1 || p > a_.num_plot_points) {
            keys_.push_back(kNoCell);
            return;
        }
        keys_.push_back(cell_key(n, p));
        (void)row;
    }

    // keep_alive is called every few thousand rows: a whole survey's cells
    // take long enough to group that the window must turn meanwhile.
    void finish(const std::function<void()>& keep_alive) {
        const std::size_t count = keys_.size();
        // Regroup only when some cell's rows are split.
        bool split = false;
        {
            // Each run's cell once; a cell met in two runs is split. A sorted
            // vector rather than a hash set: a whole survey's cells are a
            // third of a million, which a set takes long to free.
            std::vector<unsigned long long> starts;
            // Only the start key of each run is collected. Keys A A B A give starts A, B, A, which
            // sort to A, A, B; the adjacent A, A shows that cell A is split.
            unsigned long long previous = kNoCell;
            std::size_t walked = 0;
            for (unsigned long long k : keys_) {
                if ((++walked & 4095) == 0) keep_alive();
                if (k != previous && k != kNoCell) starts.push_back(k);
                previous = k;
            }
            keep_alive();
            std::sort(starts.begin(), starts.end());
            split = std::adjacent_find(starts.begin(), starts.end()) != starts.end();
        }
        // stable_sort keeps each cell's rows in their original order, and kNoCell, the largest
        // key, sends rows without a cell to the end. The new row vector starts with the
        // placeholder at 0 and takes the rows from old slots i + 1. Each row keeps its index into
        // stated, so stated needs no reordering.
        if (split) {
            std::vector<std::size_t> order(count);
            for (std::size_t i = 0; i < count; ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t x, std::size_t y) { return keys_[x] < keys_[y]; });
            std::vector<LineRow> rows(1);
            rows.reserve(count + 1);
            std::vector<unsigned long long> keys;
            keys.reserve(count);
            for (std::size_t i : order) {
                rows.push_back(std::move(a_.rows[i + 1]));
                keys.push_back(keys_[i]);
            }
            a_.rows = std::move(rows);
            keys_ = std::move(keys);
        }
        // Each run of equal keys becomes one cell whose first_row is the 1-based slot where the
        // run starts, and the cell's count grows with each further row. After a regroup, or when
        // nothing was split, each key is met in one run only.
        unsigned long long previous = kNoCell;
        for (std::size_t i = 0; i < count; ++i) {
            if ((i & 4095) == 4095) keep_alive();
            const unsigned long long k = keys_[i];
            if (k == kNoCell) {
                previous = k;
                continue;
            }
            if (k != previous) {
                a_.cell_index_.emplace(k, static_cast<int>(a_.cells_.size()));
                // The key's low half is the plot point and its high half the level, as cell_key
                // packed them.
                a_.cells_.push_back(LineCell{static_cast<int>(k & 0xffffffffu),
                                             static_cast<int>(k >> 32), static_cast<int>(i + 1), 0});
            }
            ++a_.cells_.back().row_count;
            previous = k;
        }
    }

private:
    // add never stores a real key equal to this, since it rejects out-of-range levels and plot
    // points. As the largest key, it sorts after every cell.
    static constexpr unsigned long long kNoCell = ~0ull;
    LineArrays& a_;
    std::vector<unsigned long long> keys_;
};

// ---------------------------------------------------------------- loading

namespace {

// value and window columns go into row.values, text columns into row.texts, and gain_text into
// row.texts as a formatted number.
enum class Slot { value, window, text, gain_text };

struct ColumnSlot {
    std::string column;
    Slot kind;
    int index;
};

// The reading columns behind row_values and row_texts for a data type.
std::vector<ColumnSlot> reading_columns(const LineLoadSurvey& s, bool rip, bool gradient) {
    // Slot numbers index row.values for value and window columns and row.texts for text columns.
    // Slots 0 and 1 hold the chosen chargeability channel and total chargeability for time domain,
    // and PHI_1 and decoupled phase otherwise. A statistics-only load stops after apparent
    // resistivity in slot 2.
    std::vector<ColumnSlot> c;
    auto value = [&](const std::string& col, int i) { c.push_back({col, Slot::value, i}); };
    const bool td = is(s.data_type, "Time Domain");
    if (td) {
        // mask_channel -1 selects Mx, -2 selects Mu, and any other value selects the window column
        // M<channel>; for example, 4 gives M4.
        value(s.mask_channel == -1 ? "Mx" : s.mask_channel == -2 ? "Mu" : "M" + std::to_string(s.mask_channel), 0);
        value("TotalChargeability", 1);
    } else {
        value("PHI_1", 0);
        value("DecoupledPhase", 1);
    }
    if (s.statistics_only) {
        value("ApparentResistivity", 2);
        return c;
    }
    const char* common[] = {"ApparentResistivity", "SelfPotential", "ContactResistance", "TransmitterCurrent",
                            "NumberCycles", "ReadingVoltage", "BlockNumber", "ReadingChannel",
                            "C1", "C2", "P1", "P2", "BaseFrequency"};
    // Fills slots 2..14 in the array's order, from ApparentResistivity in 2 through BaseFrequency
    // in 14.
    for (int i = 0; i < 13; ++i) value(common[i], 2 + i);
    if (td) {
        value("PrimaryVoltage", 15);
        value("StandardDeviation", 16);
        value("Mx", 17);
        value("Mu", 18);
        value("ResolutionBits", 19);
        // Windows first..last go to consecutive slots from kFirstWindowSlot: windows 3 to 5 give
        // M3, M4 and M5 in kFirstWindowSlot, +1 and +2. Both loads refuse a window count larger
        // than the room before kWindowSlotEnd.
        for (int w = s.windows.first; w <= s.windows.last; ++w)
            c.push_back({"M" + std::to_string(w), Slot::window, kFirstWindowSlot + (w - s.windows.first)});
        value("DecayMisfit", kSlotDecayMisfit);
        value("DecayDeviation", kSlotDecayDeviation);
    } else {
        const char* cr[] = {"StandardDeviation", "StandardErrorMean", "EMCoupling", "ResolutionBits",
                            "MAG_1", "MAG_3", "MAG_5", "MAG_7", "MAG_9",
                            "PHI_1", "PHI_3", "PHI_5", "PHI_7", "PHI_9"};
        // Fills slots 15..28 for complex resistivity; MAG_1 lands in 19 and PHI_1 appears again in
        // 24, besides slot 0.
        for (int i = 0; i < 14; ++i) value(cr[i], 15 + i);
    }
    value("ReciprocalError", kSlotReciprocalError);
    if (rip) {
        value("RxID", 29);
        value("TxID", 30);
    }
    // An output names the slots it reads. Only those columns are kept and no text columns are
    // read; listed slots that nothing above produces are ignored.
    if (!s.value_slots.empty()) {
        std::vector<ColumnSlot> wanted;
        for (const ColumnSlot& slot : c)
            if (std::find(s.value_slots.begin(), s.value_slots.end(), slot.index) != s.value_slots.end())
                wanted.push_back(slot);
        return wanted;
    }
    c.push_back({"Attenuator", Slot::text, 0});
    // Gain is read as a number and stored as three-digit text (see read_row).
    c.push_back({"Gain", Slot::gain_text, 1});
    c.push_back({"Filter", Slot::text, 2});
    c.push_back({"SoftwareVersion", Slot::text, 3});
    if (gradient) {
        c.push_back({"BaseLine", Slot::text, 4});
        c.push_back({"TransmitterLine", Slot::text, 5});
    }
    return c;
}

// Index k of these arrays is mask slot k of row.masks and row.user_masks. The numbers from
// mask_column_set index the same slots.
const char* const kMaskColumns[kMaskSlotCount] = {"FieldMask", "Mask_A", "Mask_B", "Mask_C", "Mask_D"};
const char* const kUserMaskColumns[kMaskSlotCount] = {"Mask_U", "Mask_UA", "Mask_UB", "Mask_UC", "Mask_UD"};

// Case-insensitive after trimming, so " c1y" matches "C1Y"; used to check that a column exists
// before it is selected.
bool has_field(const std::vector<std::string>& fields, const std::string& name) {
    for (const auto& f : fields)
        if (to_upper(trim_view(f)) == to_upper(name)) return true;
    return false;
}

// Which readings a load covers: the WHERE clause over the readings (alias r)
// and its bound values.
struct LineFilter {
    std::string where;  // "" or " WHERE ..."
    Params params;
};

// Clamped binary search of the loader: 1 at or below the first value, the
// last index at or above the last, else the search's low end.
int find_index(const std::vector<double>& values, int count, double v) {
    // The values must be ascending from index 1. With 10, 20, 30: 20 gives 2 by an exact hit, 25
    // gives 3 (mid 2, then low becomes 3), 15 gives 1 (mid 2, then high becomes 1), and 5 and 35
    // give 1 and 3 by the clamps. A count below 1 gives 0, which CellIndexBuilder::add treats as
    // no cell.
    if (count < 1) return 0;
    if (v <= values[1]) return 1;
    if (v >= values[static_cast<std::size_t>(count)]) return count;
    int low = 1, high = count;
    while (low < high) {
        // The midpoint is rounded half to even, so low 1 and high 4 give 2.5 and then 2.
        const int mid = static_cast<int>(round_half_even((low + high) / 2.0));
        const double at = values[static_cast<std::size_t>(mid)];
        if (v == at) {
            low = high = mid;
        } else if (v < at) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return std::clamp(low, 1, count);
}

void copy_line_values(Recordset& rs, CurrentLineValues& c, const std::string& array_type) {
    // Reads the recordset's current row. A column missing from the table gives an empty text. A
    // missing or null number gives 0 for the a spacing and base frequency, but leaves the
    // fixed-transmitter fields as they were, so an earlier line's positions survive when this row
    // has none.
    auto text = [&](const char* f) { return rs.has_field(f) ? trim(rs.get_text(f)) : std::string{}; };
    auto single = [&](const char* f, float keep) {
        return rs.has_field(f) && !rs.is_null(f) ? static_cast<float>(rs.get_double(f)) : keep;
    };
    c.line = text("Line");
    c.a_spacing = single("aSpacing", 0);
    c.tx_model = text("TxModel");
    c.tx_serial = text("TxSerial");
    c.rx_model = text("RxModel");
    c.rx_serial = text("RxSerial");
    c.firmware = text("MachineEPROM");
    c.base_frequency = single("BaseFrequency", 0);
    c.array_type = text("ArrayType");
    c.data_type = text("DataType");
    c.generator = text("Generator");
    c.operator_name = text("Operator");
    c.job_number = text("JobNumber");
    // Only gradient arrays (X, X2, Y) and pole-dipole arrays (X, Y) take fixed electrode
    // positions; for other arrays these fields keep their earlier values.
    if (is(array_type, "Gradient Array")) {
        c.fixed_tx_x = single("FixedTxX", c.fixed_tx_x);
        c.fixed_tx_x2 = single("FixedTxX2", c.fixed_tx_x2);
        c.fixed_tx_y = single("FixedTxY", c.fixed_tx_y);
    } else if (is(array_type, "Pole-Dipole")) {
        c.fixed_tx_x = single("FixedTxX", c.fixed_tx_x);
        c.fixed_tx_y = single("FixedTxY", c.fixed_tx_y);
    }
}

}  // namespace

RipChannel split_rip_channel(const std::string& descriptor) {
    // Takes the first token as the data type, passes over the next two tokens, and converts the
    // trimmed remainder to the azimuth. line_filter uses both to select one RIP channel's
    // readings.
    std::string rest = descriptor;
    RipChannel c;
    c.data_type = next_token(rest);
    next_token(rest);
    next_token(rest);
    c.azimuth = to_double(trim(rest));
    return c;
}

namespace {

// Where the masks of the query's row are: column positions in the statement.
struct MaskPositions {
    // Holds the statement column of each field, or -1 when the table lacks it; read_masks then
    // leaves that slot's code blank.
    int id = -1;
    std::array<int, kMaskSlotCount> masks{};
    std::array<int, kMaskSlotCount> user{};
};

std::string mask_select_list(MaskPositions& pos, int first, const std::vector<std::string>& mask_fields,
                             bool user_masks = true) {
    // Appends ", m.ID" and each mask column the Mask Flag Table has, numbering them from first in
    // select order. With first 20 and FieldMask, Mask_A and Mask_U present: id 20, masks[0] 21,
    // masks[1] 22, user[0] 23, the rest -1. With user_masks false, every user slot stays -1.
    std::string s = ", m.ID";
    pos.id = first++;
    for (int k = 0; k < kMaskSlotCount; ++k) {
        pos.masks[static_cast<std::size_t>(k)] = has_field(mask_fields, kMaskColumns[k]) ? first++ : -1;
        if (pos.masks[static_cast<std::size_t>(k)] >= 0) s += std::string(", m.") + kMaskColumns[k];
    }
    for (int k = 0; k < kMaskSlotCount; ++k) {
        pos.user[static_cast<std::size_t>(k)] = user_masks && has_field(mask_fields, kUserMaskColumns[k]) ? first++ : -1;
        if (pos.user[static_cast<std::size_t>(k)] >= 0) s += std::string(", m.") + kUserMaskColumns[k];
    }
    return s;
}

void read_masks(Statement& st, const MaskPositions& pos, LineRow& row) {
    // A null ID means the LEFT JOIN found no mask row for the reading. The codes are filled either
    // way, blank for columns the table does not have.
    row.has_mask_row = !st.is_null(pos.id);
    for (int k = 0; k < kMaskSlotCount; ++k) {
        const int m = pos.masks[static_cast<std::size_t>(k)];
        const int u = pos.user[static_cast<std::size_t>(k)];
        row.masks[static_cast<std::size_t>(k)] = m >= 0 ? MaskCode(st.text_view(m)) : MaskCode();
        row.user_masks[static_cast<std::size_t>(k)] = u >= 0 ? MaskCode(st.text_view(u)) : MaskCode();
    }
}

std::optional<double> number(Statement& st, int i) {
    // A text that does not parse after trimming is a missing value, just like a null.
    switch (st.holds(i)) {
        case Statement::Holds::null: return std::nullopt;
        case Statement::Holds::text: {
            double d = 0;
            if (!parse_number(trim(st.text_view(i)), d)) return std::nullopt;
            return d;
        }
        default: return st.get_double(i);
    }
}

// Rounds to the nearest whole number, so an ID stored as 12.0 reads as 12.
long long whole(Statement& st, int i) { return std::llround(st.get_double(i)); }

LineFilter line_filter(const LineLoadSurvey& survey, const std::string& line, const std::string& tx_id) {
    // Returns the WHERE text and its parameters in placeholder order. RIP selects one channel's
    // readings of one transmitter. A gradient array with line ALL gets no WHERE, so every reading.
    // Any other case selects the readings whose SurveyLine equals the trimmed name.
    LineFilter f;
    if (is(survey.array_type, "RIP")) {
        const RipChannel c = split_rip_channel(line);
        f.where = " WHERE r.ReadingDataType = ? AND r.TxID = ? AND r.RxAzimuth = ?";
        f.params = {Value(c.data_type), Value(to_double(trim(tx_id))), Value(c.azimuth)};
    } else if (!(is(survey.array_type, "Gradient Array") && line == "ALL")) {
        f.where = " WHERE r.SurveyLine = ?";
        f.params = {Value(trim(line))};
    }
    return f;
}

// The mask codes of the loaded rows for an output, without the user's
// codes: by ID for a small line of a large survey, else in one pass over
// the Mask Flag Table, gathered by slot before they go into the rows (the
// table's order is not the rows' order).
void read_output_masks(Database& db, LineArrays& a, const std::vector<std::string>& mask_fields,
                       const std::function<void()>& keep_alive) {
    const int rows = a.num_rows();
    MaskPositions pos;
    // mask_select_list starts its text with ", m.ID", six characters, which substr(6) drops so
    // that the ID heads the SELECT as column 0, with pos.id 0.
    const std::string select = "SELECT m.ID" + mask_select_list(pos, 0, mask_fields, false).substr(6);
    auto codes_of = [&](Statement& st, std::array<MaskCode, kMaskSlotCount>& codes) {
        for (int k = 0; k < kMaskSlotCount; ++k) {
            const int m = pos.masks[static_cast<std::size_t>(k)];
            codes[static_cast<std::size_t>(k)] = m >= 0 ? MaskCode(st.text_view(m)) : MaskCode();
        }
    };
    // Indexed by row slot 1..rows; slot 0 is unused.
    std::vector<std::array<MaskCode, kMaskSlotCount>> codes(static_cast<std::size_t>(rows) + 1);
    std::vector<char> found(static_cast<std::size_t>(rows) + 1, 0);
    keep_alive();
    // The table's size as its last row number gives it: a count would walk
    // every page of a large survey's table with no turn of the window.
    if (static_cast<long long>(rows) * 4 < db.scalar_long("SELECT COALESCE(MAX(rowid), 0) FROM [Mask Flag Table]")) {
        Statement st = db.prepare(select + " FROM [Mask Flag Table] AS m WHERE m.ID = ?");
        for (int i = 1; i <= rows; ++i) {
            st.reset(true);
            st.bind(1, a.row(i).id);
            if (!st.step()) continue;
            codes_of(st, codes[static_cast<std::size_t>(i)]);
            found[static_cast<std::size_t>(i)] = 1;
        }
    } else {
        // The slot of each ID straight from a table when the IDs are dense
        // (a whole survey's are): no sort of a million pairs before the read.
        long long max_id = 0;
        bool dense = true;
        // The IDs count as dense when each lies in 0..4*rows+1024: 1000 rows allow IDs up to 5024,
        // which keeps slot_of within a few times the row count.
        for (int i = 1; i <= rows && dense; ++i) {
            if ((i & 4095) == 0) keep_alive();
            const long long id = a.row(i).id;
            dense = id >= 0 && id <= 4LL * rows + 1024;
            max_id = std::max(max_id, id);
        }
        std::vector<int> slot_of;
        if (dense) {
            // slot_of maps an ID to its row slot; 0 means no row has that ID, since row slots
            // start at 1.
            slot_of.assign(static_cast<std::size_t>(max_id) + 1, 0);
            for (int i = 1; i <= rows && dense; ++i) {
                if ((i & 4095) == 0) keep_alive();
                int& slot = slot_of[static_cast<std::size_t>(a.row(i).id)];
                dense = slot == 0;  // an ID in two slots takes the sorted way
                slot = i;
            }
        }
        std::vector<std::pair<long long, int>> by_id;
        // The fallback keeps (ID, slot) pairs sorted by ID, so all rows sharing an ID sit in one
        // range.
        if (!dense) {
            by_id.reserve(static_cast<std::size_t>(rows));
            for (int i = 1; i <= rows; ++i) by_id.emplace_back(a.row(i).id, i);
            std::sort(by_id.begin(), by_id.end());
        }
        Statement st = db.prepare(select + " FROM [Mask Flag Table] AS m");
        std::size_t k = 0;
        long long walked = 0;
        while (st.step()) {
            if ((++walked & 4095) == 0) keep_alive();
            const long long id = whole(st, 0);
            // A row keeps the codes of the first table entry with its ID; found makes later
            // entries with that ID skip it.
            if (dense) {
                if (id < 0 || id > max_id) continue;
                const auto slot = static_cast<std::size_t>(slot_of[static_cast<std::size_t>(id)]);
                if (slot == 0 || found[slot]) continue;
                codes_of(st, codes[slot]);
                found[slot] = 1;
                continue;
            }
            // The table is usually in ID order: the next ID is the next entry.
            if (k >= by_id.size() || by_id[k].first != id)
                k = static_cast<std::size_t>(
                    std::lower_bound(by_id.begin(), by_id.end(), std::make_pair(id, 0)) - by_id.begin());
            // Every slot with this ID takes the codes. lower_bound with slot 0 lands on the ID's
            // first pair, because real slots start at 1.
            for (; k < by_id.size() && by_id[k].first == id; ++k) {
                const auto slot = static_cast<std::size_t>(by_id[k].second);
                if (found[slot]) continue;
                codes_of(st, codes[slot]);
                found[slot] = 1;
            }
        }
    }
    // Rows with no mask entry get blank codes and count as missing. User codes are cleared for
    // every row, since this read never selects them.
    a.missing_mask_rows = 0;
    for (int i = 1; i <= rows; ++i) {
        if ((i & 4095) == 0) keep_alive();
        LineRow& row = a.row(i);
        const auto slot = static_cast<std::size_t>(i);
        row.has_mask_row = found[slot] != 0;
        row.masks = found[slot] ? codes[slot] : std::array<MaskCode, kMaskSlotCount>{};
        row.user_masks = {};
        if (!row.has_mask_row) ++a.missing_mask_rows;
    }
}

// The stated electrodes' columns, in the order read_stated takes them.
constexpr const char* kStatedColumns =
    ", r.C1, r.C1Y, r.C1Z, r.C2, r.C2Y, r.C2Z, r.P1, r.P1Y, r.P1Z, r.P2, r.P2Y, r.P2Z, r.RemoteElectrodes, "
    "r.GeometricFactor, r.Resistance, r.PseudoDepth";
// Must equal the number of columns in kStatedColumns: 12 coordinates, the remote flag, geometric
// factor, resistance and pseudo-depth. row_query advances past them by this count before placing
// the mask columns.
constexpr int kStatedColumnCount = 16;

void read_stated(Statement& st, int first, StatedPositions& p) {
    // Takes the 16 columns from first on, with electrode e's x, y and z at 3e, 3e+1 and 3e+2, so
    // P1 (e = 2) starts at first+6. A missing x is the null value, while a missing y or z is 0.
    // The remote flag is rounded to a whole number.
    auto value = [&](int i, double otherwise) {
        const auto v = number(st, first + i);
        return v ? *v : otherwise;
    };
    for (std::size_t e = 0; e < 4; ++e) {
        const int at = static_cast<int>(3 * e);
        p.x[e] = value(at, kNullValue);
        p.y[e] = value(at + 1, 0);
        p.z[e] = value(at + 2, 0);
    }
    p.remote = static_cast<int>(std::llround(value(12, 0)));
    p.geometric_factor = value(13, kNullValue);
    p.resistance = value(14, kNullValue);
    p.pseudo_depth = value(15, kNullValue);
}

// The statement of a load's rows, and where the fields of each row are in it.
struct RowQuery {
    std::string select;  // "SELECT ... FROM ..." with the masks joined, without WHERE and ORDER BY
    std::vector<std::pair<ColumnSlot, int>> present;  // each column the readings have, and its field
    // stated_col is the first statement column of kStatedColumns when stated is set.
    bool stated = false;
    int stated_col = 0;
    bool has_masks = false;
    bool masks_apart = false;  // an output's masks, read after the rows
    // joined means the masks arrive in the same statement through the LEFT JOIN on ID.
    bool joined = false;
    // With masks_from_caller no mask table is read, and has_mask_row is set from the ID alone (see
    // read_row).
    bool masks_from_caller = false;
    MaskPositions pos;
};

// Field 5 holds `field5`: the RxID of RIP readings, else what the caller reads there.
RowQuery row_query(Database& db, const LineLoadSurvey& survey, bool rip, bool gradient, const std::string& field5,
                   std::vector<std::string>& mask_fields) {
    // Columns 0..5 are fixed: ID, sense, date, plot point, level and field 5. Value columns follow
    // from 6 in reading_columns order, each only when the Readings Data Table has it, then the
    // stated columns, then the mask columns. mask_fields receives the Mask Flag Table's columns
    // for later mask reads.
    RowQuery q;
    const std::vector<std::string> reading_fields = db.fields("Readings Data Table");
    mask_fields = db.fields("Mask Flag Table");
    q.select = "SELECT r.ID, r.ReadingSense, r.ReadingDateTime, r.PlotPoint, r.NLevel";
    q.select += rip && has_field(reading_fields, "RxID") ? ", r.RxID" : ", " + field5;
    int col = 6;
    for (const ColumnSlot& s : reading_columns(survey, rip, gradient)) {
        if (!has_field(reading_fields, s.column)) continue;
        q.select += ", r.[" + s.column + "]";
        q.present.push_back({s, col++});
    }
    // A survey of stated electrode positions carries each reading's
    // electrodes beside its values; no other array reads these columns.
    q.stated = is(survey.array_type, kStatedPositionsArrayText) && !survey.statistics_only &&
               has_field(reading_fields, "C1Y") && has_field(reading_fields, "RemoteElectrodes");
    q.stated_col = col;
    if (q.stated) {
        q.select += kStatedColumns;
        col += kStatedColumnCount;
    }
    q.masks_from_caller = survey.masks_from_caller;
    // masks_from_caller takes precedence over a mask table; without the table no masks are read at
    // all.
    q.has_masks = !q.masks_from_caller && db.table_exists("Mask Flag Table");
    // An output reads few columns: a lookup per reading for its masks would
    // cost more than the reading itself.
    q.masks_apart = q.has_masks && !survey.value_slots.empty();
    q.joined = q.has_masks && !q.masks_apart;
    if (q.joined) q.select += mask_select_list(q.pos, col, mask_fields);
    q.select += " FROM [Readings Data Table] AS r";
    if (q.joined) q.select += " LEFT JOIN [Mask Flag Table] AS m ON m.ID = r.ID";
    return q;
}

// One row of the statement into the next row slot of the arrays.
LineRow& read_row(Statement& st, const RowQuery& q, LineArrays& a) {
    const float null_value = static_cast<float>(kNullValue);
    // The row is appended after the placeholder at 0, and callers take num_rows() right after this
    // call as the new row's slot.
    LineRow& row = a.rows.emplace_back();
    row.id = whole(st, 0);
    row.sense = static_cast<long>(whole(st, 1));
    row.time = st.get_double(2);
    // A field the reading does not hold is a missing value, never 0: it
    // then stays out of every statistic and shows as not available. (A
    // reading without a block number is not tested by the block marking.)
    row.values.fill(null_value);
    for (const auto& [s, c] : q.present) {
        if (s.kind == Slot::value || s.kind == Slot::window) {
            if (auto v = number(st, c)) row.values[static_cast<std::size_t>(s.index)] = static_cast<float>(*v);
        } else if (s.kind == Slot::gain_text) {
            // A gain of 5 becomes "005"; a gain that does not read as a number leaves the text
            // untouched.
            if (auto v = number(st, c)) row.texts[1] = format_number(*v, "000");
        } else if (!st.is_null(c)) {
            // A text column is trimmed; any other kind is converted with get_text.
            row.texts[static_cast<std::size_t>(s.index)] = st.is_text(c) ? trim(st.text_view(c)) : st.get_text(c);
        }
    }
    if (q.stated) {
        // row.stated is the row's index into a.stated, so the link survives when CellIndexBuilder
        // moves rows.
        row.stated = static_cast<int>(a.stated.size());
        read_stated(st, q.stated_col, a.stated.emplace_back());
    }
    if (q.joined) read_masks(st, q.pos, row);
    if (q.masks_from_caller) {
        // As a join on ID would find it: a whole number, not a null.
        row.has_mask_row = st.holds(0) == Statement::Holds::number && static_cast<double>(row.id) == st.get_double(0);
        return row;
    }
    // Outputs count missing masks later in read_output_masks, and masks from the caller are not
    // counted here.
    if (!row.has_mask_row && !q.masks_apart) ++a.missing_mask_rows;
    return row;
}

int fail(Interaction& ui, const std::string& text) {
    // An empty text fails without a message, as the RIP load does when it finds no rows.
    if (!text.empty()) ui.message(text);
    return -1;
}

}  // namespace

// Returns 0 when the arrays hold the selection, whether loaded now or kept by the short cut, and
// -1 after a failure. The steps, in order: current line values, window check, clearing, levels,
// plot points, block and date range, the readings streamed into rows and cells, then masks for
// outputs. Levels and plot points come before the rows, because cells.add drops any level or plot
// point outside them.
int load_survey_line(Database& db, LineArrays& a, const LineLoadSurvey& survey, const std::string& line,
                     const std::string& tx_id, Interaction& ui) {
    const bool gradient = is(survey.array_type, "Gradient Array");
    const bool gradient_old = is(survey.array_type, "Gradient Array old");
    const bool rip = is(survey.array_type, "RIP");
    const LineArrays::Key key{line, tx_id, trim(survey.array_type), trim(survey.data_type),
                              survey.mask_channel};
    // The short cut holds only for the very selection the arrays carry.
    if (a.num_plot_points > 0 && survey.section_shown && a.line_loaded && a.loaded_for == key) return 0;
    // A query that throws (the callers report it) must not keep the window
    // disabled.
    BusyScope busy(ui);

    // A single line reads its own Line List row, while RIP and ALL take the table's first row.
    // With no row, the current values stay as they were.
    if (!rip && line != "ALL") {
        Recordset rs(db, "SELECT * FROM [Line List Table] WHERE Line = ?", {Value(trim(line))},
                     Recordset::Mode::read_only);
        if (!rs.eof()) copy_line_values(rs, a.current, survey.array_type);
    } else {
        Recordset rs(db, "SELECT * FROM [Line List Table]", Recordset::Mode::read_only);
        if (!rs.eof()) copy_line_values(rs, a.current, survey.array_type);
    }

    const int window_count = survey.windows.last - survey.windows.first + 1;
    // Checked before clear_arrays, so this failure leaves the loaded arrays untouched.
    if (is(survey.data_type, "Time Domain") && window_count > kWindowSlotEnd - kFirstWindowSlot)
        return fail(ui, "The time windows " + std::to_string(survey.windows.first) + " to " +
                            std::to_string(survey.windows.last) + " do not fit the line arrays");

    // From here on a failure leaves the arrays empty or partly filled with line_loaded false,
    // since it is set only at the end.
    a.clear_arrays();
    const LineFilter filter = line_filter(survey, line, tx_id);

    // Levels.
    if (gradient) {
        // Gradient levels are the distinct NLevel values of the whole table, largest first, so
        // level 1 is the highest value.
        const auto levels = db.query("SELECT DISTINCT NLevel FROM [Readings Data Table] ORDER BY NLevel DESC");
        if (levels.empty()) return fail(ui, "No gradient lines have been defined");
        for (const auto& r : levels) a.level_values.push_back(r[0].as_double());
        a.num_levels = static_cast<int>(levels.size());
    } else if (rip) {
        // RIP levels are the distinct receiver IDs in ascending order; find_index places each
        // row's RxID among them.
        const auto levels = db.query("SELECT DISTINCT RxID FROM [Readings Data Table] ORDER BY RxID");
        if (levels.empty()) return fail(ui, "No points are defined to display");
        for (const auto& r : levels) a.level_values.push_back(r[0].as_double());
        a.num_levels = static_cast<int>(levels.size());
    } else {
        // MAX alone is answered from the N level index, without a scan.
        const Value max = db.scalar("SELECT MAX(NLevel) AS Max FROM [Readings Data Table]");
        if (max.is_null()) return fail(ui, "No N spacing has been defined");
        // Other arrays number levels 1..MAX(NLevel) directly and fill no level values. The clamp
        // keeps the count within an int, and a negative maximum becomes 0 and fails below.
        a.num_levels = static_cast<int>(std::clamp<long long>(max.as_long(), 0, 1 << 30));
    }
    if (a.num_levels == 0) return fail(ui, "n level minimum is 0");

    // Plot points.
    if (gradient_old) {
        const auto mm = db.query("SELECT MIN(PlotPoint) AS Min,MAX(PlotPoint) AS Max FROM [Readings Data Table]");
        if (mm.empty() || mm[0][0].is_null()) return fail(ui, "No plot points have been defined");
        const double lo = mm[0][0].as_double(), hi = mm[0][1].as_double();
        const double spacing = a.current.a_spacing;
        if (!(spacing > 0)) return fail(ui, "No plot points have been defined");
        // The old gradient grid steps by the a spacing from the smallest plot point. lo 0, hi 100
        // and spacing 25 give round(1 + 4) = 5 points, 0 to 100. Spacing 30 gives round(4.33) = 4,
        // and since 0 + 4*30 = 120 is not below 100, the points are 0, 30, 60 and 90. The count is
        // capped at a million.
        long long count = static_cast<long long>(round_half_even(1 + (hi - lo) / spacing));
        while (lo + static_cast<double>(count) * spacing < hi) ++count;
        count = std::clamp<long long>(count, 1, 1'000'000);
        for (long long k = 1; k <= count; ++k) a.plot_points.push_back(lo + static_cast<double>(k - 1) * spacing);
        a.num_plot_points = static_cast<int>(count);
    } else if (rip) {
        // RIP has a single plot point, so its rows differ only by level.
        a.plot_points.push_back(1);
        a.num_plot_points = 1;
    } else {
        // Otherwise the plot points are the distinct values of the filtered readings, ascending,
        // as find_index needs.
        const auto pts = db.query("SELECT DISTINCT r.PlotPoint FROM [Readings Data Table] AS r" + filter.where +
                                      " ORDER BY r.PlotPoint",
                                  filter.params);
        if (pts.empty()) return fail(ui, "There are no points defined for the line : " + line);
        for (const auto& r : pts) a.plot_points.push_back(r[0].as_double());
        a.num_plot_points = static_cast<int>(pts.size());
    }

    // The line's block and date range; the selection starts from it.
    const bool no_range = survey.statistics_only || !survey.value_slots.empty();
    const auto sum = no_range ? std::vector<std::vector<Value>>{} : db.query("SELECT Min(r.BlockNumber) as MinBlock,Max(r.BlockNumber) as MaxBlock, "
                              "Min(r.ReadingDateTime) as MinDate, Max(r.ReadingDateTime) as MaxDate "
                              "FROM [Readings Data Table] AS r" + filter.where,
                              filter.params);
    if (!sum.empty() && !no_range) {
        // A null minimum or maximum reads as 0.
        a.min_block = static_cast<long>(sum[0][0].as_long_or(0));
        a.max_block = static_cast<long>(sum[0][1].as_long_or(0));
        a.min_date = sum[0][2].as_double_or(0);
        a.max_date = sum[0][3].as_double_or(0);
        a.selection.line_loaded(a.min_block, a.max_block, a.min_date, a.max_date);
    }
    // A blank name fails here with its own message, before any reading is read.
    if (trim(line).empty()) return fail(ui, "There is no survey line currently selected");

    // The readings with their mask codes, joined by ID: one query, one order.
    std::vector<std::string> mask_fields;
    // "NULL" fills field 5 for every array except RIP with an RxID column; the loop reads field 5
    // only for RIP.
    const RowQuery q = row_query(db, survey, rip, gradient, "NULL", mask_fields);
    const bool stated = q.stated;
    const bool masks_apart = q.masks_apart;
    std::string sql = q.select + filter.where;
    // A stated cell's readings of one set of electrodes follow each other.
    sql += rip      ? " ORDER BY r.RxID, r.ID"
           : stated ? " ORDER BY r.PlotPoint, r.NLevel, r.C1, r.C1Y, r.C1Z, r.C2, r.C2Y, r.C2Z, r.P1, r.P1Y, r.P1Z, "
                      "r.P2, r.P2Y, r.P2Z, r.RemoteElectrodes, r.ID"
                    : " ORDER BY r.PlotPoint, r.NLevel, r.ID";

    Statement st = db.prepare(sql);
    st.bind_all(filter.params);
    // Row 0 is the placeholder. The COUNT sizes the reserve, so rows are not reallocated while
    // they stream in, and it also gives the progress total.
    a.rows.assign(1, LineRow{});
    const long long total =
        db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] AS r" + filter.where, filter.params);
    a.rows.reserve(static_cast<std::size_t>(total) + 1);
    if (stated) {
        // stated also starts with a placeholder at 0.
        a.stated.assign(1, StatedPositions{});
        a.stated.reserve(static_cast<std::size_t>(total) + 1);
    }
    // A load long enough to turn the window counts its readings in the status bar.
    const std::string caption = "Reading " + (line == "ALL" ? std::string("every line") : "line " + trim(line));
    bool counted = false;
    // The count leaves the status bar however the load ends.
    struct ClearCount {
        // Holds references, so the destructor sees counted as it stands at return, including
        // progress first shown late in the loop.
        Interaction& ui;
        const bool& counted;
        ~ClearCount() {
            if (counted) ui.progress(0, 0, "");
        }
    } clear_count{ui, counted};
    CellIndexBuilder cells(a);
    // The window turns while the rows are read, and while a whole survey's
    // cells are grouped and its masks read after them.
    KeepAlive turn(ui);
    const std::function<void()> keep_alive = [&turn] { turn(); };
    double previous_pp = kNullValue;
    // previous_pp starts at the null value, and previous_level at -1 or, for gradient, 1000 below
    // the lowest level value, which no row's rounded level can equal. These are the starting
    // values for the change test below.
    long long previous_level = gradient ? std::llround(a.level_values[static_cast<std::size_t>(a.num_levels)]) - 1000 : -1;
    int p = 0, n = 0;
    long long checked = 0;
    while (st.step()) {
        read_row(st, q, a);
        const int i = a.num_rows();

        if (rip) {
            // Field 5 is RxID for RIP. n is looked up only when the receiver changes, which the
            // ORDER BY RxID makes rare.
            const long long rx = std::llround(st.get_double(5));
            if (i == 1 || rx != previous_level) {
                previous_level = rx;
                n = find_index(a.level_values, a.num_levels, static_cast<double>(rx));
            }
            cells.add(i, n, 1);
        } else {
            const double pp = st.get_double(3);
            const long long level = whole(st, 4);
            // Rows come sorted by plot point and level, so p and n are recomputed only when either
            // changes, and p only when the plot point does.
            if (!(pp == previous_pp && level == previous_level)) {
                if (pp != previous_pp) {
                    previous_pp = pp;
                    p = find_index(a.plot_points, a.num_plot_points, pp);
                }
                if (gradient) {
                    // Gradient levels are descending. A value at or above the first is level 1,
                    // and one at or below the last is the last level. Otherwise n steps down the
                    // list until the value is no longer below the entry. With levels 300, 200,
                    // 100, the value 250 gives n = 2.
                    const double lv = std::nearbyint(st.get_double(4));
                    if (lv >= a.level_values[1]) {
                        n = 1;
                    } else if (lv <= a.level_values[static_cast<std::size_t>(a.num_levels)]) {
                        n = a.num_levels;
                    } else {
                        n = 1;
                        while (n < a.num_levels && lv < a.level_values[static_cast<std::size_t>(n)]) ++n;
                    }
                } else {
                    // Other arrays use the N level itself as n. The clamp keeps it an int, and
                    // cells.add drops levels below 1 or above num_levels.
                    n = static_cast<int>(std::clamp<long long>(level, -1, 1LL << 30));
                }
                previous_level = level;
            }
            cells.add(i, n, p);
        }
        // Every few thousand rows the loop turns (a click or Esc made during a
        // reload is seen there); the count shows once the load runs long.
        if (++checked % 4096 == 0) {
            if (turn.due()) {
                // max keeps the total at least the number read, in case the table grew after the
                // COUNT.
                ui.progress(checked, std::max(total, checked), caption);
                counted = true;
            }
            turn.turn();
        }
    }
    // With no rows, num_plot_points 0 keeps later calls from taking the short cut on these arrays;
    // RIP fails without a message.
    if (a.num_rows() == 0) {
        a.num_plot_points = 0;
        return fail(ui, rip ? "" : "There are no points defined for the line : " + line);
    }
    // Grouping runs once all rows are in, since regrouping a split cell moves rows. The masks read
    // apart then go to the rows in their final slots.
    cells.finish(keep_alive);
    if (masks_apart) read_output_masks(db, a, mask_fields, keep_alive);
    // masks_loaded records whether a mask table was read. loaded_for and line_loaded let a later
    // call with the same key take the short cut.
    a.masks_loaded = q.has_masks;
    a.loaded_for = key;
    a.line_loaded = true;
    return 0;
}

bool loads_lines_together(const LineLoadSurvey& survey) {
    // True only for statistics-only loads of arrays other than RIP and the two gradient kinds,
    // where one statement ordered by SurveyLine can be split into lines.
    return survey.statistics_only && !is(survey.array_type, "RIP") && !is(survey.array_type, "Gradient Array") &&
           !is(survey.array_type, "Gradient Array old");
}

int load_survey_lines(Database& db, LineArrays& a, const LineLoadSurvey& survey, const std::vector<std::string>& lines,
                      Interaction& ui, const std::function<void(const std::string&)>& each) {
    // Returns -1 without a message when the joint load does not apply or there are no levels.
    // Returns 0 otherwise, even when some lines had no readings, which are reported below.
    if (!loads_lines_together(survey)) return -1;
    const int window_count = survey.windows.last - survey.windows.first + 1;
    if (is(survey.data_type, "Time Domain") && window_count > kWindowSlotEnd - kFirstWindowSlot) return -1;
    const Value max = db.scalar("SELECT MAX(NLevel) AS Max FROM [Readings Data Table]");
    if (max.is_null()) return -1;
    const int num_levels = static_cast<int>(std::clamp<long long>(max.as_long(), 0, 1 << 30));
    if (num_levels == 0) return -1;
    BusyScope busy(ui);
    // wanted holds the names as given, so a reading's SurveyLine must match exactly, untrimmed.
    std::set<std::string> wanted(lines.begin(), lines.end());
    std::set<std::string> loaded;
    bool empty_name_read = false;  // readings whose line is "" (not null)

    std::vector<std::string> mask_fields;
    // Field 5 is the reading's SurveyLine, which the loop uses to find where one line ends. There
    // is no WHERE, so every reading of the table is walked.
    const RowQuery q = row_query(db, survey, false, false, "r.SurveyLine", mask_fields);
    // The lines one after another, each in the order a load of it reads.
    Statement st = db.prepare(q.select + " ORDER BY r.SurveyLine, r.PlotPoint, r.NLevel, r.ID");
    KeepAlive turn(ui);
    const std::function<void()> keep_alive = [&turn] { turn(); };
    std::vector<std::pair<double, long long>> places;  // each row's plot point and level
    std::string line;
    bool in_line = false;   // the rows read belong to a line being loaded
    bool odd_line = false;  // a reading without a plot point: that line is loaded on its own
    // Completes the line in progress and calls each with it. The arrays hold that line until the
    // next wanted line clears them, so each must use them before it returns.
    auto finish_line = [&] {
        if (!in_line) return;
        in_line = false;
        // A line with a reading that lacks a plot point is loaded again from scratch by
        // load_survey_line, and it is reported only when that load succeeds.
        if (odd_line) {
            a.invalidate();
            if (load_survey_line(db, a, survey, line, "", ui) == 0) {
                loaded.insert(line);
                each(line);
            }
            return;
        }
        // The line's plot points, in order, as its rows give them.
        for (const auto& [pp, level] : places)
            if (a.plot_points.size() == 1 || pp != a.plot_points.back()) a.plot_points.push_back(pp);
        a.num_plot_points = static_cast<int>(a.plot_points.size()) - 1;
        CellIndexBuilder cells(a);
        double previous_pp = kNullValue;
        long long previous_level = -1;
        int p = 0, n = 0;
        // Same grouping as the single load, except that n is always the level itself.
        for (std::size_t k = 0; k < places.size(); ++k) {
            const auto [pp, level] = places[k];
            if (!(pp == previous_pp && level == previous_level)) {
                if (pp != previous_pp) {
                    previous_pp = pp;
                    p = find_index(a.plot_points, a.num_plot_points, pp);
                }
                n = static_cast<int>(std::clamp<long long>(level, -1, 1LL << 30));
                previous_level = level;
            }
            cells.add(static_cast<int>(k) + 1, n, p);
        }
        cells.finish(keep_alive);
        a.masks_loaded = q.has_masks;
        // The key carries an empty tx ID, as load_survey_line is called with for these lines.
        a.loaded_for = LineArrays::Key{line, "", trim(survey.array_type), trim(survey.data_type), survey.mask_channel};
        a.line_loaded = true;
        loaded.insert(line);
        each(line);
    };
    long long checked = 0;
    while (st.step()) {
        // A null SurveyLine ends any line in progress and starts none.
        const bool named = !st.is_null(5);
        const std::string_view name = named ? st.text_view(5) : std::string_view();
        if (!in_line || !named || name != line) {
            finish_line();
            if (named && name.empty()) empty_name_read = true;
            // A line is loaded by its name as the list gives it: one named
            // with other blanks around it is not that line.
            if (named && !name.empty() && wanted.count(std::string(name)) && !loaded.count(std::string(name))) {
                line = std::string(name);
                in_line = true;
                odd_line = false;
                // Each line starts from cleared arrays with the survey-wide level count and the
                // row placeholder.
                a.clear_arrays();
                a.num_levels = num_levels;
                a.rows.assign(1, LineRow{});
                places.clear();
            }
        }
        if (in_line && !odd_line) {
            // The row showing a null plot point is still read, but no further rows of that line
            // are; finish_line reloads the whole line.
            if (st.is_null(3)) odd_line = true;
            read_row(st, q, a);
            places.emplace_back(st.get_double(3), whole(st, 4));
        }
        // The window turns every 4096 readings, whether or not they belong to a wanted line.
        if (++checked % 4096 == 0) turn.turn();
    }
    finish_line();
    // The lines without readings say so, as their own loads would.
    for (const std::string& l : lines) {
        if (loaded.count(l)) continue;
        // A blank name is never loaded here. It gets the blank-line message when readings named ""
        // exist, and the no-points message otherwise.
        if (l.empty() && empty_name_read)
            ui.message("There is no survey line currently selected");
        else
            ui.message("There are no points defined for the line : " + l);
    }
    // The current-line values are the last line's, as loading each in turn leaves them.
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
        if (!loaded.count(*l)) continue;
        // Names are matched as given; a line with no Line List row is passed over in favour of the
        // one before it.
        Recordset rs(db, "SELECT * FROM [Line List Table] WHERE Line = ?", {Value(*l)}, Recordset::Mode::read_only);
        if (rs.eof()) continue;
        copy_line_values(rs, a.current, survey.array_type);
        break;
    }
    return 0;
}

void electrode_correction_saved(RunState& run, LineArrays& arrays) {
    // Marks the statistics, mask and threshold display as out of date and invalidates the arrays,
    // so results built on the old positions are recomputed.
    run.statistics_current = false;
    run.mask_up_to_date = false;
    run.threshold_display_current = false;
    arrays.invalidate();
}

void load_line_masks(Database& db, LineArrays& a) {
    // Rereads every mask code of the loaded rows, user codes included, matching by reading ID.
    // When several rows share an ID, the map keeps the first, so only that row takes codes and the
    // others count as missing. Without a Mask Flag Table every row counts as missing and
    // masks_loaded is left as it was.
    a.missing_mask_rows = 0;
    if (a.num_rows() == 0) return;
    std::unordered_map<long long, int> slot;
    slot.reserve(static_cast<std::size_t>(a.num_rows()) * 2);
    for (int i = 1; i <= a.num_rows(); ++i) slot.emplace(a.row(i).id, i);
    if (!db.table_exists("Mask Flag Table")) {
        a.missing_mask_rows = a.num_rows();
        return;
    }
    MaskPositions pos;
    std::string sql = "SELECT m.ID" + mask_select_list(pos, 0, db.fields("Mask Flag Table")).substr(6);
    // The loaded rows' IDs decide; reading positions play no part.
    Statement st = db.prepare(sql + " FROM [Mask Flag Table] AS m");
    std::vector<bool> found(static_cast<std::size_t>(a.num_rows()) + 1, false);
    // Looks rows up by ID when the table holds more than four times the rows; otherwise makes one
    // pass over the whole table through the ID map.
    if (static_cast<long long>(a.num_rows()) * 4 <
        db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]")) {
        // A small line in a large survey: look its rows up by ID.
        st = db.prepare(sql + " FROM [Mask Flag Table] AS m WHERE m.ID = ?");
        for (int i = 1; i <= a.num_rows(); ++i) {
            st.reset(true);
            st.bind(1, a.row(i).id);
            if (st.step()) {
                read_masks(st, pos, a.row(i));
                found[static_cast<std::size_t>(i)] = true;
            }
        }
    } else {
        while (st.step()) {
            const auto it = slot.find(whole(st, 0));
            if (it == slot.end()) continue;
            // A later table entry with the same ID overwrites the row's codes.
            read_masks(st, pos, a.row(it->second));
            found[static_cast<std::size_t>(it->second)] = true;
        }
    }
    // Rows never found get blank codes and count as missing; found rows keep the has_mask_row that
    // read_masks set.
    for (int i = 1; i <= a.num_rows(); ++i) {
        if (!found[static_cast<std::size_t>(i)]) {
            a.row(i).has_mask_row = false;
            a.row(i).masks = {};
            a.row(i).user_masks = {};
            ++a.missing_mask_rows;
        }
    }
    a.masks_loaded = true;
}

// ---------------------------------------------------------------- variables

namespace {

// The mask columns of a variable without a heap allocation: the statistics
// are asked for once per cell and variable by every output.
struct MaskColumnSet {
    // At most two mask slots; n says how many are in use.
    std::array<int, 2> c{};
    int n = 0;
    const int* begin() const { return c.data(); }
    const int* end() const { return c.data() + n; }
};

// Gives the mask slots that decide whether a row counts for variable v, as indexes into row.masks:
// 1 is Mask_A, 2 Mask_B, 3 Mask_C, 4 Mask_D. Self potential (v 3) tests Mask_B, EMCoupling for
// complex resistivity (17) needs both C and D, and RIP's RxID and TxID (29, 30) test none.
MaskColumnSet mask_column_set(int v, const std::string& data_type, const std::string& array_type) {
    const bool td = is(data_type, "Time Domain");
    const bool cr = is(data_type, "Complex Resistivity");
    MaskColumnSet m;
    auto one = [&](int k) { m.c[0] = k; m.n = 1; };
    if (v == 0) one(3);
    else if (v == 1) one(4);
    else if (v >= 2 && v <= 5) one(2);
    else if (v == 15 && td) one(2);
    else if (v == 17 && cr) { m.c = {3, 4}; m.n = 2; }
    else if (((v == 17 || v == 18) && td) || (v == 19 && cr)) one(3);
    else if ((v == 29 || v == 30) && is(array_type, "RIP")) m.n = 0;
    else one(1);
    return m;
}

}  // namespace

std::vector<int> mask_columns_for_variable(int v, const std::string& data_type, const std::string& array_type) {
    // Returns the same set as a vector, for callers outside this file.
    const MaskColumnSet m = mask_column_set(v, data_type, array_type);
    return std::vector<int>(m.begin(), m.end());
}

// Fills d with the column, units and label of variable v. A v with nothing for the data type, such
// as 15 for complex resistivity, leaves d as it was apart from the label override at the end.
void describe_variable(int v, int value_code, const LineLoadSurvey& s, VariableDescription& d) {
    auto set = [&](std::string field, std::string units, std::string label) {
        d = {std::move(field), std::move(units), std::move(label)};
    };
    const bool td = is(s.data_type, "Time Domain");
    // Multi-electrode receivers state the current in A and the stacking
    // deviation of V / I in percent.
    const bool stated = is(s.array_type, kStatedPositionsArrayText);
    const int first = s.windows.first;
    // index is a value slot, and the window's number is first plus the offset from
    // kFirstWindowSlot. With windows starting at 3, slot kFirstWindowSlot + 2 gives field M5 and
    // label IP2.
    auto window = [&](int index) {
        set("M" + std::to_string(first + index - kFirstWindowSlot), "mV/V",
            "IP" + std::to_string(index - kFirstWindowSlot));
    };
    switch (v) {
    case 0:
        if (td) {
            // The labels are XIP for Mx, UIP for Mu, IP<c> for channels 0..9, and plain IP beyond
            // that.
            const int c = s.mask_channel;
            set(c == -1 ? "Mx" : c == -2 ? "Mu" : "M" + std::to_string(c), "mV/V",
                c == -1 ? "XIP" : c == -2 ? "UIP" : c >= 0 && c < 10 ? "IP" + std::to_string(c) : "IP");
        } else {
            set("PHI_1", "mrad", "PHI1");
        }
        break;
    case 1: td ? set("TotalChargeability", "mV/V", "CHG") : set("DecoupledPhase", "mrad", "DCIP"); break;
    case 2: set("ApparentResistivity", "ohm-m", "RES"); break;
    case 3: set("SelfPotential", td ? "mV" : "V", "SP"); break;
    case 4: set("ContactResistance", "K.Ohm", "CRX"); break;
    // The current is in milliamps only for time domain without stated positions.
    case 5: set("TransmitterCurrent", td && !stated ? "mA" : "A", "I"); break;
    case 15: if (td) set("Vp", "mV", "VP"); break;
    case kSlotDecayMisfit: if (td) set("DecayMisfit", "%", "DMF"); break;
    case kSlotDecayDeviation: if (td) set("DecayDeviation", "%", "DDV"); break;
    case kSlotReciprocalError: set("ReciprocalError", "%", "RCE"); break;
    case 16:
        td ? set("StandardDeviation", stated ? "%" : "mV/V", "STD") : set("StandardErrorMean", "mrad", "SEM");
        break;
    case 17: td ? set("Mx", "mV", "Mx") : set("EMCoupling", "mrad", "EMC"); break;
    case 18: if (td) set("Mu", "mV", "Mu"); break;
    case 19: if (!td) set("MAG_1", "mV", "MAG"); break;
    default:
        // For complex resistivity, 20..23 are MAG_3, MAG_5, MAG_7 and MAG_9, and 25..28 are
        // PHI_3..PHI_9, as reading_columns places them. For time domain, 20 and up go through
        // window().
        if (v >= 20 && v <= 23) {
            if (td) {
                window(v);
            } else {
                const int k = 3 + 2 * (v - 20);
                set("MAG_" + std::to_string(k), "mV", "MAG" + std::to_string(k));
            }
        } else if (v >= 24 && td) {
            window(v);
        } else if (v >= 25 && v <= 28) {
            const int k = 3 + 2 * (v - 25);
            set("PHI_" + std::to_string(k), "mrad", "PHI" + std::to_string(k));
        }
        break;
    }
    // The spread codes replace the label, so a standard deviation shows as sd and a standard error
    // as se.
    if (value_code == kValueStdDev) d.label = "sd";
    if (value_code == kValueStdError) d.label = "se";
}

// ---------------------------------------------------------------- statistics

namespace {

// A cell's sorted values: on the stack for the cells outputs meet.
class CellValues {
public:
    explicit CellValues(int count) {
        // Holds 64 values inline; a larger count reserves the vector up front so that the spill
        // does not reallocate.
        if (count > static_cast<int>(small_.size())) large_.reserve(static_cast<std::size_t>(count));
    }
    void push_back(float x) {
        // The first value past 64 copies the inline values into the vector, and from then on only
        // the vector is used.
        if (large_.empty() && n_ < small_.size()) {
            small_[n_++] = x;
            return;
        }
        if (large_.empty()) large_.assign(small_.begin(), small_.begin() + static_cast<std::ptrdiff_t>(n_));
        large_.push_back(x);
    }
    float* begin() { return large_.empty() ? small_.data() : large_.data(); }
    float* end() { return begin() + size(); }
    std::size_t size() const { return large_.empty() ? n_ : large_.size(); }
    float operator[](std::size_t i) { return begin()[i]; }

private:
    std::array<float, 64> small_{};
    std::size_t n_ = 0;
    std::vector<float> large_;
};

template <typename Columns>
CellStatistics statistics_over_rows(const LineArrays& a, const LineLoadSurvey& s, int code, int first, int count,
                                    int v, const std::string& units, const Columns& columns) {
    // Gathers the usable values of count rows from first, clipped at the last row, sorts them and
    // derives every statistic; code picks which one becomes value. A bad range or a v outside the
    // row values gives the default result.
    CellStatistics r;
    if (first < 1 || count <= 0 || v < 0 || v >= kRowValueCount) return r;
    const int acode = std::abs(code);
    // Masks are tested only when the code's absolute value is below 10 and the variable has mask
    // slots, and not for apparent resistivity (v 2) when override_app_res is set.
    const bool test_masks = acode < 10 && columns.begin() != columns.end() && !(s.override_app_res && v == 2);
    CellValues values(count);
    double sum = 0, sum_sq = 0;
    bool have_reference = false;
    double reference = 0;
    const bool mrad = units == "mrad";
    const int last = std::min(first + count - 1, a.num_rows());
    for (int i = first; i <= last; ++i) {
        const LineRow& row = a.row(i);
        bool use = true;
        // A row counts only when the code in every listed mask slot reports used().
        if (test_masks)
            for (int k : columns)
                if (!row.masks[static_cast<std::size_t>(k)].used()) use = false;
        double x = row.values[static_cast<std::size_t>(v)];
        // For codes other than ±9, a value not above kNullValue is missing. For ±9 the null test
        // is not made; instead a row is left out when code and sense have opposite signs, so 9
        // keeps rows of non-negative sense and -9 keeps rows of non-positive sense.
        if (acode != 9) {
            if (!(x > kNullValue)) use = false;
        } else if (static_cast<long long>(code) * row.sense < 0) {
            use = false;
        }
        if (!use) continue;
        // Phases in mrad are unwrapped against the first used value. With reference 3000 and x =
        // -3100, the difference 6100 exceeds 3141.1, so x becomes 3183.2 and the spread stays
        // small.
        if (mrad) {
            if (!have_reference) {
                have_reference = true;
                reference = x;
            } else if (std::abs(x - reference) > 3141.1) {
                x += reference >= 0 ? 6283.2 : -6283.2;
            }
        }
        sum += x;
        sum_sq += x * x;
        values.push_back(static_cast<float>(x));
    }
    r.count = static_cast<long>(values.size());
    if (r.count == 0) return r;  // every statistic null, count 0
    std::sort(values.begin(), values.end());
    const double nn = static_cast<double>(r.count);
    r.minimum = values[0];
    r.maximum = values[values.size() - 1];
    r.mean = sum / nn;
    // Population variance from the running sums, clamped at 0 so rounding cannot make it negative.
    // Values 2, 4, 6 give sum 12 and sum_sq 56, so (56 - 48) / 3 = 2.67.
    const double variance = std::max(0.0, (sum_sq - sum * sum / nn) / nn);
    r.std_dev = std::sqrt(variance);
    // The standard error is a percent of the mean's size, with the divisor held at 0.001 or more:
    // mean 50 and deviation 5 give 10.
    r.std_error = 100.0 * r.std_dev / std::max(std::abs(r.mean), 0.001);
    const std::size_t mid = values.size() / 2;
    // Median of the sorted values: 1, 3, 4, 8 give (3 + 4) / 2 = 3.5, and 1, 3, 4 give 3.
    r.median = values.size() % 2 == 1 ? static_cast<double>(values[mid])
                                       : (static_cast<double>(values[mid - 1]) + values[mid]) / 2.0;
    switch (code) {
    case kValueMean: r.value = r.mean; break;
    case kValueMedian: r.value = r.median; break;
    case kValueMinimum: r.value = r.minimum; break;
    case kValueMaximum: r.value = r.maximum; break;
    case kValueRange: r.value = r.maximum - r.minimum; break;
    case kValueMeanMedian: r.value = std::abs(r.median - r.mean); break;
    case kValueStdDev: r.value = r.std_dev; break;
    case kValueStdError: r.value = r.std_error; break;
    // A code not listed gives the count as the value.
    default: r.value = nn; break;
    }
    return r;
}

}  // namespace

CellStatistics row_statistics(const LineArrays& a, const LineLoadSurvey& s, int code, int first, int count,
                              int v, const std::string& units) {
    // Tests the variable's own mask slots.
    return statistics_over_rows(a, s, code, first, count, v, units, mask_column_set(v, s.data_type, s.array_type));
}

CellStatistics cell_statistics(const LineArrays& a, const LineLoadSurvey& s, int code, int p, int n, int v,
                               const std::string& units) {
    // A level and plot point without a cell pass first -1, which gives the empty result with count
    // 0.
    const LineCell* c = a.find_cell(n, p);
    return row_statistics(a, s, code, c ? c->first_row : -1, c ? c->row_count : 0, v, units);
}

CellStatistics cell_statistics_masked(const LineArrays& a, const LineLoadSurvey& s, int code, int p, int n, int v,
                                      const std::string& units, const std::vector<int>& columns) {
    // Works like cell_statistics, but the caller chooses the mask slots; an empty list tests no
    // masks.
    const LineCell* c = a.find_cell(n, p);
    return statistics_over_rows(a, s, code, c ? c->first_row : -1, c ? c->row_count : 0, v, units, columns);
}

}  // namespace korvel
