/*
 * Reads Geoterrex time-domain files. detect_geoterrex_file recognises one by its first line,
 * read_geoterrex_header reads the header lines up to the window times and checks them against the
 * survey, geoterrex_window_table turns that header into windows, and decode_geoterrex_record reads
 * one data line. A header value that conflicts with the survey ends the read with a message, while
 * a survey with no value yet takes the file's and is marked changed. Each record's level is
 * recomputed from its electrodes by geoterrex_n_level and must match the level the file states.
 */
#include "import/geoterrex_format.h"

#include "processing/geometry.h"
#include "shell/date_time.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

namespace korvel {

namespace {

// Window columns the readings table has.
constexpr int kLastWindowColumn = 32;

// A header or window-time line: its leading marker dropped, trimmed.
std::string without_marker(const std::string& line) { return line.empty() ? line : trim(line.substr(1)); }

// The trimmed text after the first ":".
std::string value_of(const std::string& line) {
    const size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : trim(line.substr(colon + 1));
}

// Takes its text by value so that next_token does not consume the caller's string.
std::string first_token(std::string text) { return next_token(text); }

// The next line that holds anything, trailing blanks removed.
bool next_line(PrintableLineReader& reader, std::string& line) {
    while (reader.next(line)) {
        line = trim_right(line);
        if (!line.empty()) return true;
    }
    return false;
}

// Thrown inside read_geoterrex_header for faults with no specific message; its catch turns them
// into the generic definitions error.
struct DecodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

bool detect_geoterrex_file(const std::string& path, std::string& error) {
    error.clear();
    TextFileReader file;
    if (!file.open(path)) {
        error = "Error scanning file for geoterrex data";
        return false;
    }
    // Only the first line is read, matched case-sensitively for /Rx_line; error is set only when
    // the file cannot be opened.
    return file.read_lf_line().find("/Rx_line") != std::string::npos;
}

std::string read_geoterrex_header(PrintableLineReader& reader, GeoterrexSurvey& survey,
                                  GeoterrexHeader& header, const GeoterrexLineCheck& check_line) {
    try {
        std::string raw;
        // Lines are read until the RECNO line, the only way to return empty; running out of lines
        // first is an error, and lines matching no key are ignored.
        while (true) {
            if (!next_line(reader, raw)) return "The file header or data could not be decoded";
            const std::string line = without_marker(raw);
            const std::string upper = to_upper(line);
            const std::string value = value_of(line);
            // Keys are found as substrings of the upper-cased line and tested in this order, so a
            // domain line mentioning FREQ is read as the domain, not as the frequency.
            if (upper.find("RX_LINE") != std::string::npos) {
                header.line_name = value;
                if (check_line) {
                    const std::string message = check_line(value);
                    if (!message.empty()) return message;
                }
            } else if (upper.find("JOB") != std::string::npos) {
                // The job number keeps at most its first 10 characters.
                header.job_number = value.substr(0, std::min<size_t>(10, value.size()));
            } else if (upper.find("SURVEY_TYPE") != std::string::npos) {
                const std::string type = to_upper(first_token(value));
                std::string array;
                if (type == "DIPOLE-DIPOLE") array = "Dipole-Dipole";
                else if (type == "POLE-DIPOLE") array = "Pole-Dipole";
                else if (type == "POLE-POLE") array = "Pole-Pole";
                else if (type == "RIP") array = "RIP";
                const std::string current = trim(survey.array_type);
                // A survey of another array, or a file of an array this reader
                // does not know, cannot take these readings.
                if (!current.empty() && current != array)
                    return "Survey Configuration has changed from " + current + " to : " + value;
                if (array.empty()) return "Survey type is not supported : " + value;
                if (current.empty()) {
                    survey.array_type = array;
                    survey.header_changed = true;
                }
            } else if (upper.find("SURVEY_DOMAIN") != std::string::npos) {
                const std::string current = trim(survey.data_type);
                const std::string v = to_upper(value);
                // Only time-domain files are read here: their readings go
                // to the window columns a time-domain survey has.
                if (v.find("TIME") == std::string::npos) {
                    // A frequency-domain file for a blank or complex-resistivity survey is
                    // reported as not implemented; any other non-time domain is reported as a
                    // change of configuration.
                    if (v.find("FREQ") != std::string::npos && (current.empty() || current == "Complex Resistivity"))
                        return "The selected data type has not yet been implemented";
                    return "Survey Configuration has changed from " + current + " to : " + value;
                }
                if (!current.empty() && current != "Time Domain")
                    return "Survey Configuration has changed from " + current + " to : " + value;
                if (current.empty()) {
                    survey.data_type = "Time Domain";
                    survey.header_changed = true;
                }
            } else if (upper.find("A_SPACING") != std::string::npos) {
                double a = 0;
                if (!parse_number(value, a)) return "A Spacing is invalid : " + value;
                if (a <= 0) return "A Spacing is not positive : " + value;
                // Spacings are compared as single-precision values, so a file that differs from
                // the survey only beyond float precision is accepted.
                if (survey.a_spacing > 0 && static_cast<float>(a) != static_cast<float>(survey.a_spacing))
                    return "Survey a Spacing has changed from " + format_general_single(static_cast<float>(survey.a_spacing)) +
                           " to : " + value;
                if (survey.a_spacing <= 0) {
                    survey.a_spacing = a;
                    survey.header_changed = true;
                }
            } else if (upper.find("FREQ") != std::string::npos) {
                const std::string token = first_token(value);
                double f = 0;
                if (!parse_number(token, f)) return "Frequency is invalid : " + value;
                if (f <= 0) return "Frequency is not positive : " + value;
                header.frequency = f;
                // The on-time is a quarter of the period, kept to the
                // millisecond fraction: 0.5 Hz has 500 ms of on-time.
                header.on_time_ms = 1000.0 / f / 4.0;
            } else if (upper.find("DATE") != std::string::npos) {
                auto part = [&value](size_t from) {
                    return from < value.size() ? value.substr(from, 2) : std::string();
                };
                // Takes two characters at offsets 0, 3 and 6, whatever separates them, and reads
                // them day first.
                const std::string text = part(0) + "/" + part(3) + "/" + part(6);
                const auto date = parse_date_text(text, DateOrder::day_month_year);
                if (!date) return "Survey Date is invalid " + text;
                header.date = *date;
                // A zero start or finish date counts as unset; each header date widens the
                // survey's range.
                if (survey.start_date == kZeroDate || *date < survey.start_date) survey.start_date = *date;
                if (survey.finish_date == kZeroDate || *date > survey.finish_date) survey.finish_date = *date;
                survey.header_changed = true;
            } else if (upper.find("RECNO") != std::string::npos) {
                // The first window is the digit after the first "IP" that has one.
                int first = -1;
                // Only one digit is taken, so a first window written as IP12 gives window 1.
                for (size_t p = upper.find("IP"); p != std::string::npos; p = upper.find("IP", p + 1)) {
                    if (p + 2 < upper.size() && std::isdigit(static_cast<unsigned char>(upper[p + 2]))) {
                        first = upper[p + 2] - '0';
                        break;
                    }
                }
                if (first < 0) throw DecodeFailure("no window number");
                header.first_window = first;
                std::string skipped, times;
                // The line after RECNO is passed over; the next one gives the first delay, then
                // one width per window.
                if (!next_line(reader, skipped) || !next_line(reader, times))
                    return "The file header or data could not be decoded";
                std::string rest = without_marker(times);
                const std::string delay_token = next_token(rest);
                double delay = 0;
                if (!parse_number(delay_token, delay)) return "First channel delay time is invalid : " + delay_token;
                header.first_delay = static_cast<float>(delay);
                header.widths.clear();
                while (!rest.empty()) {
                    const std::string token = next_token(rest);
                    // Windows are numbered on from the first, so with first 3 the second width is
                    // window 4 in error messages.
                    const int window = first + static_cast<int>(header.widths.size());
                    double width = 0;
                    if (!parse_number(token, width))
                        return "Channel time " + format_signed_int(window) + " value is invalid : " + token;
                    header.widths.push_back(static_cast<float>(width));
                }
                // No widths, or windows beyond column 32 of the readings table, fail as a generic
                // decoding error.
                if (header.widths.empty() || header.last_window() > kLastWindowColumn)
                    throw DecodeFailure("window count");
                return {};
            }
        }
    } catch (const std::exception&) {
        return "Error decoding geoterrex data definitions";
    }
}

WindowTable geoterrex_window_table(const GeoterrexHeader& header) {
    // Zero widths fill the positions before the first window so that each index equals its window
    // number: first window 2 with widths w1 and w2 gives 0, 0, w1, w2.
    std::vector<float> widths(static_cast<size_t>(header.first_window), 0.0f);
    widths.insert(widths.end(), header.widths.begin(), header.widths.end());
    // The file carries no receiver or user window: both stay empty, so Mx
    // and Mu are not computed for these readings.
    return WindowTable::from_widths(std::move(widths), header.first_delay, 0, 0, 0, 0);
}

long geoterrex_n_level(const GeoterrexGeometry& g, double c1, double c2, double p1, double p2) {
    const double a = g.a_spacing;
    const ArrayType type = array_type_from_text(g.array_type);
    if (type == ArrayType::pole_dipole) return pole_dipole_n_level(c1, p1, p2, a);
    // Pole-pole uses the C1 to P1 distance in spacings; the remaining arrays use the distance
    // between the lower transmitter and lower receiver electrodes.
    if (type == ArrayType::pole_pole) return static_cast<long>(round_half_even(std::fabs(c1 - p1) / a));
    const double distance = std::fabs(std::min(c1, c2) - std::min(p1, p2));
    // Dipole-dipole subtracts one spacing first: a 10, C1 0, C2 10, P1 30 and P2 40 give (30 - 10)
    // / 10, level 2.
    if (type == ArrayType::dipole_dipole) return static_cast<long>(round_half_even((distance - a) / a));
    return static_cast<long>(round_half_even(distance / a));
}

std::string decode_geoterrex_record(std::string_view line, const GeoterrexHeader& header,
                                    const GeoterrexGeometry& g, GeoterrexRecord& r) {
    std::string_view rest = line;
    double v = 0;
    // Parses the next token into v; on failure it returns the message with the token appended.
    auto field = [&rest, &v](const char* message) -> std::string {
        const std::string_view token = next_token(rest);
        if (!parse_number(token, v)) return message + std::string(token);
        return {};
    };
    std::string error;
    // Fields come in a fixed order: record number, four electrodes scaled by g.scale, level,
    // chargeability, resistivity, cycles, primary voltage, current, self potential, then the
    // windows.
    if (!(error = field("Record number is invalid ")).empty()) return error;
    r.record_number = static_cast<long>(round_half_even(v));
    // Positions keep their decimals: a station at 12.5 m stays there.
    if (!(error = field("Transmitter C1 location is invalid ")).empty()) return error;
    r.c1 = v * g.scale;
    if (!(error = field("Transmitter C2 location is invalid ")).empty()) return error;
    r.c2 = v * g.scale;
    if (!(error = field("Receiver P1 location is invalid ")).empty()) return error;
    r.p1 = v * g.scale;
    if (!(error = field("Receiver P2 location is invalid ")).empty()) return error;
    r.p2 = v * g.scale;
    if (!(error = field("N spacing is invalid ")).empty()) return error;
    r.n_level = static_cast<long>(round_half_even(v));
    if (!(error = field("Total Chargeability value is invalid : ")).empty()) return error;
    r.total_chargeability = v;
    if (!(error = field("Apparent Resistivity value is invalid ")).empty()) return error;
    r.apparent_resistivity = v;
    if (!(error = field("Number of Cycles is invalid ")).empty()) return error;
    r.cycles = static_cast<long>(round_half_even(v));
    if (!(error = field("Primary Voltage is invalid ")).empty()) return error;
    r.primary_voltage = v;
    if (!(error = field("Transmitter Current is invalid ")).empty()) return error;
    r.current = v;
    if (!(error = field("Self Potential value is invalid ")).empty()) return error;
    r.self_potential = v;
    // Sized to the last window plus one and filled with the null value, so each window sits at its
    // own number and windows before the first stay missing.
    r.m.assign(static_cast<size_t>(header.last_window() + 1), static_cast<float>(kNullValue));
    for (int w = header.first_window; w <= header.last_window(); ++w) {
        if (rest.empty()) break;  // a missing window stays missing
        const std::string_view token = next_token(rest);
        if (!parse_number(token, v))
            return "Channel data " + format_signed_int(w) + " value is invalid : " + std::string(token);
        r.m[static_cast<size_t>(w)] = static_cast<float>(v);
    }
    // Checked after every field is read and before geoterrex_n_level, which divides by the
    // spacing.
    if (g.a_spacing <= 0) return "A Spacing is not positive : " + format_general(g.a_spacing);
    // The file's level must equal the one computed from the scaled electrodes.
    if (geoterrex_n_level(g, r.c1, r.c2, r.p1, r.p2) != r.n_level)
        return "The n level is not correct for record number : " + format_signed_int(r.record_number);
    return {};
}

}  // namespace korvel
