#include "import/das1_format.h"

#include "import/measurement_text.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <cmath>
#include <map>
#include <optional>

namespace korvel {

namespace {

// The key of a "#" line and what follows it up to a "!" comment.
std::pair<std::string, std::string> key_line(const std::string& line) {
    const std::string body = line.substr(0, line.find('!'));
    const auto words = split_words(body);
    if (words.empty()) return {};
    std::string key(words[0]);
    std::string value;
    const std::size_t eq = key.find('=');
    if (eq != std::string::npos) {  // "#data_res_col= 10"
        value = trim(key.substr(eq + 1));
        key = key.substr(0, eq);
    }
    if (value.empty() && words.size() > 1) value = std::string(words[1]);
    return {key, value};
}

using Address = std::pair<int, int>;  // cable, electrode

std::optional<Address> address(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    double c = 0, e = 0;
    if (!parse_number(text.substr(0, comma), c) || !parse_number(text.substr(comma + 1), e)) return std::nullopt;
    const auto cw = whole_number(c, 0, 1000000), ew = whole_number(e, 0, 1000000);
    if (!cw || !ew || static_cast<double>(*cw) != c || static_cast<double>(*ew) != e) return std::nullopt;
    return Address{static_cast<int>(*cw), static_cast<int>(*ew)};
}

struct Layout {
    // Word indices of a data row (0 = ID, 1..4 = A B M N).
    std::size_t resistance = 5, resistance_std = 6, voltage = 7, voltage_std = 8, first_window = 9;
    std::size_t windows = 0;
    std::optional<std::size_t> current, contact;
};

// A "#data_..._col" key counts the cable and electrode of an address as two
// columns from 1; a row's words hold each address as one.
std::optional<std::size_t> word_of_column(const std::map<std::string, std::string>& keys, const std::string& key) {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    double col = 0;
    if (!parse_number(it->second, col)) return std::nullopt;
    const auto c = whole_number(col, 10, 100000);
    if (!c) return std::nullopt;
    return static_cast<std::size_t>(*c - 5);
}

}  // namespace

bool looks_like_das1(const std::vector<std::string>& first_lines) {
    for (const auto& line : first_lines)
        if (starts_with(line, "#IVersion") || line.find("DAS-1") != std::string::npos ||
            starts_with(line, "#elec_start") || starts_with(line, "#data_start"))
            return true;
    return false;
}

void parse_das1(const std::vector<std::string>& lines, ElectrodeFile& file) {
    file.instrument = kDas1Receiver;
    file.units = LengthUnit::metres;
    std::map<std::string, std::string> keys;
    std::map<int, double> widths;  // #TWnn
    std::map<Address, ElectrodePosition> electrodes;
    bool charge = false;
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!starts_with(line, "#")) continue;
        const auto [key, value] = key_line(line);
        const std::size_t n = i + 1;
        if (key == "#data_start") break;
        if (key == "#TChrg") charge = true;
        if (key.size() > 3 && starts_with(key, "#TW") && is_numeric(key.substr(3))) {
            const long long k = to_long(key.substr(3));
            if (k < 1 || k > 1000) throw DamagedLine(n, "window " + key.substr(1) + " is out of range");
            widths[static_cast<int>(k)] = number_field(value, n, key.substr(1));
            continue;
        }
        if (key == "#elec_start") {
            for (++i; i < lines.size() && !starts_with(lines[i], "#elec_end"); ++i) {
                const auto words = split_words(lines[i]);
                if (words.empty() || starts_with(words[0], "!")) continue;
                const auto a = address(words[0]);
                if (!a || words.size() < 4)
                    throw DamagedLine(i + 1, "an electrode is not \"cable,electrode x y z\"");
                ElectrodePosition e;
                e.cable = a->first;
                e.electrode = a->second;
                e.x = number_field(words[1], i + 1, "electrode x");
                e.y = number_field(words[2], i + 1, "electrode y");
                e.z = number_field(words[3], i + 1, "electrode z");
                electrodes[*a] = e;
            }
            if (i == lines.size()) throw DamagedLine(i, "the electrode table has no #elec_end");
            continue;
        }
        keys[key.substr(1)] = value;
    }
    if (i == lines.size()) throw DamagedLine(lines.size(), "the file has no #data_start");

    // Windows of no width close the list.
    WindowTiming& timing = file.timing;
    for (const auto& [k, w] : widths) {
        if (static_cast<std::size_t>(k) != timing.widths_ms.size() + 1) break;
        if (!(w > 0)) break;
        timing.widths_ms.push_back(w);
    }
    double value = 0;
    if (keys.count("TIPDly") && parse_number(keys["TIPDly"], value)) timing.delay_ms = value;
    if (keys.count("TFrequ") && parse_number(keys["TFrequ"], value) && value > 0)
        timing.on_time_ms = 1000.0 / (4 * value);  // on, off, reversed on, off
    int stacks = 0;
    if (keys.count("TStcks") && parse_number(keys["TStcks"], value) && value >= 0 && value < 1e6)
        stacks = static_cast<int>(value);
    file.windows_are_chargeabilities = charge;

    Layout layout;
    layout.windows = timing.widths_ms.size();
    if (keys.count("data_ip_wind_num") && parse_number(keys["data_ip_wind_num"], value)) {
        const auto w = whole_number(value, 0, 1000);
        if (w && static_cast<std::size_t>(*w) >= layout.windows) layout.windows = static_cast<std::size_t>(*w);
    }
    if (const auto c = word_of_column(keys, "data_res_col")) layout.resistance = *c;
    if (const auto c = word_of_column(keys, "data_std_res_col")) layout.resistance_std = *c;
    if (const auto c = word_of_column(keys, "data_amp_col")) layout.voltage = *c, layout.voltage_std = *c + 1;
    if (const auto c = word_of_column(keys, "data_ip_wind_col")) layout.first_window = *c;
    layout.current = word_of_column(keys, "data_i_curr_col");
    layout.contact = word_of_column(keys, "data_contact_r_col");
    if (!layout.current) layout.current = layout.first_window + 2 * layout.windows;
    if (!layout.contact) layout.contact = *layout.current + 1;

    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t n = i + 1;
        if (starts_with(line, "#data_end")) break;
        const auto words = split_words(line);
        if (words.empty() || starts_with(words[0], "!")) continue;
        if (words.size() < 5) throw DamagedLine(n, "a data row needs an ID and four electrodes");
        ElectrodeMeasurement m;
        number_field(words[0], n, "the ID");
        m.quadripole = record_number(words[0]);
        ElectrodePosition* where[4] = {&m.a, &m.b, &m.m, &m.n};
        for (int k = 0; k < 4; ++k) {
            const auto a = address(words[1 + k]);
            if (!a) throw DamagedLine(n, std::string("electrode ") + "ABMN"[k] + " is not \"cable,electrode\"");
            const auto e = electrodes.find(*a);
            if (e == electrodes.end())
                throw DamagedLine(n, std::string("electrode ") + "ABMN"[k] + " (" + std::string(words[1 + k]) +
                                         ") is not in the electrode table");
            *where[k] = e->second;
        }
        // The receiver writes why it measured nothing in place of the values.
        const std::size_t text = line.find_first_of("*<");
        if (text != std::string::npos || line.find("out of range") != std::string::npos) {
            std::string reason = trim(line.substr(text == std::string::npos ? 0 : text));
            std::string plain;
            for (const char c : reason)
                if (c != '*' && c != '<' && c != '>') plain += c;
            plain = trim(plain);
            std::string collapsed;
            for (const char c : plain)
                if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
            file.refused.push_back({m.quadripole, collapsed.empty() ? "no reading" : collapsed});
            continue;
        }
        auto word = [&](std::size_t k, const std::string& name) {
            if (k >= words.size()) throw DamagedLine(n, name + " is missing");
            return number_field(words[k], n, name);
        };
        m.resistance = word(layout.resistance, "V/I");
        const double r_std = word(layout.resistance_std, "the deviation of V/I");
        m.stack_deviation = m.resistance != 0 ? 100 * std::fabs(r_std / m.resistance) : kNullValue;
        m.voltage_mv = word(layout.voltage, "the voltage") * 1000;
        double start = timing.delay_ms == kNullValue ? 0 : timing.delay_ms;
        for (std::size_t k = 0; k < timing.widths_ms.size(); ++k) {
            const std::string name = "IP window " + std::to_string(k + 1);
            MeasuredWindow w;
            w.start_ms = start;
            w.width_ms = timing.widths_ms[k];
            start += w.width_ms;
            w.value = word(layout.first_window + 2 * k, name);
            const double sd = word(layout.first_window + 2 * k + 1, "the deviation of " + name);
            w.deviation = w.value != 0 ? 100 * std::fabs(sd / w.value) : kNullValue;
            m.windows.push_back(w);
        }
        m.current_ma = word(*layout.current, "the current");
        m.contact_resistance = word(*layout.contact, "the contact resistance");
        if (*layout.contact + 1 < words.size()) m.when = stated_day_number(words[*layout.contact + 1]);
        m.stacks = stacks;
        file.measurements.push_back(std::move(m));
    }
    if (i == lines.size()) throw DamagedLine(lines.size(), "the data have no #data_end");
    settle_positions(file);
}

std::string read_das1_file(const std::string& path, ElectrodeFile& file) {
    return read_measurement_file(path, parse_das1, file);
}

}  // namespace korvel
