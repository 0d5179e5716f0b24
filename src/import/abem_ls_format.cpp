/*
 * Parses a tab-separated resistivity and IP export into an ElectrodeFile in one forward pass over
 * its lines. Lines before the table give the serial, the task name and settings blocks, each
 * stamped with the time from which it holds. The line starting "Time" that names A(x) fixes the
 * columns. Each data row becomes a measurement whose IP windows take their timing from the last
 * settings block in force at the row's time. Rows without a reading, or with M and N together, are
 * refused rather than failing the file, and the measurement log after the table becomes notes.
 */
#include "import/abem_ls_format.h"

#include "import/measurement_text.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <map>
#include <optional>

namespace korvel {

namespace {

constexpr std::string_view kSettingsStart = "Acquirement settings in use from time";
constexpr std::string_view kLogStart = "Measurement log:";

// One block of settings and the time from which it holds.
struct SettingsBlock {
    // A day number from stated_day_number, which gives 0 for text it cannot read as a time.
    double from = 0;
    // Keys and values trimmed; a repeated key keeps its last value.
    std::map<std::string, std::string> values;
};

// The window timing a block states for a table of ip_columns windows.
std::optional<WindowTiming> block_timing(const SettingsBlock& block, std::size_t ip_columns) {
    // With 3 IP columns, a list "0.01 0.02 0.04 0.08" has 4 entries, so the first becomes a 10 ms
    // delay and the rest widths 20, 40 and 80 ms; exactly 3 entries are all widths with no delay;
    // any other count, or no list, means no timing.
    WindowTiming timing;
    const auto list = block.values.find("IP_WindowSecList");
    if (list == block.values.end()) return std::nullopt;
    std::vector<double> seconds;
    for (const std::string_view w : split_words(list->second)) {
        double v = 0;
        // NaN fails v >= 0, so NaN, negatives and values above 1e6 seconds reject the whole list.
        if (!parse_number(w, v) || !(v >= 0) || v > 1e6) return std::nullopt;
        seconds.push_back(v);
    }
    std::size_t first_width = 0;
    if (seconds.size() == ip_columns + 1) {
        timing.delay_ms = seconds[0] * 1000;
        first_width = 1;
    } else if (seconds.size() != ip_columns) {
        return std::nullopt;
    }
    for (std::size_t i = first_width; i < seconds.size(); ++i) timing.widths_ms.push_back(seconds[i] * 1000);
    // on_time_ms is set only when both keys parse; otherwise it keeps WindowTiming's initial
    // value.
    double delay = 0, acquisition = 0;
    const auto d = block.values.find("Acq_DelaySec");
    const auto t = block.values.find("Acq_TimeSec");
    // The current is on while the receiver waits and then acquires.
    if (d != block.values.end() && t != block.values.end() && parse_number(d->second, delay) &&
        parse_number(t->second, acquisition))
        timing.on_time_ms = (delay + acquisition) * 1000;
    return timing;
}

std::string header_value(const std::string& line, std::string_view key) {
    // Only "key:" with the colon right after the key counts; anything else gives empty text, which
    // callers take as absent.
    if (!starts_with(line, key) || line.size() <= key.size() || line[key.size()] != ':') return {};
    return trim(line.substr(key.size() + 1));
}

struct Columns {
    std::map<std::string, std::size_t> index;
    std::vector<std::size_t> ip;  // "IP #k(mV/V)" in order of k

    std::optional<std::size_t> find(const std::string& name) const {
        const auto it = index.find(name);
        return it == index.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }
};

Columns read_columns(std::string_view header, std::size_t line_number) {
    Columns c;
    const auto names = split_fields(header, '\t');
    // Keyed by k so that c.ip lists IP columns by window number whatever their order in the
    // header; emplace keeps the first column for a repeated k or name.
    std::map<int, std::size_t> ip;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name(names[i]);
        c.index.emplace(name, i);
        if (starts_with(name, "IP #") && name.size() > 4 && name.find("(mV/V)") != std::string::npos) {
            const double k = leading_number(std::string_view(name).substr(4));
            if (k >= 1 && k <= 1000) ip.emplace(static_cast<int>(k), i);
        }
    }
    for (const auto& [k, i] : ip) c.ip.push_back(i);
    for (const char* needed : {"A(x)", "A(y)", "A(z)", "B(x)", "B(y)", "B(z)", "M(x)", "M(y)", "M(z)", "N(x)",
                               "N(y)", "N(z)"})
        if (!c.find(needed)) throw DamagedLine(line_number, std::string("the table has no ") + needed + " column");
    // Resistance must come either directly or as voltage and current together.
    if (!c.find("R(Ohm)") && !(c.find("U(V)") && c.find("I(mA)")))
        throw DamagedLine(line_number, "the table has neither R(Ohm) nor U(V) and I(mA)");
    return c;
}

std::string_view field(const std::vector<std::string_view>& row, const std::optional<std::size_t>& column) {
    // A short row reads as empty fields instead of failing.
    return column && *column < row.size() ? row[*column] : std::string_view();
}

// A value of the table: empty, or the receiver's "INF" / "NaN" where it
// could not compute one, is missing.
double table_value(std::string_view text, std::size_t line_number, const std::string& name) {
    // Both "inf" and " -Inf " trim and upcase to a marker and give kNullValue; other text, empty
    // included, goes to optional_number_field with kNullValue as its fallback.
    const std::string upper = to_upper(trim(text));
    if (upper == "INF" || upper == "+INF" || upper == "-INF" || upper == "NAN" || upper == "-NAN") return kNullValue;
    return optional_number_field(text, line_number, name, kNullValue);
}

ElectrodePosition electrode(const std::vector<std::string_view>& row, const Columns& c, const std::string& name,
                            std::size_t line_number) {
    const auto x = field(row, c.find(name + "(x)"));
    const auto y = field(row, c.find(name + "(y)"));
    const auto z = field(row, c.find(name + "(z)"));
    ElectrodePosition e;
    // A pole array's far electrode has no position in the table.
    if (x.empty() && y.empty() && z.empty()) {
        e.remote = true;
        return e;
    }
    // Once any coordinate is given, x is required; a missing y or z reads as 0.
    e.x = number_field(x, line_number, name + "(x)");
    e.y = optional_number_field(y, line_number, name + "(y)", 0);
    e.z = optional_number_field(z, line_number, name + "(z)", 0);
    return e;
}

// The events of the closing measurement log, one note each: the time and
// the description, with the lines that follow an event (the receiver's
// details) joined to it.
void read_log(const std::vector<std::string>& lines, std::size_t from, ElectrodeFile& file) {
    // event gathers the current entry; finish pushes it, converted from the receiver's text, and
    // clears it, so a blank line or a new timestamp ends an entry.
    std::string event;
    auto finish = [&] {
        if (!event.empty()) file.notes.push_back(receiver_text_to_utf8(event));
        event.clear();
    };
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (trim(line).empty()) {
            finish();
            continue;
        }
        if (starts_with(line, "Time\t")) continue;
        const auto fields = split_fields(line, '\t');
        // A first field that reads as a time starts an event, described by the last non-empty
        // field of the line.
        if (stated_day_number(fields[0]) != 0) {
            finish();
            std::string description;
            for (auto it = fields.rbegin(); it != fields.rend(); ++it)
                if (!it->empty()) {
                    description = std::string(*it);
                    break;
                }
            event = std::string(fields[0]) + " " + description;
        } else if (!event.empty()) {
            std::string detail;
            for (const auto f : fields) {
                if (f.empty()) continue;
                if (!detail.empty()) detail += ' ';
                detail += f;
            }
            // Example: an event "T Started" followed by the line "Rx\t\tSN 12" becomes "T Started;
            // Rx SN 12".
            event += "; " + detail;
        } else {
            // Lines before any event, or after a blank line closed one, become notes of their own.
            file.notes.push_back(receiver_text_to_utf8(trim(line)));
        }
    }
    finish();
}

}  // namespace

// Needs both a task or project name line and an instrument mark (serial prefix, IP flag or
// settings start) among the lines given.
bool looks_like_abem_ls(const std::vector<std::string>& first_lines) {
    bool task = false, serial = false;
    for (const auto& line : first_lines) {
        if (starts_with(line, "Task name:") || starts_with(line, "Project name:")) task = true;
        if (starts_with(line, "InstrumentSerial: LS") || starts_with(line, "Has IP Measures:") ||
            starts_with(line, std::string(kSettingsStart)))
            serial = true;
    }
    return task && serial;
}

void parse_abem_ls(const std::vector<std::string>& lines, ElectrodeFile& file) {
    file.instrument = kAbemLsReceiver;
    file.units = LengthUnit::metres;
    std::vector<SettingsBlock> blocks;
    std::size_t i = 0;
    std::optional<Columns> columns;
    // The loop breaks at the column line after moving i past it, so the row loop starts at the
    // first data row.
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (starts_with(line, "Time\t") && line.find("A(x)") != std::string::npos) {
            columns = read_columns(line, i + 1);
            ++i;
            break;
        }
        if (starts_with(line, kSettingsStart)) {
            SettingsBlock block;
            block.from = stated_day_number(trim(line.substr(kSettingsStart.size())));
            blocks.push_back(block);
            continue;
        }
        // Settings lines "\t- key: value" attach to the latest block; those before any block, or
        // without a colon, are dropped.
        if (!blocks.empty() && starts_with(line, "\t- ")) {
            const std::string setting = line.substr(3);
            const std::size_t colon = setting.find(':');
            if (colon != std::string::npos)
                blocks.back().values[trim(setting.substr(0, colon))] = trim(setting.substr(colon + 1));
            continue;
        }
        if (const std::string serial = header_value(line, "InstrumentSerial"); !serial.empty()) file.serial = serial;
        // Each task name line replaces sequences with a single entry, so the last one wins.
        if (const std::string task = header_value(line, "Task name"); !task.empty()) file.sequences = {task};
    }
    if (!columns) throw DamagedLine(lines.size(), "the file has no table of measurements (no \"Time\", \"A(x)\" header)");

    // The timing of each block for the table's IP columns; the first block
    // also stands for the file.
    std::vector<std::optional<WindowTiming>> timings;
    for (const auto& b : blocks) timings.push_back(block_timing(b, columns->ip.size()));
    // IP columns require a readable timing in the first block; later blocks without one are
    // skipped when a row's timing is chosen.
    if (!columns->ip.empty() && (timings.empty() || !timings.front()))
        throw DamagedLine(i, "the settings state no IP_WindowSecList for the table's " +
                                 std::to_string(columns->ip.size()) + " IP windows");
    if (!timings.empty() && timings.front()) file.timing = *timings.front();

    const auto time_col = columns->find("Time");
    const auto u_col = columns->find("U(V)");
    const auto i_col = columns->find("I(mA)");
    const auto r_col = columns->find("R(Ohm)");
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t n = i + 1;
        // A dashed rule or the log heading ends the table.
        if (starts_with(line, "-----") || starts_with(line, kLogStart)) break;
        if (trim(line).empty()) continue;
        const auto row = split_fields(line, '\t');
        ElectrodeMeasurement m;
        m.when = stated_day_number(field(row, time_col));
        const auto dpid = field(row, columns->find("DPID"));
        m.quadripole = record_number(dpid);
        const std::string note(field(row, columns->find("Note")));
        // A row without a reading (the receiver's note says why) is no measurement.
        if (field(row, u_col).empty() && field(row, r_col).empty()) {
            file.refused.push_back({static_cast<long long>(n), note.empty() ? "no reading" : receiver_text_to_utf8(note)});
            continue;
        }
        m.a = electrode(row, *columns, "A", n);
        m.b = electrode(row, *columns, "B", n);
        m.m = electrode(row, *columns, "M", n);
        m.n = electrode(row, *columns, "N", n);
        // A row whose M has no position stops the whole file, not just the row.
        if (m.m.remote) throw DamagedLine(n, "M has no position");
        // Potential electrodes at one place measure nothing.
        if (m.m.x == m.n.x && m.m.y == m.n.y && m.m.z == m.n.z && !m.n.remote) {
            file.refused.push_back({static_cast<long long>(n), "M and N at the same position"});
            continue;
        }
        const double u = table_value(field(row, u_col), n, "U(V)");
        // Volts become millivolts; the null marker is kept unscaled.
        m.voltage_mv = u == kNullValue ? kNullValue : u * 1000;
        m.current_ma = table_value(field(row, i_col), n, "I(mA)");
        m.resistance = table_value(field(row, r_col), n, "R(Ohm)");
        m.file_rhoa = table_value(field(row, columns->find("Rho-a(Ohm-m)")), n, "Rho-a(Ohm-m)");
        m.stack_deviation = table_value(field(row, columns->find("Var(%)")), n, "Var(%)");
        const double sp = table_value(field(row, columns->find("SP(V)")), n, "SP(V)");
        m.sp_mv = sp == kNullValue ? kNullValue : sp * 1000;
        const double cycles = optional_number_field(field(row, columns->find("Cycles")), n, "Cycles", 0);
        // Counts outside 1 to 999999 give 0 stacks; fractions are truncated.
        m.stacks = cycles > 0 && cycles < 1e6 ? static_cast<int>(cycles) : 0;

        // The settings block in force when the row was measured.
        const WindowTiming* timing = timings.empty() || !timings.front() ? nullptr : &*timings.front();
        for (std::size_t b = 0; b < blocks.size(); ++b)
            if (timings[b] && blocks[b].from <= m.when) timing = &*timings[b];
        // Windows are laid end to end from the delay: delay 10 with widths 20 and 40 gives starts
        // 10 and 30; with no timing every window starts at 0 with width 0.
        double start = timing && timing->delay_ms != kNullValue ? timing->delay_ms : 0;
        for (std::size_t k = 0; k < columns->ip.size(); ++k) {
            MeasuredWindow w;
            w.start_ms = start;
            // widths_ms has one entry per IP column, as block_timing accepts no other count.
            w.width_ms = timing ? timing->widths_ms[k] : 0;
            start += w.width_ms;
            w.value = table_value(field(row, columns->ip[k]), n, "IP #" + std::to_string(k + 1) + "(mV/V)");
            m.windows.push_back(w);
        }
        file.measurements.push_back(std::move(m));
    }
    // Lines between the table's end and the log heading are skipped; without the heading there are
    // no log notes.
    for (; i < lines.size(); ++i)
        if (starts_with(lines[i], kLogStart)) {
            read_log(lines, i + 1, file);
            break;
        }
    settle_positions(file);
}

std::string read_abem_ls_file(const std::string& path, ElectrodeFile& file) {
    return read_measurement_file(path, parse_abem_ls, file);
}

}  // namespace korvel
