/*
 * Cuts receiver text lines into trimmed fields or blank-separated words and reads fields as finite
 * numbers, throwing DamagedLine with the line number when one fails. It also reads stated dates
 * and clock times as day numbers, turns receiver text into UTF-8, and runs a parser over a file's
 * lines, returning a DamagedLine as a message. settle_positions marks far electrodes as remote
 * before its 3-D check, so only electrodes on the ground are counted.
 */
#include "import/measurement_text.h"

#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <cmath>

namespace korvel {

namespace {

// Keeps a quoted field to 40 characters plus "..." so a damage message stays short.
std::string shown(std::string_view text) {
    constexpr std::size_t kLongest = 40;
    std::string s(text.substr(0, kLongest));
    if (text.size() > kLongest) s += "...";
    return s;
}

}  // namespace

DamagedLine::DamagedLine(std::size_t n, const std::string& why)
    : std::runtime_error("Line " + std::to_string(n) + ": " + why), line_number(n) {}

std::vector<std::string_view> split_fields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(separator, start);
        // The last field runs to the end of the line, so "a,b," gives "a", "b" and an empty third
        // field.
        fields.push_back(trim_view(line.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Runs of blanks and tabs count as one separator, so no word is empty and an all-blank
        // line gives none.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

double number_field(std::string_view field, std::size_t line_number, std::string_view name) {
    double value = 0;
    // Unparsable text and a parsed infinity or NaN are both refused; a blank field is reported as
    // missing rather than as not a number.
    if (!parse_number(field, value) || !std::isfinite(value)) {
        if (trim_view(field).empty()) throw DamagedLine(line_number, std::string(name) + " is missing");
        throw DamagedLine(line_number, std::string(name) + " is not a number: \"" + shown(field) + "\"");
    }
    return value;
}

double optional_number_field(std::string_view field, std::size_t line_number, std::string_view name,
                             double null_value) {
    if (trim_view(field).empty()) return null_value;
    return number_field(field, line_number, name);
}

long long record_number(std::string_view field) {
    double v = 0;
    if (!parse_number(field, v)) return -1;
    const auto n = whole_number(v, 0, 1'000'000'000'000LL);
    // The cast back to double rejects any fraction: 12.0 gives 12, while 12.5 gives -1 whatever
    // whole_number makes of it.
    return n && static_cast<double>(*n) == v ? *n : -1;
}

namespace {

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
        else if ((c & 0xF0) == 0xE0) extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        // A sequence announced by its lead byte but running past the end of the text fails the
        // whole check.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string receiver_text_to_utf8(std::string_view text) {
    // One bad byte anywhere sends the whole text through the ISO 8859-15 reading.
    return valid_utf8(text) ? std::string(text) : iso8859_15_to_utf8(text);
}

std::string iso8859_15_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned code = c;
        // The eight places where ISO 8859-15 differs from Latin-1.
        switch (c) {
            case 0xA4: code = 0x20AC; break;
            case 0xA6: code = 0x0160; break;
            case 0xA8: code = 0x0161; break;
            case 0xB4: code = 0x017D; break;
            case 0xB8: code = 0x017E; break;
            case 0xBC: code = 0x0152; break;
            case 0xBD: code = 0x0153; break;
            case 0xBE: code = 0x0178; break;
            default: break;
        }
        // Bytes below 0x80 stay single. Other code points below 0x800 take two bytes, so 0xE9
        // becomes 0xC3 0xA9. 0xA4 maps to 0x20AC and takes three bytes: 0xE2 0x82 0xAC.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace korvel

#include "import/electrode_measurements.h"
#include "shell/date_time.h"
#include "shell/text_file.h"

#include <algorithm>
#include <cctype>

namespace korvel {

namespace {

bool digits(std::string_view s, std::size_t from, std::size_t count, int& value) {
    if (from + count > s.size()) return false;
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

double stated_day_number(std::string_view date, std::string_view time) {
    date = trim_view(date);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::size_t rest = 0;
    // Only text with dashes at positions 4 and 7 takes the dashed form. Any other text of eight or
    // more characters must start with eight digits, so other separators give 0.
    if (date.size() >= 10 && date[4] == '-' && date[7] == '-') {
        if (!digits(date, 0, 4, y) || !digits(date, 5, 2, mo) || !digits(date, 8, 2, d)) return 0;
        rest = 10;
    } else if (date.size() >= 8) {
        if (!digits(date, 0, 4, y) || !digits(date, 4, 2, mo) || !digits(date, 6, 2, d)) return 0;
        rest = 8;
    } else {
        return 0;
    }
    // A separate time, when given, wins, and the rest of the date text is ignored. A leading
    // underscore is dropped for the yyyymmdd_hhmmss form.
    std::string_view clock = time.empty() ? trim_view(date.substr(rest)) : trim_view(time);
    if (!clock.empty() && clock.front() == '_') clock.remove_prefix(1);
    if (clock.size() >= 8 && clock[2] == ':' && clock[5] == ':') {
        if (!digits(clock, 0, 2, h) || !digits(clock, 3, 2, mi) || !digits(clock, 6, 2, s)) return 0;
    } else if (clock.size() == 6) {
        if (!digits(clock, 0, 2, h) || !digits(clock, 2, 2, mi) || !digits(clock, 4, 2, s)) return 0;
    } else if (!clock.empty()) {
        // An empty clock reads as midnight; a clock of any other shape makes the whole result 0.
        return 0;
    }
    return make_day_number(y, mo, d, h, mi, s).value_or(0.0);
}

std::string read_measurement_file(const std::string& path, const MeasurementParser& parse, ElectrodeFile& file) {
    std::vector<std::string> lines;
    // Only DamagedLine is caught, so other parser exceptions reach the caller; nothing here clears
    // what parse put into file before it threw.
    if (!read_all_lines(path, lines)) return unreadable_data_file_message(path);
    try {
        parse(lines, file);
    } catch (const DamagedLine& e) {
        return e.what();
    }
    return {};
}

void settle_positions(ElectrodeFile& file) {
    // The box comes only from M electrodes not already remote. With none, or all on one point, the
    // diagonal is 0 and nothing is marked.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (const auto& m : file.measurements)
        for (const ElectrodePosition* e : {&m.m}) {
            if (e->remote) continue;
            const double p[3] = {e->x, e->y, e->z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = any ? std::min(lo[k], p[k]) : p[k];
                hi[k] = any ? std::max(hi[k], p[k]) : p[k];
            }
            any = true;
        }
    const double diagonal = any ? std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) : 0.0;
    if (diagonal > 0) {
        for (auto& m : file.measurements)
            for (ElectrodePosition* e : {&m.a, &m.b, &m.n}) {
                if (e->remote) continue;
                const double p[3] = {e->x, e->y, e->z};
                double outside = 0;
                for (int k = 0; k < 3; ++k) {
                    // Only the part of each axis outside lo..hi counts. If M spans x 0 to 100 on
                    // one line, the diagonal is 100. A B at x 1500 lies 1400 outside, beyond 1000,
                    // so it becomes remote; one at x 900 stays.
                    const double d = p[k] < lo[k] ? lo[k] - p[k] : (p[k] > hi[k] ? p[k] - hi[k] : 0.0);
                    outside += d * d;
                }
                if (std::sqrt(outside) > 10 * diagonal) e->remote = true;
            }
    }
    // The first electrode on the ground sets the reference y. three_d is only ever set true here,
    // never cleared.
    bool first = true;
    double y0 = 0;
    for (const auto& m : file.measurements)
        for (const ElectrodePosition* e : {&m.a, &m.b, &m.m, &m.n}) {
            if (e->remote) continue;
            if (first) y0 = e->y;
            first = false;
            if (e->y != y0) file.three_d = true;
        }
}

}  // namespace korvel
