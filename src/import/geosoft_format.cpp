/*
 * Reads Geosoft IP text files into database-ready values: it detects the file, parses the "LINE:"
 * header line, turns the column line into column definitions, and decodes each data row into a
 * GeosoftReading. Each definition's target is a position in one of two fixed name lists, one per
 * data type, and every other step indexes by that position: default guessing, the definitions
 * file, window detection and row decoding. read_geosoft_definitions must run first, because the
 * definitions it builds, possibly changed by apply_geosoft_definitions_text, drive
 * decode_geosoft_row. The header checks fill a shared GeosoftSurvey the first time and compare
 * against it afterwards.
 */
#include "import/geosoft_format.h"

#include "import/line_read_ahead.h"
#include "shell/file_paths.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace korvel {

namespace {

const std::vector<std::string>& time_domain_names() {
    // Built once on first call. There are 18 fixed names at positions 0 to 17, then M0 to M20 at
    // positions 18 to 38, so M0 is kGeosoftFirstWindow and M20 is kGeosoftLastPosition.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"Ignore", "TotalChargeability", "ApparentResistivity", "SelfPotential",
                                      "ContactResistance", "TransmitterCurrent", "NumberCycles", "ReadingVoltage",
                                      "BlockNumber", "ReadingChannel", "C1", "C2", "P1", "P2", "PrimaryVoltage",
                                      "StandardDeviation", "Mx", "Mu"};
        for (int k = 0; k <= 20; ++k) n.push_back("M" + std::to_string(k));
        return n;
    }();
    return names;
}

const std::vector<std::string>& complex_names() {
    // 28 entries: MAG_1 to MAG_9 (odd only) fill positions 18 to 22 and PHI_1 to PHI_9 fill 23 to
    // 27, matching kGeosoftFirstWindow and kGeosoftFirstPhase.
    static const std::vector<std::string> names = {
        "Ignore", "DecoupledPhase", "ApparentResistivity", "SelfPotential", "ContactResistance",
        "TransmitterCurrent", "NumberCycles", "ReadingVoltage", "BlockNumber", "ReadingChannel", "C1", "C2", "P1",
        "P2", "StandardDeviation", "StandardErrorMean", "EMCoupling", "ResolutionBits", "MAG_1", "MAG_3", "MAG_5",
        "MAG_7", "MAG_9", "PHI_1", "PHI_3", "PHI_5", "PHI_7", "PHI_9"};
    return names;
}

bool one_of(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

// k when the text is prefix followed by one or two digits (0 … max).
std::optional<int> numbered(const std::string& s, const std::string& prefix, int max) {
    // The prefix alone ("M") and three or more digits ("M123") are both rejected; leading zeros
    // are accepted, so "M05" gives 5.
    if (s.size() <= prefix.size() || s.size() > prefix.size() + 2 || s.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    int k = 0;
    for (size_t i = prefix.size(); i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        k = k * 10 + (s[i] - '0');
    }
    if (k > max) return std::nullopt;
    return k;
}

// The first token after a key ("LINE:", "ARRAY:") in an upper-cased line.
std::string token_after(const std::string& upper, std::string_view key) {
    // Only the first occurrence of the key counts, and an absent key gives an empty token, which
    // later number parsing rejects.
    const size_t p = upper.find(key);
    if (p == std::string::npos) return {};
    std::string rest = upper.substr(p + key.size());
    return next_token(rest);
}

// The message of a non-numeric field, by target.
std::string field_message(int target, bool time_domain, const std::string& value) {
    static const char* const common[] = {
        "", "", "Apparent Resistivity value is invalid ", "Self Potential value is invalid ",
        "Contact resistance value is invalid ", "Transmitter Current is invalid ", "Number of Cycles is invalid ",
        "Instrument voltage is invalid ", "Block number is invalid ", "Reading channel is invalid ",
        "Transmitter C1 location is invalid ", "Transmitter C2 location is invalid ",
        "Receiver P1 location is invalid ", "Receiver P2 location is invalid "};
    if (target == 1)
        return (time_domain ? "Total Chargeability value is invalid : " : "Decoupled Phase value is invalid : ") +
               value;
    // Positions 2 to 13 share wording across data types; entries 0 and 1 of common are unused
    // placeholders.
    if (target >= 2 && target <= 13) return common[target] + value;
    if (time_domain) {
        switch (target) {
            case 14: return "Primary Voltage is invalid " + value;
            case 15: return "Standard deviation is invalid " + value;
            case 16: return "Mx is invalid " + value;
            case 17: return "Mu is invalid " + value;
            // Any time-domain position from 18 up is a window, numbered from 0: position 20
            // reports "Time window 2".
            default: return "Time window " + format_signed_int(target - kGeosoftFirstWindow) + " is invalid " + value;
        }
    }
    switch (target) {
        case 14: return "Standard deviation is invalid " + value;
        case 15: return "Standard error mean is invalid " + value;
        case 16: return "EM Coupling is invalid " + value;
        case 17: return "Resolution Bits is invalid " + value;
        default:
            // Harmonics are numbered from 1 within their group: position 18 (MAG_1) is "Real
            // Harmonic 1" and position 24 (PHI_3) is "Imaginary Harmonic 2".
            if (target < kGeosoftFirstPhase)
                return value + "Real Harmonic " + format_signed_int(target - kGeosoftFirstWindow + 1) + " is invalid ";
            return value + "Imaginary Harmonic " + format_signed_int(target - kGeosoftFirstPhase + 1) + " is invalid ";
    }
}

bool is_missing_text(std::string_view field) {
    const std::string u = to_upper(trim_view(field));
    // The test trims and upper-cases first, so " tn " also counts as missing.
    return u == "TN" || u == "*";
}

// Positions whose stored value is a whole number.
bool whole_number_target(int target, bool time_domain) {
    // The positions are NumberCycles (6), BlockNumber (8), ReadingChannel (9) and, for complex
    // resistivity only, ResolutionBits (17).
    return target == 6 || target == 8 || target == 9 || (!time_domain && target == 17);
}

}  // namespace

bool detect_geosoft_file(const std::string& path, std::string& error) {
    error.clear();
    TextFileReader file;
    if (!file.open(path)) {
        error = "Error scanning file for GEOSOFT data";
        return false;
    }
    // The probe picks the line reader: a result of 1 selects LF-only line splitting, and any other
    // result uses the general text reader.
    const int lf = file.probe_line_ends();
    auto line = [&file, lf] { return lf == 1 ? file.read_lf_line() : file.read_text_line(); };
    // The first line is skipped unread because the test applies to the second line only.
    line();
    return is_geosoft_header_line(line());
}

const std::vector<std::string>& geosoft_database_names(bool time_domain) {
    return time_domain ? time_domain_names() : complex_names();
}

std::optional<int> geosoft_database_position(const std::string& name, bool time_domain) {
    const auto& names = geosoft_database_names(time_domain);
    // The name is trimmed but keeps its case, so "mx" does not match "Mx".
    const auto it = std::find(names.begin(), names.end(), trim(name));
    if (it == names.end()) return std::nullopt;
    return static_cast<int>(it - names.begin());
}

int geosoft_default_target(const std::string& raw_name, int column, bool time_domain) {
    const std::string n = to_upper(trim(raw_name));
    const int count = static_cast<int>(geosoft_database_names(time_domain).size());
    // A computed position beyond the list falls back to Ignore. For example, "IP19" gives 37,
    // which is kept for time domain (39 names) but ignored for complex resistivity (28 names).
    auto fit = [count](int position) { return position < count ? position : kGeosoftIgnore; };
    if (one_of(n, {"F1", "C1", "F1X", "T1X", "TX1", "F1Y", "T1Y"})) return kGeosoftC1;
    if (one_of(n, {"F2", "C2", "F2X", "F2Y", "T2X", "TX2", "T2Y"})) return kGeosoftC2;
    // "M1" and "M2" mean receiver electrodes only within the first four columns. Further right
    // they fall through to the numbered-M rule below and become windows 1 and 2.
    if ((n == "M1" && column <= 4) || one_of(n, {"P1", "M1X", "M1Y", "R1X", "RX1", "R1Y"})) return kGeosoftP1;
    if ((n == "M2" && column <= 4) || one_of(n, {"P2", "M2X", "M2Y", "R2X", "RX2", "R2Y"})) return kGeosoftP2;
    if (n == "VP") return 14;
    if (one_of(n, {"I", "TXI"})) return 5;
    if (n == "SP") return 3;
    if (one_of(n, {"RHO", "RES"})) return 2;
    if (n == "CRX") return 4;
    if (n == "CYC") return 6;
    if (n == "SEM") return 15;
    if (one_of(n, {"MX", "XIP"})) return 16;
    if (one_of(n, {"MU", "UIP"})) return 17;
    if (n == "MAG") return 18;
    // These fixed labels are tested before the data-type-specific ones, so they map the same way
    // for both data types.
    if (one_of(n, {"3PT", "0IP"})) return 1;
    if (one_of(n, {"PHZ", "1IP"})) return 23;
    if (n == "2IP") return 24;
    if (n == "3IP") return 25;
    if (n == "4IP") return 26;
    if (n == "5IP") return 27;
    // The labels the program's own Geosoft output writes.
    if (time_domain) {
        if (n == "CHG") return 1;
        if (n == "STD") return 15;
    } else {
        if (n == "DCIP") return 1;
        // "STD" maps to the StandardDeviation position of each list: 15 for time domain and 14 for
        // complex resistivity.
        if (n == "STD") return 14;
        if (n == "EMC") return 16;
        // Only odd harmonics exist in the list, so "MAG3" maps to 18 + 3/2 = 19 (MAG_3) and "MAG4"
        // falls through.
        if (const auto k = numbered(n, "MAG", 9); k && *k % 2 == 1) return fit(kGeosoftFirstWindow + *k / 2);
        if (const auto k = numbered(n, "PHI", 9); k && *k % 2 == 1) return fit(kGeosoftFirstPhase + *k / 2);
    }
    if (const auto k = numbered(n, "IP", 19)) return fit(kGeosoftFirstWindow + *k);
    // The column condition mirrors the electrode rule above, so "M1" or "M2" in columns 1 to 4
    // never becomes a window.
    if (const auto k = numbered(n, "M", 14); k && (column >= 5 || (*k != 1 && *k != 2)))
        return fit(kGeosoftFirstWindow + *k);
    return kGeosoftIgnore;
}

bool is_geosoft_header_line(std::string_view line) { return to_upper(line).find("LINE:") != std::string::npos; }

std::vector<std::string> geosoft_file_line_names(const std::vector<std::string>& files, Interaction* ui) {
    std::vector<std::string> names;
    // The turn object is called once per line read, giving the interaction its periodic turn
    // during long scans.
    ReadAheadTurns turn(ui);
    for (const std::string& path : files) {
        PrintableLineReader reader;
        // Files that cannot be opened are skipped without a message.
        if (!reader.open(path)) continue;
        std::string text;
        while (reader.next(text)) {
            turn();
            if (!is_geosoft_header_line(text)) continue;
            add_line_met(names, parse_geosoft_header_line(text).line_name);
            // Reading past the column line keeps it from being tested as a header.
            reader.next(text);  // the column line
        }
    }
    return names;
}

GeosoftHeaderLine parse_geosoft_header_line(std::string_view line) {
    GeosoftHeaderLine h;
    const std::string upper = to_upper(line);
    h.line_name = token_after(upper, "LINE:");
    h.array_code = token_after(upper, "ARRAY:");
    h.a_spacing_text = token_after(upper, "DIPOLE:");
    if (const size_t t = upper.find("T="); t != std::string::npos) {
        std::string rest = upper.substr(t + 2);
        // At most 21 values are kept, which is the delay plus widths for windows 0 to 20. A token
        // must start with a digit or ".digit", so a sign or any word ends the list: "T= 20 40 X
        // 60" gives {20, 40}.
        while (!rest.empty() && h.times.size() < 21) {
            const std::string token = next_token(rest);
            const bool starts_with_number =
                !token.empty() && (std::isdigit(static_cast<unsigned char>(token[0])) ||
                                   (token[0] == '.' && token.size() > 1 && std::isdigit(static_cast<unsigned char>(token[1]))));
            double v = 0;
            if (!starts_with_number || !parse_number(token, v)) break;
            h.times.push_back(v);
        }
    }
    auto fixed = [&upper](std::string_view key) {
        const std::string token = token_after(upper, key);
        double v = 0;
        // A missing or non-numeric "2X:"/"2Y:" token leaves the null value.
        return parse_number(token, v) ? v : kNullValue;
    };
    h.fixed_tx_x = fixed("2X:");
    h.fixed_tx_y = fixed("2Y:");
    return h;
}

std::string check_geosoft_header(const GeosoftHeaderLine& h, GeosoftSurvey& survey) {
    static const std::map<std::string, std::string> arrays = {
        {"DPDP", "Dipole-Dipole"}, {"PLDP", "Pole-Dipole"}, {"PLPL", "Pole-Pole"}, {"RIP", "RIP"}};
    const std::string current = trim(survey.array_type);
    const auto it = arrays.find(h.array_code);
    // Once the survey has an array type, every later header must map to that same name; an unknown
    // code is then reported as a change, not as unsupported.
    if (!current.empty()) {
        if (it == arrays.end() || it->second != current)
            return "Survey Configuration has changed from " + current + " to : " + h.array_code;
    } else {
        if (it == arrays.end()) return "Survey type is not supported : " + h.array_code;
        survey.array_type = it->second;
        survey.header_changed = true;
    }
    double a = 0;
    if (!parse_number(h.a_spacing_text, a)) return "A Spacing is invalid : " + h.a_spacing_text;
    if (a <= 0) return "A Spacing is not positive : " + h.a_spacing_text;
    // The comparison is at single precision, so spacings that differ only beyond float precision
    // count as equal.
    if (survey.a_spacing > 0 && static_cast<float>(survey.a_spacing) != static_cast<float>(a))
        return "Survey a Spacing has changed from " + format_general_single(static_cast<float>(survey.a_spacing)) +
               " to : " + h.a_spacing_text;
    // A survey spacing of 0 or less means none has been set yet. It is filled once, and
    // header_changed tells the caller the survey needs saving.
    if (survey.a_spacing <= 0) {
        survey.a_spacing = a;
        survey.header_changed = true;
    }
    return {};
}

std::string read_geosoft_definitions(const std::vector<std::string>& files, bool time_domain,
                                     GeosoftSurvey& survey, GeosoftLayout& layout,
                                     const GeosoftLineCheck& check_line) {
    try {
        // The layout is reset first, so a failure returns with an empty layout.
        layout = GeosoftLayout{};
        if (files.empty()) return "No Geosoft header line found";
        PrintableLineReader reader;
        if (!reader.open(files.front())) return "Error decoding GEOSOFT data definitions";
        std::string line;
        bool found = false;
        // The header search covers the first file only; lines before the first "LINE:" line are
        // skipped.
        while (reader.next(line)) {
            if (is_geosoft_header_line(line)) {
                found = true;
                break;
            }
        }
        if (!found) return "No Geosoft header line found";
        layout.header = parse_geosoft_header_line(line);
        if (std::string m = check_geosoft_header(layout.header, survey); !m.empty()) return m;
        if (check_line) {
            if (std::string m = check_line(layout.header.line_name); !m.empty()) return m;
        }

        std::string columns;
        // The column line is taken to be the line right after the header.
        reader.next(columns);
        const std::string upper = to_upper(columns);
        // The layout is a pseudosection only when the column line holds both "FILT" and "N=".
        layout.pseudosection = upper.find("FILT") != std::string::npos && upper.find("N=") != std::string::npos;
        std::string rest = columns;
        int column = 0;
        std::vector<std::string> as_read;
        while (!rest.empty()) {
            as_read.push_back(next_token(rest));
            const std::string token = to_upper(as_read.back());
            ++column;
            layout.column_names.push_back(token);
            if (layout.pseudosection) {
                if (const size_t eq = token.find("N="); eq != std::string::npos) {
                    double level = 0;
                    if (parse_number(token.substr(eq + 2), level))
                        layout.level_columns.emplace_back(column, static_cast<long>(round_half_even(level)));
                } else if (token.find("STN") != std::string::npos) {
                    layout.station_column = column;
                }
            }
        }
        if (layout.pseudosection) {
            int number = 0;
            for (const auto& f : files) {
                // Both modes cap the list at kGeosoftMaxDefinitions (42) definitions; further
                // files or columns get none.
                if (static_cast<int>(layout.definitions.size()) >= kGeosoftMaxDefinitions) break;
                GeosoftDefinition d;
                d.column = ++number;
                // In pseudosection mode each file is one quantity, so its extension serves as the
                // column name.
                d.name = to_upper(file_extension(f));
                d.target = geosoft_default_target(d.name, d.column, time_domain);
                layout.definitions.push_back(d);
            }
        } else {
            for (const auto& name : as_read) {
                if (static_cast<int>(layout.definitions.size()) >= kGeosoftMaxDefinitions) break;
                GeosoftDefinition d;
                d.column = static_cast<int>(layout.definitions.size()) + 1;
                d.name = name;  // as the file writes it
                d.target = geosoft_default_target(name, d.column, time_domain);
                layout.definitions.push_back(d);
            }
        }
        if (layout.pseudosection) {
            if (layout.definitions.empty())
                return "Not enough pseudosection data files to create database (eg file may not contain enough data "
                       "channels)";
            if (layout.station_column == 0) return "No station column was found in the pseudosection data file";
            if (layout.level_columns.empty()) return "No N-level data columns were found in the pseudosection data file";
        } else if (layout.definitions.size() < 6) {
            return "Not enough data columns to create database (eg file may not contain enough data channels)";
        }

        std::string sample;
        // The sample row is the line after the column line; it fills each definition's sample in
        // column order until its tokens run out.
        reader.next(sample);
        std::string_view s = sample;
        for (auto& d : layout.definitions) {
            if (s.empty()) break;
            if (layout.pseudosection) break;  // one file per definition: no sample column
            d.sample = std::string(next_token(s));
        }
        return {};
    } catch (const std::exception&) {
        return "Error decoding GEOSOFT data definitions";
    }
}

// ---------------------------------------------------------------------------

std::string geosoft_definitions_text(const std::vector<GeosoftDefinition>& definitions, bool time_domain) {
    const auto& names = geosoft_database_names(time_domain);
    std::string out = std::string(kGeosoftDefinitionsTitle) + "\n";
    for (const auto& d : definitions) {
        // A target outside the list, including a negative one (which becomes huge after the cast),
        // is written as names[0], "Ignore".
        const size_t target = static_cast<size_t>(d.target) < names.size() ? static_cast<size_t>(d.target) : 0;
        out += d.name + "," + format_general_single(d.scale) + "," + names[target] + "\n";
    }
    return out;
}

bool write_geosoft_definitions(const std::string& path, const std::vector<GeosoftDefinition>& definitions,
                               bool time_domain, std::string& error) {
    // Binary mode writes each "\n" unchanged on every platform.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "The definitions file could not be written : " + path;
        return false;
    }
    const std::string text = geosoft_definitions_text(definitions, time_domain);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is always closed. A short write and a failed close both give the same message.
    if (std::fclose(f) != 0 || !ok) {
        error = "The definitions file could not be written : " + path;
        return false;
    }
    return true;
}

std::string apply_geosoft_definitions_text(const std::vector<std::string>& lines, bool time_domain,
                                           std::vector<GeosoftDefinition>& definitions) {
    if (lines.empty() || trim(lines.front()) != kGeosoftDefinitionsTitle)
        return "This is not a GEOSOFT column definitions file";
    // Changes are made on a copy, so one bad line leaves every definition unchanged.
    std::vector<GeosoftDefinition> result = definitions;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string line = trim(lines[i]);
        if (line.empty()) continue;
        const std::string where = "Line " + std::to_string(i + 1) + " of the definitions file: ";
        const size_t c1 = line.find(','), c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        // At least two commas are needed. Any further comma stays in the database name and then
        // fails the name lookup.
        if (c2 == std::string::npos) return where + "expected name, scale, database name";
        const std::string name = to_upper(trim(line.substr(0, c1)));
        const std::string scale_text = trim(line.substr(c1 + 1, c2 - c1 - 1));
        const std::string target_name = trim(line.substr(c2 + 1));
        double scale = 0;
        // The scale must also fit in a float, since definitions store it as one.
        if (!parse_number(scale_text, scale) || !fits_single(scale)) return where + "Data scale is invalid";
        const auto target = geosoft_database_position(target_name, time_domain);
        if (!target) return where + "unknown database name " + target_name;
        // Every definition with that name (any case) takes the scale and target. A name matching
        // none changes nothing, and a later line for the same name overrides an earlier one.
        for (auto& d : result) {
            if (to_upper(d.name) != name) continue;
            d.scale = static_cast<float>(scale);
            d.target = *target;
        }
    }
    definitions = std::move(result);
    return {};
}

std::string apply_geosoft_definitions_file(const std::string& path, bool time_domain,
                                           std::vector<GeosoftDefinition>& definitions) {
    std::vector<std::string> lines;
    if (!read_all_lines(path, lines)) return "The definitions file could not be read : " + path;
    return apply_geosoft_definitions_text(lines, time_domain, definitions);
}

// ---------------------------------------------------------------------------

std::vector<int> geosoft_windows(const std::vector<GeosoftDefinition>& definitions) {
    // The set removes duplicates and sorts, so targets 20, 19 and 20 give windows {1, 2}.
    std::set<int> windows;
    for (const auto& d : definitions)
        if (d.target >= kGeosoftFirstWindow && d.target <= kGeosoftLastPosition)
            windows.insert(d.target - kGeosoftFirstWindow);
    return {windows.begin(), windows.end()};
}

WindowTable geosoft_fixed_window_table() {
    // Entry 0 is zero, so the table's windows run from 1 to 13.
    std::vector<float> widths = {0, 147.9f, 147.9f, 147.9f, 147.9f, 147.9f, 147.6f,
                                 147.7f, 148, 148, 148, 148, 148, 148};
    return WindowTable::from_widths(std::move(widths), 58.35f, 451.38f, 1097.32f, 0, 0);
}

bool geosoft_file_times_apply(const std::vector<int>& windows) {
    // Windows 1 to 14 give 1 + 14 + 1 = 16, which uses the file's times; windows 1 to 12 give 14,
    // and windows 0 to 13 give 0 + 13 + 1 = 14, both of which keep the fixed table.
    return !windows.empty() && windows.front() + windows.back() + 1 > 14;
}

WindowTable geosoft_window_table(const GeosoftHeaderLine& header, const std::vector<int>& windows) {
    if (!geosoft_file_times_apply(windows)) return geosoft_fixed_window_table();
    auto stated = geosoft_stated_window_table(header, windows);
    // If the file's times do not cover every window, the fixed table is used instead.
    return stated ? std::move(*stated) : geosoft_fixed_window_table();
}

std::optional<WindowTable> geosoft_stated_window_table(const GeosoftHeaderLine& header,
                                                       const std::vector<int>& windows) {
    if (windows.empty()) return std::nullopt;
    const int low = windows.front(), high = windows.back();
    const size_t needed = static_cast<size_t>(high - low + 1);
    // "T=" must give the first delay plus one width per window from low to high. For windows 1 to
    // 20 that is 21 values, exactly the most the header parser keeps.
    if (header.times.size() < needed + 1) return std::nullopt;
    std::vector<float> widths(static_cast<size_t>(high + 1), 0.0f);
    // times[j + 1] becomes the width of window low + j, because times[0] is the delay. Windows
    // below low keep width 0.
    for (size_t j = 0; j < needed; ++j) widths[static_cast<size_t>(low) + j] = static_cast<float>(header.times[j + 1]);
    widths[0] = 0;  // window 0 is dropped: the first window is 1
    // Receiver and user windows over the usual decay range.
    return WindowTable::from_widths(std::move(widths), static_cast<float>(header.times[0]), 450, 1540, 450, 1540);
}

double geosoft_on_time(double survey_on_time, const std::vector<int>& windows) {
    // A positive survey on-time always wins; 2000 ms is used only when the survey has none and the
    // file's times build the table.
    if (survey_on_time > 0 || !geosoft_file_times_apply(windows)) return survey_on_time;
    return 2000.0;
}

// ---------------------------------------------------------------------------

GeosoftReading empty_geosoft_reading(bool time_domain) {
    GeosoftReading r;
    r.value.fill(kNullValue);
    // These defaults overwrite the null fill, so a row that lacks the column still stores 0 cycles
    // and 0 electrode positions.
    r.value[6] = 0;
    for (int p = kGeosoftC1; p <= kGeosoftP2; ++p) r.value[static_cast<size_t>(p)] = 0;
    r.value[5] = time_domain ? kNullValue : 0;
    return r;
}

std::string decode_geosoft_row(std::string_view row, const std::vector<GeosoftDefinition>& definitions,
                               bool time_domain, double scale_factor, GeosoftReading& r) {
    r = empty_geosoft_reading(time_domain);
    const int count = static_cast<int>(geosoft_database_names(time_domain).size());
    std::string_view rest = row;
    for (const auto& d : definitions) {
        // A row shorter than the definitions leaves the remaining positions at their defaults;
        // extra fields are ignored.
        if (rest.empty()) break;
        // The field is taken before the target check, so ignored columns still use up their field
        // and later columns stay aligned.
        const std::string_view field = next_token(rest);
        if (d.target <= kGeosoftIgnore || d.target >= count) continue;
        double& slot = r.value[static_cast<size_t>(d.target)];
        if (is_missing_text(field)) {
            // A missing marker stores the null value, even where the empty reading had 0, such as
            // NumberCycles.
            slot = kNullValue;
            continue;
        }
        double v = 0;
        if (!parse_number(field, v)) return field_message(d.target, time_domain, std::string(field));
        v *= d.scale;
        // Electrode positions take both scales: a field of 20 with column scale 0.5 and
        // scale_factor 2 stores 20.
        if (d.target >= kGeosoftC1 && d.target <= kGeosoftP2) v *= scale_factor;
        if (whole_number_target(d.target, time_domain)) {
            // A whole number beyond its LONG column is no value for it.
            const auto whole = long_field(v);
            if (!whole) return field_message(d.target, time_domain, std::string(field));
            // The value stored is the whole number long_field gives back.
            v = static_cast<double>(*whole);
        }
        slot = v;
    }
    return {};
}

std::optional<double> geosoft_pseudosection_value(std::string_view field) {
    double v = 0;
    // "TN", "*" and any other non-numeric text all give no value, so a caller cannot tell a
    // missing marker from bad text.
    if (is_missing_text(field) || !parse_number(field, v)) return std::nullopt;
    return v;
}

}  // namespace korvel
