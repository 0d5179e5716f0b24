#include "qc/data_selection.h"

#include "database/engine.h"
#include "shell/date_time.h"
#include "shell/form_state.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace korvel {

namespace {

std::string indexed(const char* name, int i) { return std::string(name) + "_" + std::to_string(i); }

// The calendar day of a day number (time of day dropped).
double calendar_day(double t) { return std::floor(t); }

std::string shown_date(double t) { return format_dd_mmm_yyyy(t); }

// A SINGLE column as the user entered it: the fewest digits that give the
// same single ("0.3048" for a foot, not the double the engine holds).
std::string single_text(const Value& v) {
    if (v.type() == Value::Type::real && fits_single(v.as_double()))
        return format_general_single(static_cast<float>(v.as_double()));
    return trim(v.as_text());
}


std::vector<std::string> entry_texts(const ControlState& list) {
    std::vector<std::string> out;
    out.reserve(list.entries.size());
    for (const auto& e : list.entries) out.push_back(e.text);
    return out;
}

void set_sorted(ControlState& list, std::vector<std::string> names) {
    sort_line_names(names);
    EntryList entries;
    int code = 0;
    for (auto& n : names) entries.push_back({std::move(n), code++});
    list.set_entries(std::move(entries), -1);
}

// One summary: the first value added, "Various" once another differs.
void add_to_summary(std::string& summary, bool& started, const std::string& value) {
    if (!started) {
        summary = value;
        started = true;
    } else if (summary != value) {
        summary = "Various";
    }
}

}  // namespace

// ---------------------------------------------------------------- statistics selection

LineChoice line_choice(const FormState& form) {
    LineChoice c;
    if (form.has("List_included")) c.included = entry_texts(form.at("List_included"));
    if (form.has("List_excluded")) c.excluded = entry_texts(form.at("List_excluded"));
    return c;
}

LineSelection build_line_selection(Database& db, const LineChoice& lines) {
    LineSelection out;
    struct Row {
        std::string line, eprom, a_spacing, base_frequency, array_type;
    };
    std::vector<Row> rows;
    for (const auto& r : db.query("SELECT Line, MachineEPROM, aSpacing, BaseFrequency, ArrayType FROM "
                                  "[Line List Table] ORDER BY rowid"))
        rows.push_back({trim(r[0].as_text()), trim(r[1].as_text()), single_text(r[2]), single_text(r[3]),
                        trim(r[4].as_text())});
    bool started[4] = {false, false, false, false};
    auto add = [&](const Row& r) {
        add_to_summary(out.summaries.eprom, started[0], r.eprom);
        add_to_summary(out.summaries.a_spacing, started[1], r.a_spacing);
        add_to_summary(out.summaries.base_frequency, started[2], r.base_frequency);
        add_to_summary(out.summaries.array_type, started[3], r.array_type);
    };
    if (lines.excluded.empty()) {
        for (const auto& r : rows) add(r);
        return out;
    }
    std::string clause;
    for (const auto& name : lines.included) {
        clause += clause.empty() ? "(SurveyLine = ?" : " OR SurveyLine = ?";
        out.condition.values.emplace_back(name);
        const std::string wanted = trim(name);
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.line == wanted; });
        if (it != rows.end()) add(*it);
    }
    if (!clause.empty()) clause += ")";
    out.condition.where = clause;
    return out;
}

ReadingSelection statistics_condition(const LineSelection& lines, const StatisticsDates& dates) {
    ReadingSelection s = lines.condition;
    auto join = [&](const char* part, double day) {
        if (!s.where.empty()) s.where += " AND ";
        s.where += part;
        s.values.emplace_back(calendar_day(day));
    };
    if (dates.start_on) join("ReadingDateTime >= ?", dates.start);
    if (dates.end_on) join("ReadingDateTime < ?", dates.end);
    return s;
}

ReadingSelection current_reading_selection(Database& db, const FormState& form, const StatisticsDates& dates) {
    return statistics_condition(build_line_selection(db, line_choice(form)), dates);
}

std::optional<SurveyStatistics> refresh_survey_statistics(Database& db, const FormState& form,
                                                          const StatisticsDates& dates,
                                                          const SurveyDescription& survey,
                                                          const WindowTable& windows, RunLog* log,
                                                          Interaction* ui) {
    const LineChoice lines = line_choice(form);
    if (!db.is_open() || lines.included.empty()) return std::nullopt;
    const LineSelection selection = build_line_selection(db, lines);
    return compute_survey_statistics(db, survey, windows, statistics_condition(selection, dates),
                                     selection.summaries, log, ui);
}

std::vector<std::string> DayTable::header() const {
    std::vector<std::string> h = {"Date", "Count"};
    h.insert(h.end(), lines.begin(), lines.end());
    return h;
}

std::vector<std::string> DayTable::row_texts(std::size_t i) const {
    const Day& d = days.at(i);
    std::vector<std::string> row = {d.dated ? shown_date(d.date) : "N/A", std::to_string(d.count)};
    for (double spread : d.spread) row.push_back(spread > 0 ? format_number(spread, "0.0") : "");
    return row;
}

DayTable load_reading_dates(Database& db, const LineChoice& lines) {
    DayTable table;
    const LineSelection selection = build_line_selection(db, lines);
    const bool narrowed = !selection.condition.where.empty() && !lines.excluded.empty();
    const std::string where = narrowed ? " WHERE " + selection.condition.where : "";
    const Params none;
    const Params& params = narrowed ? selection.condition.values : none;

    // One column per line, the lines by their coordinates.
    std::vector<std::string> stored;
    for (const auto& r : db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table]" + where + ";", params))
        stored.push_back(r[0].as_text());
    std::stable_sort(stored.begin(), stored.end(), [](const std::string& a, const std::string& b) {
        return line_order_less(trim(a), trim(b));
    });
    std::unordered_map<std::string, std::size_t> column_of;
    for (const std::string& name : stored) {
        column_of.emplace(name, table.lines.size());
        table.lines.push_back(trim(name));
    }
    Statement readings =
        db.prepare("SELECT ReadingDateTime,SurveyLine,PlotPoint FROM [Readings Data Table]" + where +
                   " ORDER BY ReadingDateTime;");
    readings.bind_all(params);

    // Per day, the smallest and largest plot point of each line read that day.
    std::vector<double> low(table.lines.size()), high(table.lines.size());
    std::vector<char> seen(table.lines.size());
    DayTable::Day* day = nullptr;
    auto finish_day = [&] {
        if (!day) return;
        day->spread.assign(table.lines.size(), 0.0);
        for (std::size_t j = 0; j < seen.size(); ++j)
            if (seen[j]) day->spread[j] = high[j] - low[j];
    };
    constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
    std::string line, last_line;
    std::size_t last_column = kNoColumn;
    bool first_row = true;
    while (readings.step()) {
        const bool dated = !readings.is_null(0);
        const double date = dated ? readings.get_double(0) : 0.0;
        if (!day || day->dated != dated || (dated && calendar_day(date) != calendar_day(day->date))) {
            finish_day();
            table.days.push_back({date, dated, 0, {}});
            day = &table.days.back();
            std::fill(seen.begin(), seen.end(), 0);
        }
        ++day->count;
        if (readings.is_null(2)) continue;
        // Readings in date order mostly come in runs of one line: look the
        // column up only when the line changes.
        line = readings.get_text(1);
        if (first_row || line != last_line) {
            first_row = false;
            const auto it = column_of.find(line);
            last_column = it == column_of.end() ? kNoColumn : it->second;
            last_line = line;
        }
        if (last_column == kNoColumn) continue;
        const std::size_t j = last_column;
        const double p = readings.get_double(2);
        if (!seen[j]) {
            seen[j] = 1;
            low[j] = high[j] = p;
        } else {
            low[j] = std::min(low[j], p);
            high[j] = std::max(high[j], p);
        }
    }
    finish_day();
    return table;
}

namespace {

void show_stats_dates(FormState& form, const StatisticsDates& dates) {
    form["Check_select_date_stats_0"].checked = dates.start_on;
    form["Check_select_date_stats_1"].checked = dates.end_on;
    form["Text_select_date_stats_0"].text = shown_date(dates.start);
    form["Text_select_date_stats_1"].text = shown_date(dates.end);
}

std::optional<double> box_date(const FormState& form, const std::string& name) {
    if (!form.has(name)) return std::nullopt;
    return parse_date_text(trim(form.at(name).text));
}

}  // namespace

bool open_line_selection(Database& db, FormState& form, StatisticsDates& dates) {
    form["Frame_linelist"].visible = true;
    // The line list fills the lists in display order; these lists go by the lines' coordinates.
    set_sorted(form["List_included"], entry_texts(form["List_included"]));
    set_sorted(form["List_excluded"], entry_texts(form["List_excluded"]));
    bool read = false;
    const auto rows = db.query("SELECT Min(ReadingDateTime), Max(ReadingDateTime) FROM [Readings Data Table]");
    if (!rows.empty() && !rows[0][0].is_null()) {
        dates.first_reading = rows[0][0].as_double();
        dates.last_reading = rows[0][1].as_double();
        if (dates.start == 0) {
            dates.start = dates.first_reading;
            dates.end = dates.last_reading;
        }
        read = true;
    }
    show_stats_dates(form, dates);
    dates.lists_changed = false;
    return read;
}

void reset_line_choice(FormState& form, const std::vector<std::string>& names) {
    std::vector<std::string> trimmed_names;
    for (const auto& n : names) trimmed_names.push_back(trim(n));
    set_sorted(form["List_included"], trimmed_names);
    form["List_excluded"].clear();
}

void move_line(FormState& form, StatisticsDates& dates, bool from_included, int index) {
    ControlState& from = form[from_included ? "List_included" : "List_excluded"];
    ControlState& to = form[from_included ? "List_excluded" : "List_included"];
    if (index < 0 || index >= static_cast<int>(from.entries.size())) return;
    std::vector<std::string> source = entry_texts(from), target = entry_texts(to);
    target.push_back(source[static_cast<std::size_t>(index)]);
    source.erase(source.begin() + index);
    set_sorted(from, source);
    set_sorted(to, target);
    dates.lists_changed = true;
}

namespace {

void move_all(FormState& form, StatisticsDates& dates, const char* from_name, const char* to_name) {
    std::vector<std::string> target = entry_texts(form[to_name]);
    for (auto& n : entry_texts(form[from_name])) target.push_back(std::move(n));
    set_sorted(form[to_name], target);
    form[from_name].clear();
    dates.lists_changed = true;
}

}  // namespace

void add_all_lines(FormState& form, StatisticsDates& dates) {
    move_all(form, dates, "List_excluded", "List_included");
}

void remove_all_lines(FormState& form, StatisticsDates& dates) {
    move_all(form, dates, "List_included", "List_excluded");
}

void date_switch_clicked(FormState& form, StatisticsDates& dates, RunState& run, int i) {
    const bool on = form[indexed("Check_select_date_stats", i)].checked;
    (i == 0 ? dates.start_on : dates.end_on) = on;
    run.statistics_current = false;
}

void date_box_left(FormState& form, StatisticsDates& dates, Interaction& ui, int i) {
    const std::string box = indexed("Text_select_date_stats", i);
    const std::optional<double> typed = box_date(form, box);
    std::string refusal;
    if (!typed) {
        refusal = i == 0 ? "Start date is not valid" : "End date is not valid";
    } else {
        // The other box's date, or the stored one when that box holds no date.
        const double other = box_date(form, indexed("Text_select_date_stats", 1 - i))
                                 .value_or(i == 0 ? dates.end : dates.start);
        if (i == 0 && *typed > other) refusal = "Start date must be less than end date";
        if (i == 1 && *typed < other) refusal = "End date must be greater than start date";
    }
    double& stored = i == 0 ? dates.start : dates.end;
    if (!refusal.empty()) {
        ui.message(refusal);
        form[box].text = shown_date(stored);
        return;
    }
    stored = *typed;
}

void reset_statistics_dates(FormState& form, StatisticsDates& dates, RunState& run) {
    dates.start = dates.first_reading;
    dates.end = dates.last_reading;
    dates.start_on = dates.end_on = false;
    show_stats_dates(form, dates);
    run.statistics_current = false;
}

bool done_select_lines(FormState& form, StatisticsDates& dates, Interaction& ui, RunState& run) {
    const LineChoice lines = line_choice(form);
    if (lines.included.empty()) {
        ui.message("You must select at least one line");
        return false;
    }
    std::string text;
    for (const auto& l : lines.included) text += trim(l) + "\r\n";
    form["Text_linelist"].text = text;
    form["Frame_linelist"].visible = false;
    if (dates.lists_changed && lines.included.size() + lines.excluded.size() > 1) run.statistics_current = false;
    if (dates.start_on && dates.start <= dates.first_reading) {
        dates.start_on = false;
        form["Check_select_date_stats_0"].checked = false;
    }
    if (dates.end_on && dates.end >= dates.last_reading) {
        dates.end_on = false;
        form["Check_select_date_stats_1"].checked = false;
    }
    return true;
}

// ---------------------------------------------------------------- section marking

bool row_marked(const SectionSelection& s, const MarkedRow& row) {
    const bool sb = s.start_block_on == 1, eb = s.end_block_on == 1;
    if ((sb || eb) && row.block) {
        const long long b = *row.block;
        if ((!sb || b >= s.start_block) && (!eb || b <= s.end_block)) return true;
    }
    const bool sd = s.start_date_on == 1, ed = s.end_date_on == 1;
    if ((sd || ed) && row.date) {
        const double d = calendar_day(*row.date);
        if ((!sd || d >= calendar_day(s.start_date)) && (!ed || d <= calendar_day(s.end_date))) return true;
    }
    const auto& m = row.masks;
    auto any_bcd = [&](const char* code) { return m[2] == code || m[3] == code || m[4] == code; };
    if (s.failed_a && m[1] == "SKPA") return true;
    if (s.override_a && any_bcd("RAWA")) return true;
    if (s.failed_b && any_bcd("SKPB")) return true;
    if (s.override_b && any_bcd("RAWB")) return true;
    return false;
}

namespace {

void show_block(FormState& form, int i, long long v) { form[indexed("Text_select_block", i)].text = std::to_string(v); }

std::optional<double> box_number(const FormState& form, const std::string& name) {
    if (!form.has(name)) return std::nullopt;
    double v = 0;
    if (!parse_number(trim(form.at(name).text), v)) return std::nullopt;
    return v;
}

}  // namespace

void block_box_left(FormState& form, SectionSelection& s, Interaction& ui, int i) {
    const std::string box = indexed("Text_select_block", i);
    const std::optional<double> typed = box_number(form, box);
    std::string refusal;
    if (!typed)
        refusal = "Block number must be numeric";
    else if (*typed < 0)
        refusal = "Block number must be positive";
    const auto start = box_number(form, "Text_select_block_0");
    const auto end = box_number(form, "Text_select_block_1");
    if (start && end && *end < *start) refusal = kRefuseEndBlockBelowStart;
    long long& stored = i == 0 ? s.start_block : s.end_block;
    if (!refusal.empty()) {
        ui.message(refusal);
        show_block(form, i, stored);
        return;
    }
    stored = round_half_even(*typed);
}

void section_date_box_left(FormState& form, SectionSelection& s, Interaction& ui, int i) {
    const std::string box = indexed("Text_select_date", i);
    const std::optional<double> typed = box_date(form, box);
    std::string refusal;
    if (!typed) {
        refusal = i == 0 ? "Start date is not valid" : "End date is not valid";
    } else {
        const auto start = box_date(form, "Text_select_date_0");
        const auto end = box_date(form, "Text_select_date_1");
        if (start && end && *start > *end)
            refusal = i == 0 ? "Start date must be less than end date" : "End date must be greater than start date";
    }
    double& stored = i == 0 ? s.start_date : s.end_date;
    if (!refusal.empty()) {
        ui.message(refusal);
        form[box].text = shown_date(stored);
        return;
    }
    stored = *typed;
}

void section_switch_clicked(FormState& form, SectionSelection& s, const std::string& control, int i) {
    const bool on = form[indexed(control.c_str(), i)].checked;
    if (control == "Check_select_block")
        (i == 0 ? s.start_block_on : s.end_block_on) = on ? 1 : 0;
    else
        (i == 0 ? s.start_date_on : s.end_date_on) = on ? 1 : 0;
    form["Frame_gradient"].visible = false;
}

void reset_blocks(FormState& form, SectionSelection& s) {
    s.start_block = s.line_first_block;
    s.end_block = s.line_last_block;
    s.start_block_on = s.end_block_on = 0;
    for (int i = 0; i < 2; ++i) {
        form[indexed("Check_select_block", i)].checked = false;
        show_block(form, i, i == 0 ? s.start_block : s.end_block);
    }
    form["Frame_gradient"].visible = false;
}

void reset_section_dates(FormState& form, SectionSelection& s) {
    s.start_date = s.line_first_date;
    s.end_date = s.line_last_date;
    s.start_date_on = s.end_date_on = 0;
    for (int i = 0; i < 2; ++i) {
        form[indexed("Check_select_date", i)].checked = false;
        form[indexed("Text_select_date", i)].text = shown_date(i == 0 ? s.start_date : s.end_date);
    }
    form["Frame_gradient"].visible = false;
}

namespace {

const char* const kSelectDisables[] = {
    "Combo_outputvariable_1", "Combo_outputvalue_1", "Combo_transmitter_0", "Combo_linelist_1",
    "Combo_channel_0",        "Command_select_data", "Command_sect",        "Command_hist",
    "Command_colsect_0",      "Command_colsect_1",   "Command_done_section"};

}  // namespace

void open_section_selection(FormState& form, const SectionSelection& s) {
    form["Check_select_block_0"].checked = s.start_block_on == 1;
    form["Check_select_block_1"].checked = s.end_block_on == 1;
    form["Check_select_date_0"].checked = s.start_date_on == 1;
    form["Check_select_date_1"].checked = s.end_date_on == 1;
    show_block(form, 0, s.start_block);
    show_block(form, 1, s.end_block);
    form["Text_select_date_0"].text = shown_date(s.start_date);
    form["Text_select_date_1"].text = shown_date(s.end_date);
    for (const char* name : kSelectDisables) form[name].enabled = false;
    form["Grid_station_values"].visible = false;
    form["Frame_select_data"].visible = true;
}

void close_section_selection(FormState& form) {
    form["Frame_select_data"].visible = false;
    for (const char* name : kSelectDisables) form[name].enabled = true;
}

void apply_section_selection(FormState& form, SectionSelection& s) {
    if (s.line_known) {
        auto off = [&](int& on, const std::string& box) {
            on = 0;
            form[box].checked = false;
        };
        if (s.start_block_on == 1 && s.line_first_block >= s.start_block) off(s.start_block_on, "Check_select_block_0");
        if (s.end_block_on == 1 && s.end_block >= s.line_last_block) off(s.end_block_on, "Check_select_block_1");
        if (s.start_date_on == 1 && calendar_day(s.start_date) <= calendar_day(s.line_first_date))
            off(s.start_date_on, "Check_select_date_0");
        if (s.end_date_on == 1 && calendar_day(s.end_date) >= calendar_day(s.line_last_date))
            off(s.end_date_on, "Check_select_date_1");
    }
    s.failed_a = form["Check_failed_A"].checked;
    s.override_a = form["Check_override_A"].checked;
    s.failed_b = form["Check_failed_B"].checked;
    s.override_b = form["Check_override_B"].checked;
    s.marking_active = s.start_block_on == 1 || s.end_block_on == 1 || s.start_date_on == 1 ||
                       s.end_date_on == 1 || s.failed_a || s.override_a || s.failed_b || s.override_b;
    form["Command_hist"].visible = true;
    form["Command_sect"].visible = false;
    close_section_selection(form);
}

}  // namespace korvel
