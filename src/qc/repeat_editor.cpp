#include "qc/repeat_editor.h"

#include "database/engine.h"
#include "qc/masks.h"
#include "shell/date_time.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <vector>

namespace korvel {

namespace {

const MaskCode kBlank;

bool time_domain(const RepeatSurvey& s) { return trim(s.survey.data_type) == "Time Domain"; }
bool ipr(const RepeatSurvey& s) { return starts_with(to_upper(trim(s.receiver_model)), "IPR"); }

bool any_type_b_threshold(const Thresholds& t) {
    for (int i = 11; i < kThresholdCount; ++i)
        if (t.is_set(i)) return true;
    return false;
}

// What "DATA TYPE" shows: the field flag with the user's override of it.
// An unflagged reading shows "RAW" before and after every click, so the
// column's own rules keep answering.
std::string data_type_code(const LineRow& r) {
    const MaskCode& u = r.user_masks[0];
    if (u == "SKP") return "SKIP";
    if (r.masks[0] == "SKPF") return u == "RAW" ? "USEF" : "FLAG";
    return "RAW";
}

}  // namespace

std::string shown_status_code(const MaskCode& stored) {
    const std::string s = stored.text();
    if (s == "RAW") return "PASS";
    if (s == "SKPF") return "FLAG";
    if (s == "SKP") return "SKIP";
    if (s.size() == 4 && starts_with(s, "RAW")) return "USE" + s.substr(3);
    return s;
}

std::string stored_code(const std::string& shown) {
    if (shown == "PASS") return "RAW";
    if (shown == "FLAG") return "SKPF";
    if (shown == "SKIP") return "SKP";
    if (starts_with(shown, "USE")) return "RAW" + shown.substr(3);
    return shown;
}

bool RepeatEditor::open(const LineArrays& arrays, const RepeatSurvey& survey, int n, int p) {
    const int first = arrays.cell_first_row(n, p);
    const int count = arrays.cell_row_count(n, p);
    if (first < 1 || count < 1) return false;
    survey_ = survey;
    n_ = n;
    p_ = p;
    first_row_ = first;
    rows_.clear();
    for (int i = first; i < first + count; ++i) rows_.push_back(arrays.row(i));
    edited_ = false;
    derive();
    return true;
}

LineArrays RepeatEditor::buffer() const {
    LineArrays a;
    a.rows.resize(1);
    a.rows.insert(a.rows.end(), rows_.begin(), rows_.end());
    return a;
}

void RepeatEditor::derive() {
    const bool td = time_domain(survey_);
    const Thresholds& t = survey_.thresholds;
    type_a_.assign(rows_.size(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        LineRow& r = rows_[i];
        // Field, user and Type A layers, then the user layer before Type B.
        MaskCode a = r.masks[0] == "SKPF" ? MaskCode("SKPF") : MaskCode("RAW");
        if (r.user_masks[0] == "RAW") a = MaskCode("RAW");
        if (r.user_masks[0] == "SKP") a = MaskCode("SKP");
        type_a_[i] = type_a_failures(type_a_inputs(r, td), t, td, ipr(survey_));
        if (type_a_[i] != 0 && a.used()) a = MaskCode("SKPA");
        r.masks[1] = a;
        for (int k = 2; k <= 4; ++k) r.masks[static_cast<std::size_t>(k)] = user_before_type_b(a, r.user_masks[static_cast<std::size_t>(k)]);
    }
    if (any_type_b_threshold(t)) {
        LineArrays station = buffer();
        const int count = static_cast<int>(rows_.size());
        for (int g = 0; g < 3; ++g) {
            const int v = kTypeBVariables[g];
            VariableDescription d;
            describe_variable(v, kValueCount, survey_.survey, d);
            const CellStatistics s = row_statistics(station, survey_.survey, kValueCount, 1, count, v, d.units);
            if (!station_fails(s, t, g)) continue;
            for (int i = 1; i <= count; ++i) mark_type_b_failure(station.row(i), g);
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].masks = station.rows[i + 1].masks;
    }
    codes_.assign(rows_.size(), RepeatCodes{});
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        LineRow& r = rows_[i];
        for (int k = 2; k <= 4; ++k) {
            MaskCode& x = r.masks[static_cast<std::size_t>(k)];
            if (r.user_masks[static_cast<std::size_t>(k)] == "RAWB" && x.skipped()) x = MaskCode("RAWB");
            codes_[i].status[static_cast<std::size_t>(k - 2)] = shown_status_code(x);
        }
        codes_[i].data_type = data_type_code(r);
    }
}

std::string RepeatEditor::cell_code(int i, int column) const {
    if (i < 0 || i >= reading_count()) return {};
    const RepeatCodes& c = codes(i);
    if (column == kRepeatDataTypeColumn) return c.data_type;
    for (int k = 0; k < 3; ++k)
        if (column == kRepeatStatusColumns[k]) return c.status[static_cast<std::size_t>(k)];
    return {};
}

bool RepeatEditor::click(int i, int column) {
    const std::string shown = cell_code(i, column);
    if (shown.empty()) return false;
    LineRow& r = rows_[static_cast<std::size_t>(i)];
    bool changed = true;
    if (column == kRepeatDataTypeColumn) {
        MaskCode& u = r.user_masks[0];
        if (shown == "RAW" || shown == "PASS") u = MaskCode("SKP");
        else if (shown == "FLAG") u = MaskCode("RAW");
        else if (shown == "SKIP" || shown == "USEF") u = kBlank;
        else changed = false;
    } else {
        int k = 0;
        while (kRepeatStatusColumns[k] != column) ++k;
        MaskCode& u = r.user_masks[static_cast<std::size_t>(k + 2)];
        if (shown == "PASS") u = u.blank() ? MaskCode("SKP") : kBlank;
        else if (shown == "SKIP") u = u.blank() ? MaskCode("RAW") : kBlank;
        else if (shown == "FLAG") u = MaskCode("RAW");
        else if (shown == "SKPA") u = MaskCode("RAWA");
        else if (shown == "SKPB") u = MaskCode("RAWB");
        else if (shown == "USEA" || shown == "USEB") u = kBlank;
        else changed = false;
    }
    if (!changed) return false;
    edited_ = true;
    derive();
    return true;
}

bool RepeatEditor::click_all_like(int i, int column) {
    const std::string shown = cell_code(i, column);
    if (shown.empty()) return false;
    // The readings that show the pressed code before any of them changes.
    std::vector<int> like;
    for (int j = 0; j < reading_count(); ++j)
        if (cell_code(j, column) == shown) like.push_back(j);
    bool any = false;
    for (int j : like) {
        // Each reading takes the pressed code's rule, even when an earlier
        // change re-derived what it shows.
        if (cell_code(j, column) != shown) continue;
        any = click(j, column) || any;
    }
    return any;
}

bool RepeatEditor::ticked(int i) const {
    const std::string& c = codes(i).data_type;
    return c == "RAW" || starts_with(c, "USE");
}

CellStatistics RepeatEditor::statistics(int variable) const {
    const LineArrays station = buffer();
    VariableDescription d;
    describe_variable(variable, kValueMean, survey_.survey, d);
    return row_statistics(station, survey_.survey, kValueMean, 1, reading_count(), variable, d.units);
}

bool RepeatEditor::fails_threshold(int i, int threshold) const {
    if (i < 0 || i >= reading_count() || threshold < 0 || threshold >= kTypeACount) return false;
    return (type_a_[static_cast<std::size_t>(i)] >> threshold) & 1u;
}

long long RepeatEditor::save(Database& db, LineArrays& arrays) {
    auto text = [](const MaskCode& c) { return c.blank() ? std::string("    ") : c.text(); };
    Statement write = db.prepare(
        "UPDATE [Mask Flag Table] SET Mask_A = ?, Mask_B = ?, Mask_C = ?, Mask_D = ?, Mask_U = ?, Mask_UA = ?, "
        "Mask_UB = ?, Mask_UC = ?, Mask_UD = ? WHERE ID = ?");
    long long written = 0;
    db.begin();
    try {
        for (const LineRow& r : rows_) {
            write.reset(true);
            int c = 1;
            for (int k = 1; k <= 4; ++k) write.bind(c++, text(r.masks[static_cast<std::size_t>(k)]));
            for (int k = 0; k <= 4; ++k) write.bind(c++, text(r.user_masks[static_cast<std::size_t>(k)]));
            write.bind(c, r.id);
            write.execute();
            written += db.changes();
        }
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int slot = first_row_ + static_cast<int>(i);
        if (slot > arrays.num_rows() || arrays.row(slot).id != rows_[i].id) continue;
        arrays.row(slot).masks = rows_[i].masks;
        arrays.row(slot).user_masks = rows_[i].user_masks;
    }
    edited_ = false;
    return written;
}

bool neighbouring_station(const LineArrays& arrays, int& n, int& p, int row_step, int column_step,
                          bool hide_empty_levels) {
    const int points = arrays.num_plot_points;
    // The levels the grid shows, top to bottom.
    const std::vector<int> shown = arrays.walk_levels(arrays.num_levels, hide_empty_levels);
    const int levels = static_cast<int>(shown.size());
    if ((row_step == 0 && column_step == 0) || levels < 1 || points < 1) return false;
    const auto at = std::find(shown.begin(), shown.end(), n);
    if (at == shown.end()) return false;
    const int start = static_cast<int>(at - shown.begin()) + 1;
    int row = start, pp = p;
    for (int tries = 0; tries < levels * points + levels + 1; ++tries) {
        row += row_step;
        pp += column_step;
        if (pp > points) {
            pp = 1;
            ++row;
        } else if (pp < 1) {
            pp = points;
            --row;
        }
        if (row > levels) row = 1;
        if (row < 1) row = levels;
        if (row == start && pp == p) return false;
        const int level = shown[static_cast<std::size_t>(row - 1)];
        if (arrays.cell_row_count(level, pp) > 0) {
            n = level;
            p = pp;
            return true;
        }
    }
    return false;
}

namespace {

// A value as the grid shows it: "N/A" when missing, "*" in front when it
// fails one of its own Type A thresholds.
std::string grid_value(const RepeatEditor& e, int i, float v, const char* pattern, std::initializer_list<int> tests) {
    if (is_null_value(v)) return "N/A";
    bool fails = false;
    for (int t : tests) fails = fails || e.fails_threshold(i, t);
    return (fails ? "*" : "") + format_number(v, pattern);
}

}  // namespace

std::vector<std::string> repeat_grid_header(const RepeatSurvey& s, const std::string& channel_label) {
    const bool td = time_domain(s);
    std::vector<std::string> h = {"DATA TYPE", "Apparent Resistivity (ohm.m)", "Status"};
    if (td) {
        h.insert(h.end(), {channel_label + " (mV/V)", "Status", "M (mV/V)", "Status", "Line Number", "Number of cycles",
                           "Transmitter Current (A)", "Self Potential (mV)", "Contact Resistance (K.Ohm)", "Vp (mV)"});
        const bool gdp = starts_with(to_upper(trim(s.receiver_model)), "GDP");
        h.push_back(gdp ? "Newmont M (mV/V)" : "Mx (mV/V)");
        h.push_back(gdp ? "SD of Newmont M (mV/V)" : "SD of Mx (mV/V)");
        h.insert(h.end(), {"Mu (mV/V)", "Number of Wi"});
        for (int k = s.survey.windows.first; k <= s.survey.windows.last; ++k)
            h.push_back("M" + std::to_string(k) + " (mV/V)");
        const bool huntec = to_upper(s.receiver_model).find("HUNTEC") != std::string::npos;
        h.insert(h.end(), {huntec ? "Total Gain" : "Gain", "Attenuator", "LP Filter", "Notch Filter",
                           "Software Version"});
    } else {
        h.insert(h.end(), {"Raw Phase (mrad)", "Status", "Decoupled Phase (mrad)", "Status", "Line Number",
                           "Number of cycles", "Transmitter Current (A)", "Self Potential (V)",
                           "Contact Resistance (K.Ohm)", "Instrument Voltage (V)", "Signal (mV)", "Standard Dev (mrad)",
                           "SEM (mrad)", "EM Coupling (mrad)", "Resolution Bits"});
    }
    h.insert(h.end(), {"Reading Date", "Reading Time"});
    return h;
}

std::vector<std::string> repeat_grid_row(const RepeatEditor& e, const RepeatSurvey& s, int i) {
    const LineRow& r = e.reading(i);
    const auto& v = r.values;
    const RepeatCodes& c = e.codes(i);
    auto plain = [&](float x, const char* pattern) { return is_null_value(x) ? std::string("N/A") : format_number(x, pattern); };
    std::vector<std::string> row = {" " + c.data_type, plain(v[2], "0.00"), c.status[0], plain(v[0], "0.00"),
                                    c.status[1], plain(v[1], "0.00"), c.status[2],
                                    plain(v[kBlockSlot], "0 ")};  // "Line Number": the reading's block
    const bool cycles_fail = v[6] > 0 && e.fails_threshold(i, 7);
    row.push_back((cycles_fail ? "*" : "") + plain(v[6], "0 "));
    row.push_back(grid_value(e, i, v[5], "0.00 ", {0, 1}));
    row.push_back(plain(v[3], "0.00 "));
    row.push_back(grid_value(e, i, v[4], "0.00 ", {6}));
    if (time_domain(s)) {
        const std::string model = to_upper(trim(s.receiver_model));
        const bool gdp_or_ipr = starts_with(model, "GDP") || starts_with(model, "IPR");
        row.push_back(grid_value(e, i, v[15], "0.0000 ", {2, 3}));
        row.push_back(plain(v[17], "0.00 "));
        row.push_back(gdp_or_ipr ? grid_value(e, i, v[16], "0.00 ", {4}) : "N/A");
        row.push_back(plain(v[18], "0.00 "));
        row.push_back(starts_with(model, "IPR") ? grid_value(e, i, v[19], "0 ", {8}) : "N/A");
        for (int k = s.survey.windows.first; k <= s.survey.windows.last; ++k) {
            const int slot = kFirstWindowSlot + (k - s.survey.windows.first);
            row.push_back(slot < kWindowSlotEnd ? plain(v[static_cast<std::size_t>(slot)], "0.00 ") : "N/A");
        }
        for (int t : {1, 0, 2}) row.push_back(r.texts[static_cast<std::size_t>(t)]);
        row.push_back("");  // the notch filter is not among the stored texts
        row.push_back(r.texts[3]);
    } else {
        row.push_back(grid_value(e, i, v[7], "0.00 ", {9}));
        row.push_back(grid_value(e, i, v[19], "0.00 ", {2, 3}));
        row.push_back(grid_value(e, i, v[15], "0.00 ", {4}));
        row.push_back(grid_value(e, i, v[16], "0.00 ", {5}));
        row.push_back(grid_value(e, i, v[17], "0.00 ", {10}));
        row.push_back(grid_value(e, i, v[18], "0 ", {8}));
    }
    row.push_back(r.time > 0 ? format_dd_mmm_yyyy(r.time) : "");
    row.push_back(r.time > 0 ? format_hh_mm(r.time) : "");
    return row;
}

std::vector<std::vector<std::string>> repeat_statistics_rows(const RepeatEditor& e) {
    std::vector<std::vector<std::string>> rows = {{" MIN"}, {" MAX"}, {" AVG"}, {" MED"}, {" SD/Mean (%)"}, {" SDEV"}};
    for (int v : {2, 0, 1}) {
        const CellStatistics s = e.statistics(v);
        const double values[] = {s.minimum, s.maximum, s.mean, s.median, s.std_error, s.std_dev};
        for (int k = 0; k < 6; ++k)
            rows[static_cast<std::size_t>(k)].push_back(s.count > 0 && !is_null_value(values[k])
                                                            ? format_number(values[k], "0.00")
                                                            : "N/A");
    }
    return rows;
}

}  // namespace korvel
