#include "import/sting_format.h"

#include "import/measurement_text.h"
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

namespace korvel {

namespace {

constexpr std::size_t kFixedFields = 21;  // up to N(z)
constexpr int kSlots = 6;

std::string after(const std::string& line, std::string_view key) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const auto words = split_words(std::string_view(line).substr(at + key.size()));
    return words.empty() ? std::string() : std::string(words[0]);
}

using Point = std::tuple<double, double, double>;

// AGI's column list gives the time constant without a unit. A SuperSting
// cycles its current in seconds, so a small value is taken in seconds; a
// value no on-time in seconds could have is taken in ms.
constexpr double kLongestOnTimeSeconds = 60;

double on_time_of(double constant) {
    if (!(constant > 0) || constant >= 1e6) return 0;
    return constant <= kLongestOnTimeSeconds ? constant * 1000 : constant;
}

// What the import assumed of the IP slots, where AGI's own description of
// the record ("IP reading in sec", a time constant with no unit, no delay)
// does not settle it.
std::string slot_assumptions(double constant, double on_time_ms, bool in_seconds) {
    std::string text =
        "The SuperSting file's IP slots are read on these assumptions, which AGI's description of the file "
        "does not settle:\n";
    if (in_seconds)
        text += "  - each slot reading is the decay integrated over its slot in seconds, as AGI's column list labels "
                "it (as asked: --sting-ip-seconds); its window holds the slot's mean in mV/V (reading x 1000 / slot "
                "length in ms x 1000).\n";
    else
        text += "  - each slot reading is the decay integrated over its slot in ms (the integral chargeability's "
                "usual unit); its window holds the slot's mean in mV/V (reading / slot length x 1000). Were the "
                "readings in seconds, as AGI's column list labels them, every chargeability would be 1000 times "
                "larger: import the file with korvel-batch and --sting-ip-seconds (korvel-batch --new=SURVEY.mdb "
                "--sting-ip-seconds FILE.stg) to read them so.\n";
    text += "  - the first slot starts when the current is cut (the file states no delay).\n";
    if (on_time_ms > 0)
        text += "  - the time constant " + format_general(constant) + " is the current-on time: " +
                format_general(on_time_ms) + " ms.";
    else
        text += "  - the time constant " + format_general(constant) + " gives no current-on time.";
    return text;
}

}  // namespace

bool looks_like_sting(const std::vector<std::string>& first_lines) {
    if (first_lines.empty()) return false;
    const std::string first = to_upper(first_lines[0]);
    return first.find("SUPERSTING") != std::string::npos || first.find("ADVANCED GEOSCIENCES") != std::string::npos ||
           first.find("MINISTING") != std::string::npos;
}

void parse_sting(const std::vector<std::string>& lines, ElectrodeFile& file) { parse_sting_slots_in(lines, file, false); }

void parse_sting_slots_in(const std::vector<std::string>& lines, ElectrodeFile& file, bool readings_in_seconds) {
    // A slot's mean in mV/V is its integral in ms / its length in ms x 1000.
    const double reading_ms = readings_in_seconds ? 1000.0 : 1.0;
    file.instrument = kStingReceiver;
    if (lines.size() < 3 || !looks_like_sting(lines))
        throw DamagedLine(1, "a SuperSting file begins with the instrument's name");
    file.serial = after(lines[0], "S/N:");
    const std::string unit = to_upper(lines[2]);
    if (unit.find("UNIT") == std::string::npos) throw DamagedLine(3, "the unit line is missing");
    if (unit.find("FEET") != std::string::npos || unit.find("FOOT") != std::string::npos)
        file.units = LengthUnit::feet;
    else if (unit.find("MET") != std::string::npos)
        file.units = LengthUnit::metres;
    else
        throw DamagedLine(3, "the unit is neither meter nor feet: \"" + trim(lines[2]) + "\"");

    bool any_ip = false;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::size_t n = i + 1;
        if (trim(lines[i]).empty()) continue;
        const auto f = split_fields(lines[i], ',');
        if (f.size() < kFixedFields) throw DamagedLine(n, "a record needs " + std::to_string(kFixedFields) + " fields");
        ElectrodeMeasurement m;
        number_field(f[0], n, "the record number");
        m.quadripole = record_number(f[0]);
        m.when = stated_day_number(f[2], f[3]);
        m.resistance = number_field(f[4], n, "V/I");
        m.stack_deviation = number_field(f[5], n, "the error") / 10;
        m.current_ma = number_field(f[6], n, "the current");
        m.file_rhoa = number_field(f[7], n, "the apparent resistivity");
        ElectrodePosition* where[4] = {&m.a, &m.b, &m.m, &m.n};
        static const char* const kNames[4] = {"A", "B", "M", "N"};
        for (int k = 0; k < 4; ++k) {
            const std::string name = kNames[k];
            where[k]->x = number_field(f[9 + 3 * k], n, name + " x");
            where[k]->y = number_field(f[10 + 3 * k], n, name + " y");
            where[k]->z = number_field(f[11 + 3 * k], n, name + " z");
        }
        if (m.current_ma != 0 && m.resistance != kNullValue) m.voltage_mv = m.resistance * m.current_ma;
        for (std::size_t k = kFixedFields; k < f.size(); ++k) {
            if (!starts_with(f[k], "IP:")) continue;
            // "IP:" may stand alone or carry the slot length after it.
            std::vector<std::string_view> values;
            const std::string_view inline_value = trim_view(f[k].substr(3));
            if (!inline_value.empty()) values.push_back(inline_value);
            for (std::size_t j = k + 1; j < f.size() && values.size() < 2 + kSlots + 1; ++j) values.push_back(f[j]);
            if (values.size() < 2 + kSlots + 1) throw DamagedLine(n, "the IP values are incomplete");
            const double slot = number_field(values[0], n, "the IP slot length");
            if (!(slot > 0) || slot > 1e6) throw DamagedLine(n, "the IP slot length is not a positive time");
            for (int s = 0; s < kSlots; ++s) {
                MeasuredWindow w;
                w.start_ms = s * slot;
                w.width_ms = slot;
                w.value = number_field(values[2 + s], n, "IP slot " + std::to_string(s + 1)) * reading_ms / slot * 1000;
                m.windows.push_back(w);
            }
            m.total_chargeability =
                number_field(values[2 + kSlots], n, "the total IP") * reading_ms / (kSlots * slot) * 1000;
            const double constant = number_field(values[1], n, "the IP time constant");
            if (!any_ip) {
                file.timing.delay_ms = 0;
                file.timing.widths_ms.assign(kSlots, slot);
                const double on_time = on_time_of(constant);
                if (on_time > 0) file.timing.on_time_ms = on_time;
                file.assumptions.push_back(slot_assumptions(constant, on_time, readings_in_seconds));
            }
            any_ip = true;
            break;
        }
        file.measurements.push_back(std::move(m));
    }
    settle_positions(file);
}

bool apply_sting_contact_resistances(const std::vector<std::string>& crs_lines, ElectrodeFile& file) {
    std::map<Point, double> ohms;
    for (const auto& line : crs_lines) {
        const auto f = split_fields(line, ',');
        if (f.size() < 4) continue;
        double v[4];
        bool numbers = true;
        for (int k = 0; k < 4; ++k) numbers = numbers && parse_number(f[f.size() - 4 + k], v[k]);
        if (numbers) ohms[{v[0], v[1], v[2]}] = v[3];
    }
    if (ohms.empty()) return false;
    for (auto& m : file.measurements) {
        double largest = kNullValue;
        for (const ElectrodePosition* e : {&m.a, &m.b, &m.m, &m.n}) {
            if (e->remote) continue;
            const auto it = ohms.find({e->x, e->y, e->z});
            if (it != ohms.end()) largest = std::max(largest, it->second);
        }
        m.contact_resistance = largest;
    }
    return true;
}

std::string read_sting_file(const std::string& path, ElectrodeFile& file) {
    return read_sting_file_slots_in(path, file, false);
}

std::string read_sting_file_slots_in(const std::string& path, ElectrodeFile& file, bool readings_in_seconds) {
    const std::string error = read_measurement_file(
        path, [readings_in_seconds](const std::vector<std::string>& lines, ElectrodeFile& f) {
            parse_sting_slots_in(lines, f, readings_in_seconds);
        },
        file);
    if (!error.empty()) return error;
    std::filesystem::path crs(path);
    crs.replace_extension(".crs");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(crs, ec)) {
        crs.replace_extension(".CRS");
        if (!std::filesystem::is_regular_file(crs, ec)) return {};
    }
    std::vector<std::string> lines;
    // Nothing public describes the .crs file: one this reader cannot place
    // is said so, rather than passed over in silence.
    if (!read_all_lines(crs.string(), lines) || !apply_sting_contact_resistances(lines, file))
        file.assumptions.push_back("The contact resistance file " + crs.filename().string() +
                                   " beside it was not read: no line of it gives \"x, y, z, ohm\".");
    return {};
}

}  // namespace korvel
