#include "import/gdp_format.h"

#include "processing/chargeability.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// A shared empty text returned by reference when a line or token is missing, so callers can ask
// for lines past the end.
const std::string kEmpty;

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Position of the first "SH" in any case, or npos.
size_t find_sh(std::string_view line) {
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if ((line[i] == 'S' || line[i] == 's') && (line[i + 1] == 'H' || line[i + 1] == 'h')) return i;
    return std::string_view::npos;
}

// With no SH, substr(0, npos) keeps the whole line.
std::string_view cut_before_sh(std::string_view line) { return line.substr(0, find_sh(line)); }

// Columns first to last, 1-based and inclusive, with blanks trimmed; empty when the line is
// shorter than first.
std::string field(std::string_view line, size_t first, size_t last) { return trim(gdp_columns(line, first, last)); }

// A block ID line: its trimmed text is two to four digits; two or three
// are widened to four.
std::optional<std::string> block_id_line(std::string_view line) {
    const std::string t = trim(line);
    // Example: "07" becomes "0007" and "123" becomes "0123"; "00" is refused by the v < 1 test,
    // but a four-digit "0000" is kept as it is.
    if (t.size() < 2 || t.size() > 4 || !all_digits(t)) return std::nullopt;
    if (t.size() == 4) return t;
    const long v = std::stol(t);
    if (v < 1) return std::nullopt;
    std::string four = std::to_string(v);
    return std::string(4 - four.size(), '0') + four;
}

// Two-digit years: below 50 are 20xx, 50-99 are 19xx.
int full_year(long y) { return y < 50 ? static_cast<int>(2000 + y) : y < 100 ? static_cast<int>(1900 + y) : static_cast<int>(y); }

std::optional<double> gdp_date(std::string_view text) {
    const std::string t(text);
    const size_t a = t.find('-');
    if (a == std::string::npos) return std::nullopt;
    const size_t b = t.find('-', a + 1);
    if (b == std::string::npos) return std::nullopt;
    // Year, month and day are the texts around the first two dashes: a year of up to four digits,
    // a month and a day of up to two. Example: "24-3-15" gives 2024 (two-digit years go through
    // full_year), month 3, day 15. Month and day are not range-checked here.
    const std::string y = t.substr(0, a), m = t.substr(a + 1, b - a - 1), d = t.substr(b + 1);
    if (!all_digits(y) || !all_digits(m) || !all_digits(d) || y.size() > 4 || m.size() > 2 || d.size() > 2)
        return std::nullopt;
    return make_day_number(full_year(std::stol(y)), std::stoi(m), std::stoi(d));
}

std::optional<double> gdp_time(std::string_view text) {
    // Text without a colon is refused before parse_time_text sees it.
    if (text.empty() || text.find(':') == std::string_view::npos) return std::nullopt;
    return parse_time_text(text);
}

// Blank-separated fields of a text.
std::vector<std::string> blank_fields(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    // Only the space character separates fields, and runs of spaces give no empty fields.
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// The fields of a decay or harmonic line by the program's token rule.
std::vector<std::string> line_tokens(std::string_view line) {
    std::vector<std::string> out;
    std::string_view rest = line;
    while (!trim_view(rest).empty()) out.emplace_back(next_token(rest));
    return out;
}

double reference_corrected(double phase) {
    // Shifts the phase by 3141, then wraps it by steps of 6282 into the range -3141 to 3141.
    // Example: 100 becomes 3241, then 3241 - 6282 = -3041; -3000 becomes 141 and stays.
    double p = phase + 3141;
    // A phase far out of any range (a damaged file) would take the loops
    // below forever: bring it within one turn first.
    if (!std::isfinite(p)) return p;
    // fmod keeps the sign and leaves p within one step of 6282 of the range, so each loop then
    // runs at most once; infinities and NaN were returned just above.
    if (std::fabs(p) > 1e6) p = std::fmod(p, 6282.0);
    while (p > 3141) p -= 6282;
    while (p < -3141) p += 6282;
    return p;
}

// Decodes one block into the referenced GdpBlockValues and records every fault rather than
// stopping at the first. It holds references only, so the block, context and values must outlive
// it. Messages keep their order, faulty_fields names each field once, and faulty_channel_cells
// keeps a row and column pair for every fault in the channel grid.
class Checker {
public:
    Checker(const GdpBlock& block, const GdpDecodeContext& c, GdpBlockValues& v) : b_(block), c_(c), v_(v) {}

    void fail(const std::string& field_name, const std::string& message) {
        v_.messages.push_back(message);
        if (std::find(v_.faulty_fields.begin(), v_.faulty_fields.end(), field_name) == v_.faulty_fields.end())
            v_.faulty_fields.push_back(field_name);
    }

    // A fault inside channel line `row` (from 0), in channel-grid column `column`.
    void fail_cell(int row, int column, const std::string& message) {
        // Channel-grid faults are also filed under the single field name "channels".
        fail("channels", message);
        v_.faulty_channel_cells.push_back({row, column});
    }

    // A GDP number field of a channel line: its value, or the message.
    std::optional<double> cell_number(int row, int column, const std::string& text, const std::string& message,
                                      bool report = true) {
        // With report false, a caller can test a field without recording a fault.
        if (is_gdp_number(text)) return gdp_value(text);
        if (report) fail_cell(row, column, message + text);
        return std::nullopt;
    }

    // A GDP number field: its value, or the message.
    std::optional<double> number(const std::string& name, const std::string& text, const std::string& message,
                                 bool report = true) {
        if (is_gdp_number(text)) return gdp_value(text);
        if (report) fail(name, message + text);
        return std::nullopt;
    }

    void line1() {
        // Columns 1 to 4 of the block ID line, which load_gdp_lines has already widened to four
        // digits when the block came from there.
        const std::string n(gdp_columns(b_.line(1), 1, 4));
        if (is_numeric(n)) v_.block_number = static_cast<long>(to_long(n));
        else fail("block", "The block number is invalid : " + n);
    }

    void line2() {
        const std::string& l = b_.line(2);
        // The mode is columns 1 to 4; any text other than the four known modes is a fault, but
        // decoding goes on.
        v_.mode = field(l, 1, 4);
        if (v_.mode != "CR" && v_.mode != "TDIP" && v_.mode != "SYNC" && v_.mode != "RPIP")
            fail("mode", "Operation mode is invalid : " + v_.mode);
        v_.software_version = field(l, 5, 8).substr(0, 16);
        // An X in column 9 marks the reading as skipped.
        v_.skipped = gdp_columns(l, 9, 9) == "X";
        // From column 10 on, space-separated fields give the date, time, voltage and array code in
        // that order; at() yields an empty text for a missing field.
        const auto f = blank_fields(gdp_columns(l, 10, std::string::npos));
        auto at = [&f](size_t i) { return i < f.size() ? f[i] : kEmpty; };
        const auto date = gdp_date(at(0));
        if (date) v_.date = *date;
        else fail("date", "Reading date is invalid : " + at(0));
        // The time, voltage and array code are read only when the line reaches 26, 32 and 36
        // characters, so a shorter line fails them even when the field is present.
        const auto time = l.size() >= 26 ? gdp_time(at(1)) : std::nullopt;
        // date_time adds the time of day to the day number held in date.
        if (time) v_.date_time = v_.date + *time;
        else fail("time", "Reading time is invalid : " + at(1));
        std::string volts = l.size() >= 32 ? at(2) : "";
        std::string number = volts;
        // A trailing V or v is dropped, so "12.5V" reads as 12.5; the message still shows the text
        // as written.
        if (!number.empty() && (number.back() == 'V' || number.back() == 'v')) number.pop_back();
        double value = 0;
        if (l.size() >= 32 && parse_number(number, value)) v_.voltage = value;
        else fail("voltage", "Reading voltage is invalid : " + volts);
        v_.array_code = l.size() >= 36 ? at(3) : "";
        if (v_.array_code != "D-D" && v_.array_code != "P-D" && v_.array_code != "P-P" && v_.array_code != "Grd")
            fail("array", "Reading array type is invalid : " + v_.array_code);
    }

    void header() {
        // F is the GDP-32 column shift: in those files the channel columns sit one place further
        // right.
        const int F = c_.gdp32 ? 1 : 0;
        const std::string& l3 = b_.line(3);
        v_.operator_id = field(l3, 6, c_.gdp32 ? 14 : 10).substr(0, 10);
        v_.transmitter_id = field(l3, c_.gdp32 ? 22 : 17, c_.gdp32 ? 26 : 21).substr(0, 16);
        std::string spacing = field(cut_before_sh(l3), c_.gdp32 ? 32 : 27, c_.gdp32 ? 41 : 36);
        std::string number = spacing;
        if (!number.empty() && (number.back() == 'M' || number.back() == 'm')) number.pop_back();
        double a = 0;
        if (parse_number(number, a) && a > 0) v_.a_spacing = a;
        else fail("a_spacing", "Array spacing is invalid : " + spacing);

        const std::string& l4 = b_.line(4);
        v_.job_number = field(l4, 5, 9).substr(0, 10);
        v_.direction = field(l4, 25, 25);
        // The line name is columns 16 to 23 with the direction letter from column 25 appended.
        v_.line_name = field(l4, 16, 23) + v_.direction;
        const std::string spread = field(l4, 35, 36);
        // The spread is optional: a non-numeric value leaves the default and records no fault.
        if (is_numeric(spread)) v_.spread = static_cast<long>(to_long(spread));
        // Only gradient arrays carry Ax and Bx, read as whole numbers, and a transmitter line
        // taken from the leading number of the line name columns.
        if (v_.array_code == "Grd") {
            const std::string ax = field(l4, 41, 48), bx = field(l4, 53, 60);
            if (is_numeric(ax)) v_.ax = static_cast<double>(to_long(ax));
            else fail("ax", "Ax value is invalid : " + ax);
            if (is_numeric(bx)) v_.bx = static_cast<double>(to_long(bx));
            else fail("bx", "Bx value is invalid : " + bx);
            v_.transmitter_line = leading_number(field(l4, 16, 23));
        }

        size_t k = 5;
        for (; k <= b_.lines.size() && gdp_channel_line(b_.line(k), F); ++k) {
            const std::string& l = b_.line(k);
            const int index = static_cast<int>(v_.header_channels.size()) + 1;
            GdpHeaderChannel ch;
            ch.channel = field(l, 1, 1 + F);
            if (!is_gdp_number(ch.channel))
                fail_cell(index - 1, 0, "Channel value " + std::to_string(index) + " is invalid : " + ch.channel);
            ch.data_type = field(l, F + 3, F + 9).substr(0, 10);
            ch.filter = field(l, F + 11, F + 24).substr(0, 16);
            const std::string sn = field(l, F + 31, F + 34);
            if (is_numeric(sn)) ch.signal_to_noise = static_cast<long>(to_long(sn));
            const std::string passed = field(l, F + 43, F + 49);
            if (is_numeric(passed)) ch.passed = to_double(passed);
            v_.header_channels.push_back(ch);
        }
        // The EPROM text is searched for only after the channel lines, and only the first line
        // holding EPROM is used. GDP-32 takes the text from six places after the word's start;
        // GDP-16 takes columns 7 to 18.
        for (; k <= b_.lines.size(); ++k) {
            const std::string& l = b_.line(k);
            const size_t p = l.find("EPROM");
            if (p == std::string::npos) continue;
            v_.eprom = (c_.gdp32 ? trim(std::string_view(l).substr(std::min(l.size(), p + 6))) : field(l, 7, 18))
                           .substr(0, 16);
            break;
        }
    }

    void data() {
        const int F = c_.gdp32 ? 1 : 0;
        const bool sync = v_.sync();
        const std::string& l3 = b_.line(3);
        // The Tx and Rx texts are kept. Their values are multiplied by the context's scale and
        // also kept as read, since tx and rx may be shifted by the coordinate convention below.
        v_.tx_text = field(l3, 4, 11);
        v_.rx_text = field(l3, 17, 24);
        double value = 0;
        if (parse_number(v_.tx_text, value)) v_.tx_read = value * c_.scale;
        else fail("tx", "Transmitter location is invalid : " + v_.tx_text);
        if (parse_number(v_.rx_text, value)) v_.rx_read = value * c_.scale;
        else fail("rx", "Receiver location is invalid : " + v_.rx_text);
        v_.tx = v_.tx_read;
        v_.rx = v_.rx_read;
        v_.block_filter = field(l3, 27, 31);

        const std::string& l4 = b_.line(4);
        v_.frequency_label = std::string(gdp_columns(l4, 1, 7));
        const size_t hz = l4.find("Hz");
        // When "Hz" starts at index 7 or earlier, the number before it is the frequency; otherwise
        // columns 1 to 4 are used. Either way the value must be above zero.
        const std::string freq = hz != std::string::npos && hz <= 7 ? trim(l4.substr(0, hz)) : field(l4, 1, 4);
        if (parse_number(freq, value) && value > 0) v_.frequency = value;
        else fail("frequency", "Frequency is invalid : " + freq);
        const std::string cycles = field(l4, 9, 14);
        if (is_numeric(cycles)) v_.cycles = static_cast<long>(to_long(cycles));
        else fail("cycles", "Number of cycles is invalid : " + cycles);
        const std::string current = field(l4, 28, 32);
        if (parse_number(current, value)) v_.current = value;
        else fail("current", "Transmitter current is invalid : " + current);

        size_t k = 5;
        for (; k <= b_.lines.size() && gdp_channel_line(b_.line(k), F); ++k) channel(b_.line(k), F, sync);
        // n counts every channel line, reference channels included, and fixes where the decay or
        // harmonic lines sit.
        const size_t n = v_.channels.size();
        bool any = false;
        // n_min is the lowest N level among the non-reference channels; any stays false when every
        // channel is a reference.
        for (const auto& ch : v_.channels) {
            if (ch.reference) continue;
            v_.n_min = any ? std::min(v_.n_min, ch.n_level) : ch.n_level;
            any = true;
        }

        // TDIP blocks carry decay windows, while CR blocks and blocks for which sync() holds carry
        // harmonics; other modes decode no further lines.
        if (v_.mode == "TDIP") decay(n);
        else if (v_.mode == "CR" || sync) harmonics(n, sync);

        // The N-level check needs a non-gradient array, at least one non-reference channel, a
        // header spacing above zero and a block that is not sync. Example: D-D, spacing 10,
        // convention 1: Tx 100 and Rx 150 become 95 and 145, and the implied N is (50 - 10) / 10 =
        // 4, which must equal n_min.
        if (v_.array_code != "Grd" && any && c_.header_a_spacing > 0 && !sync) {
            const bool dd = v_.array_code == "D-D";
            apply_coordinate_convention(c_.coordinate_convention, dd, c_.header_a_spacing, v_.tx, v_.rx);
            if (gdp_implied_n_level(dd, c_.header_a_spacing, v_.tx, v_.rx) != v_.n_min)
                fail("n_level",
                     "The specified N levels are not consistent with the Tx and Rx locations. Check that the "
                     "Coordinate convention has been specified correctly");
        }
    }

    void channel(const std::string& l, int F, bool sync) {
        // row is this channel's 0-based place in the grid; the grid column for each field's faults
        // is fixed below.
        const int row = static_cast<int>(v_.channels.size());
        const std::string index = std::to_string(row + 1);
        GdpChannel ch;
        const std::string number = field(l, 1, 1 + F);
        if (auto v = cell_number(row, 0, number, "Channel value " + index + " is invalid : "))
            ch.channel = static_cast<long>(std::lround(*v));
        ch.rejected = gdp_columns(l, F + 2, F + 2) == "X";
        ch.data_type = field(l, F + 3, F + 8).substr(0, 10);
        // A data type beginning with Ref marks a reference channel. Its N level is still checked,
        // then set to -1, and its phases are wrapped by reference_corrected.
        ch.reference = ch.data_type.rfind("Ref", 0) == 0;
        const std::string n = field(l, F + 9, F + 10);
        if (auto v = cell_number(row, 2, n, "N level " + index + " is invalid : "))
            ch.n_level = static_cast<long>(std::lround(*v));
        if (ch.reference) ch.n_level = -1;
        const std::string mag = field(l, F + 12, F + 20);
        // The magnitude is stored times 1000.
        if (auto v = cell_number(row, 3, mag, "Magnitude " + index + " is invalid : ")) ch.magnitude = *v * 1000;
        const std::string phase = field(l, F + 22, F + 29);
        // In sync blocks a bad DC phase is not reported. The field value is kept as read, and
        // dc_phase is its negation unless the context's rip flag is set.
        if (auto v = cell_number(row, 4, phase, "DC phase " + index + " is invalid : ", !sync)) {
            ch.dc_phase_field = *v;
            ch.dc_phase = c_.rip ? *v : -*v;
            if (ch.reference) ch.dc_phase = reference_corrected(ch.dc_phase);
        }
        const std::string rho = field(l, F + 31, F + 36);
        if (auto v = cell_number(row, 5, rho, "Apparent resistivity " + index + " is invalid : "))
            ch.apparent_resistivity = *v;
        ch.attenuator_text = std::string(gdp_columns(l, F + 38, F + 41));
        const std::string att = ch.attenuator_text;
        const char last = att.size() == 4 ? att[3] : ' ';
        if (att.size() == 4 && all_digits(att.substr(0, 3)) && (last == 'I' || last == 'O')) {
            ch.gain = std::stol(att.substr(0, 3));
            ch.attenuator = last == 'I' ? "IN" : "OUT";
        } else {
            fail_cell(row, 6, "Attenuator setting " + index + " is invalid : " + att);
        }
        const std::string sem = field(l, F + 43, F + 49);
        if (auto v = cell_number(row, 7, sem, "SEM value " + index + " is invalid : ")) ch.sem = *v;
        const std::string sp = field(l, F + 51, F + 57);
        if (auto v = cell_number(row, 8, sp, "SP value " + index + " is invalid : ")) ch.sp = *v;
        const std::string rc = field(l, F + 59, F + 63);
        // Contact resistance is stored divided by 1000.
        if (auto v = cell_number(row, 9, rc, "Contact resistance value " + index + " is invalid : "))
            ch.contact_resistance = *v / 1000;
        // Bits are log2 of |magnitude| / 0.000068665, rounded, plus the gain, minus 3 unless the
        // attenuator is OUT (an invalid attenuator also loses 3), capped at 16. Example: a
        // magnitude 1024 times that divisor with gain 2, IN, gives 10 + 2 - 3 = 9. Magnitudes at
        // or below 0.000001 leave the bits unset.
        if (std::fabs(ch.magnitude) > 0.000001) {
            long bits = std::lround(std::log2(std::fabs(ch.magnitude) / 0.000068665)) + ch.gain;
            if (ch.attenuator != "OUT") bits -= 3;
            ch.resolution_bits = std::min(bits, 16L);
        }
        v_.channels.push_back(std::move(ch));
    }

    void decay(size_t n) {
        if (b_.lines.size() < n + 19) {
            fail("decay", "Data block does not have enough lines of decay data");
            return;
        }
        for (size_t w = 1; w <= 13; ++w) {
            const auto values = line_tokens(b_.line(n + 6 + w));
            for (size_t i = 0; i < n; ++i) {
                const std::string& t = i < values.size() ? values[i] : kEmpty;
                if (is_gdp_number(t)) v_.channels[i].windows[w] = static_cast<float>(gdp_value(t));
                else
                    fail("decay", "Data reading " + std::to_string(w) + " decay " + std::to_string(i + 1) +
                                      " is invalid : " + t);
            }
        }
    }

    void harmonics(size_t n, bool sync) {
        // Too few lines is no fault for sync blocks.
        if (b_.lines.size() < n + 5) {
            if (!sync) fail("harmonics", "Data block does not contain any harmonic data");
            return;
        }
        const std::string& h = b_.line(n + 5);
        if (h.rfind("Harmonics", 0) != 0) {
            fail("harmonics", "Data block does not contain a Harmonics line");
            return;
        }
        // The harmonic count is the number of numeric tokens after the first token, the word
        // Harmonics.
        const auto head = line_tokens(h);
        v_.harmonics = static_cast<int>(std::count_if(head.begin() + (head.empty() ? 0 : 1), head.end(),
                                                      [](const std::string& t) { return is_numeric(t); }));
        if (b_.lines.size() < 2 * n + 5) {
            fail("harmonics", "Data block does not have enough harmonic data lines");
            return;
        }
        const size_t h2 = static_cast<size_t>(v_.harmonics);
        for (size_t i = 0; i < n; ++i) {
            const std::string& l = b_.line(n + 6 + i);
            const std::string index = std::to_string(i + 1);
            const auto t = line_tokens(l);
            if (t.empty() || !is_numeric(t[0])) {
                fail("harmonics", "Data reading " + index + " channel number is invalid : " + l);
                continue;
            }
            if (t.size() < 1 + 2 * h2) {
                fail("harmonics", "Data reading " + index + " has too few harmonics : " + l);
                continue;
            }
            GdpChannel& ch = v_.channels[i];
            ch.harmonic_magnitude.assign(h2, 0);
            ch.harmonic_phase.assign(h2, 0);
            for (size_t k = 0; k < h2; ++k) {
                const std::string kk = std::to_string(k + 1);
                const std::string& m = t[1 + 2 * k];
                const std::string& p = t[2 + 2 * k];
                if (is_gdp_number(m)) ch.harmonic_magnitude[k] = gdp_value(m) * 1000;
                else fail("harmonics", "Data reading " + index + " harmonic magnitude " + kk + " is invalid : " + m);
                // Harmonic phases are negated whatever the rip flag, and wrapped for reference
                // channels; a bad value leaves 0.
                if (is_gdp_number(p)) {
                    const double phase = -gdp_value(p);
                    ch.harmonic_phase[k] = ch.reference ? reference_corrected(phase) : phase;
                } else {
                    fail("harmonics", "Data reading " + index + " phase " + kk + " is invalid : " + p);
                }
            }
            // EM coupling is the gap between the DC phase and the first harmonic's phase.
            if (h2 > 0) ch.em_coupling = std::fabs(ch.dc_phase - ch.harmonic_phase[0]);
        }
    }

private:
    const GdpBlock& b_;
    const GdpDecodeContext& c_;
    GdpBlockValues& v_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Field rules

bool is_gdp_number(std::string_view text) {
    // A plain number, or a number followed by one scale letter: M, U or K in either case. A lone
    // letter is refused.
    const std::string_view f = trim_view(text);
    if (is_numeric(f)) return true;
    if (f.size() < 2) return false;
    const char last = f.back();
    if (last != 'M' && last != 'm' && last != 'U' && last != 'u' && last != 'K' && last != 'k') return false;
    return is_numeric(f.substr(0, f.size() - 1));
}

double gdp_value(std::string_view text) {
    const std::string_view f = trim_view(text);
    if (is_numeric(f)) return to_double(f);
    if (f.size() < 2) return 0;
    const double v = to_double(f.substr(0, f.size() - 1));
    // M divides by 1000, U by 1000000 and K multiplies by 1000, so "2.5m" gives 0.0025 and "3K"
    // gives 3000. Text shorter than two characters that is not a plain number gives 0.
    switch (f.back()) {
        case 'M': case 'm': return v / 1000;
        case 'U': case 'u': return v / 1000000;
        case 'K': case 'k': return v * 1000;
        default: return 0;
    }
}

std::string_view gdp_columns(std::string_view line, size_t first, size_t last) {
    // first and last are 1-based and inclusive, and last is clamped to the line, so npos reads to
    // the end. Example: for "ABCDEF", 2 to 4 gives "BCD", 5 to npos gives "EF", and a first of 7
    // gives an empty view.
    if (first < 1 || first > line.size()) return {};
    const size_t end = std::min(line.size(), last);
    return end < first ? std::string_view() : line.substr(first - 1, end - first + 1);
}

double gdp_label_frequency(std::string_view label) {
    const size_t hz = label.find("Hz");
    double v = 0;
    // The number before Hz when it parses; otherwise whatever leading_number takes from the label.
    if (hz != std::string_view::npos && parse_number(label.substr(0, hz), v)) return v;
    return leading_number(label);
}

// ---------------------------------------------------------------------------
// Blocks

const std::string& GdpBlock::line(size_t k) const { return k >= 1 && k <= lines.size() ? lines[k - 1] : kEmpty; }

// Lines joined by CRLF with no ending after the last; load_gdp_lines searches this text for the
// GDP-32 markers.
std::string GdpBlock::text() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

GdpBlockKind gdp_block_kind(const GdpBlock& b) {
    const std::string& l2 = b.line(2);
    const std::string& l3 = b.line(3);
    if (starts_with(l3, "OPER"))
        return starts_with(l2, "SYNC") || starts_with(l2, "RPIP") ? GdpBlockKind::sync_header : GdpBlockKind::header;
    if ((starts_with(l3, "Tx  ") || starts_with(l3, "Ry  ")) && (contains(l3, "Sys") || contains(l3, "Cal")))
        return GdpBlockKind::calibration;
    return GdpBlockKind::data;
}

std::string gdp_node_array_code(const std::string& line2) {
    for (const char* code : {"D-D", "P-D", "Grd"})
        if (contains(line2, code)) return code;
    return trim(line2.size() > 3 ? std::string_view(line2).substr(line2.size() - 3) : std::string_view(line2));
}

namespace {

std::string join_parts(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        const std::string t = trim(p);
        if (t.empty()) continue;
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

}  // namespace

std::string gdp_header_node_text(const GdpBlock& b) {
    const std::string& l2 = b.line(2);
    const std::string_view l3 = cut_before_sh(b.line(3));
    const size_t asp = l3.find("A-SP");
    if (asp != std::string_view::npos) {
        const std::string_view after = asp + 5 <= l3.size() ? l3.substr(asp + 5) : std::string_view();
        return join_parts({b.line(1), std::string(gdp_columns(l2, 1, 4)), gdp_node_array_code(l2), std::string(after)});
    }
    const std::string last3 = l2.size() > 3 ? l2.substr(l2.size() - 3) : l2;
    return join_parts({b.line(1), std::string(gdp_columns(l2, 1, 4)), last3});
}

std::string gdp_data_node_text(const GdpBlock& b) {
    const std::string& l2 = b.line(2);
    std::string text = join_parts({b.line(1), std::string(gdp_columns(l2, 1, 4)), gdp_node_array_code(l2),
                                   std::string(gdp_columns(b.line(4), 1, 7))});
    const std::string& l3 = b.line(3);
    // Lines longer than 32 characters add columns 33 to 36 after a space, even when those columns
    // are blank.
    if (l3.size() > 32) {
        const std::string extra = field(l3, 33, 36);
        text += " " + extra;
    }
    return text;
}

bool gdp_node_excluded(const std::string& node_text) {
    const std::string u = to_upper(node_text);
    // Case is ignored, so "Cal" and "cal" both exclude a node.
    return contains(u, "SYS") || contains(u, "CAL") || contains(u, "SYNC") || contains(u, "RPIP");
}

std::string gdp_line2_array_tail(const std::string& line2) {
    const std::string t = trim(cut_before_sh(line2));
    return trim(t.size() > 4 ? std::string_view(t).substr(t.size() - 4) : std::string_view(t));
}

std::optional<double> gdp_block_time(const GdpBlock& b) {
    const auto f = blank_fields(gdp_columns(b.line(2), 10, std::string::npos));
    if (f.size() < 2) return std::nullopt;
    const auto date = gdp_date(f[0]);
    const auto time = gdp_time(f[1]);
    if (!date || !time) return std::nullopt;
    return *date + *time;
}

int load_gdp_lines(const std::vector<std::string>& raw, GdpFile& file, Interaction& ui) {
    // The path is kept across the reset; every other field of file is rebuilt from raw.
    const std::string path = file.path;
    file = GdpFile{};
    file.path = path;
    std::vector<GdpBlock> blocks;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Lines are right-trimmed and blank ones dropped. Lines before the first block ID belong
        // to no block and are lost, and the ID line is stored widened to four digits.
        const std::string line = trim_right(raw[i]);
        if (trim_view(line).empty()) continue;
        if (auto id = block_id_line(line)) {
            GdpBlock b;
            b.file_line = static_cast<long>(i + 1);
            b.lines.push_back(*id);
            blocks.push_back(std::move(b));
        } else if (!blocks.empty()) {
            blocks.back().lines.push_back(line);
        }
    }
    if (blocks.empty()) {
        ui.message("No block ID was found");
        return -1;
    }
    for (const auto& b : blocks) {
        if (!starts_with(b.line(3), "OPER")) continue;
        const std::string text = b.text();
        if (contains(text, "GDP-32") || contains(text, "ZMT-32") || contains(text, "Humidity")) file.gdp32 = true;
    }
    int header = -1;
    double previous_time = 0;
    for (auto& b : blocks) {
        b.kind = gdp_block_kind(b);
        // Only data blocks are dropped before the first header; calibration blocks there are kept,
        // with header -1 and a key beginning rec0000.
        if (b.kind == GdpBlockKind::data && header < 0) {
            ui.message("Data block " + b.line(1) + " was encountered before a header block and will be ignored");
            continue;
        }
        const std::string n = std::string(gdp_columns(b.line(1), 1, 4));
        b.block_number = is_numeric(n) ? static_cast<long>(to_long(n)) : -1;
        // sequence counts kept blocks from 1. A header's key is blk plus its sequence; other
        // blocks get rec plus the 1-based index of their header and their sequence, each in four
        // digits. Example: the third kept block, under the header at index 0, gets rec00010003.
        const int sequence = static_cast<int>(file.blocks.size()) + 1;
        auto four = [](int v) {
            std::string s = std::to_string(v);
            return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
        };
        if (b.is_header()) {
            header = static_cast<int>(file.blocks.size());
            b.node_text = gdp_header_node_text(b);
            b.key = "blk" + four(sequence);
        } else {
            b.header = header;
            b.node_text = gdp_data_node_text(b);
            b.key = "rec" + four(header + 1) + four(sequence);
        }
        // Only plain header and data blocks start ticked; sync headers and calibration blocks do
        // not.
        b.ticked = b.kind == GdpBlockKind::header || b.kind == GdpBlockKind::data;
        const auto time = gdp_block_time(b);
        // A block with no readable time gets 0 if it is the first kept block, else the previous
        // block's time plus 0.0034722222.
        b.time = time ? *time : (file.blocks.empty() ? 0 : previous_time + 0.0034722222);
        previous_time = b.time;

        const std::string& l2 = b.line(2);
        const std::string tail = gdp_line2_array_tail(l2);
        if (tail == "D-D") file.has_dd = true;
        if (tail == "P-D") file.has_pd = true;
        if (tail == "Grd") file.has_grd = true;
        if (starts_with(l2, "CR")) file.has_cr = true;
        if (starts_with(l2, "TDIP")) file.has_tdip = true;
        // Frequency labels are the data blocks' line-4 columns 1 to 7, each listed once in
        // first-seen order.
        if (b.kind == GdpBlockKind::data) {
            const std::string label(gdp_columns(b.line(4), 1, 7));
            if (std::find(file.frequency_labels.begin(), file.frequency_labels.end(), label) ==
                file.frequency_labels.end())
                file.frequency_labels.push_back(label);
        }
        file.blocks.push_back(std::move(b));
    }
    // Returns success even when data blocks were dropped; the messages are the only sign of that.
    return 0;
}

int load_gdp_file(const std::string& path, GdpFile& file, Interaction& ui) {
    std::vector<std::string> lines;
    if (!read_all_lines(path, lines)) {
        ui.message(unreadable_data_file_message(path));
        return -1;
    }
    file.path = path;
    return load_gdp_lines(lines, file, ui);
}

bool gdp_channel_line(std::string_view line, int column_offset) {
    // A channel line starts with a digit in column 1. Its first 2 + column_offset columns, with a
    // trailing X turned into a blank, must then be numeric.
    std::string first(gdp_columns(line, 1, 2 + static_cast<size_t>(column_offset)));
    if (first.empty() || first[0] < '0' || first[0] > '9') return false;
    // GDP-16 writes the skip mark straight after the channel digit.
    if (column_offset == 0 && first.size() == 2 && first[1] == 'X') first[1] = ' ';
    if (column_offset == 1 && first.size() == 3 && first[2] == 'X') first[2] = ' ';
    return is_numeric(first);
}

int check_gdp_block(const GdpBlock& block, const GdpDecodeContext& context, GdpBlockValues& values) {
    values = GdpBlockValues{};
    Checker c(block, context, values);
    c.line1();
    c.line2();
    values.header = block.is_header();
    if (values.header) c.header();
    else if (block.kind == GdpBlockKind::data) c.data();
    return values.messages.empty() ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Conventions, windows, scans

void apply_coordinate_convention(int convention, bool dd, double a, double& tx, double& rx) {
    // Convention 1 moves Rx, and Tx for D-D, back by half the spacing; convention 2 moves them by
    // the whole spacing. Convention 3 moves Tx back (D-D only) when it is before Rx, else moves Rx
    // back. Other values change nothing. Example: convention 2, P-D, spacing 10, Tx 100, Rx 150:
    // only Rx moves, to 140.
    switch (convention) {
        case 1:
            if (dd) tx -= a / 2;
            rx -= a / 2;
            break;
        case 2:
            if (dd) tx -= a;
            rx -= a;
            break;
        case 3:
            if (tx < rx) {
                if (dd) tx -= a;
            } else {
                rx -= a;
            }
            break;
        default: break;
    }
}

long gdp_implied_n_level(bool dd, double a, double tx, double rx) {
    // For a non-D-D array with Tx before Rx, N is the separation over the spacing; otherwise one
    // spacing is taken off first. Rounding is half to even, so 2.5 gives 2.
    const double d = std::fabs(tx - rx);
    const double t = !dd && tx < rx ? d / a : (d - a) / a;
    return static_cast<long>(round_half_even(t));
}

WindowTable gdp_time_windows() {
    // Thirteen widths follow a leading 0, one for each of the 13 decay windows that decay() reads.
    return WindowTable::from_widths({0, 147.9f, 147.9f, 147.9f, 147.9f, 147.9f, 147.6f, 147.7f, 148, 148, 148, 148,
                                     148, 148},
                                    58.35f, 451.38f, 1097.32f, 0, 0);
}

long gdp_time_base(double frequency) {
    // A quarter of 1 / frequency, times 1000, rounded half to even: 4 gives 62.5, which rounds to
    // 62. A frequency of zero or below gives 0.
    return frequency > 0 ? static_cast<long>(round_half_even(1.0 / frequency / 4.0 * 1000.0)) : 0;
}

int scan_gdp_frequencies(const std::string& path, std::vector<std::string>& labels, Interaction& ui) {
    // The list is emptied first, so it is also empty after a failed read.
    labels.clear();
    std::vector<std::string> lines;
    if (!read_all_lines(path, lines)) {
        ui.message("Error scanning file for frequencies");
        return -1;
    }
    for (const auto& l : lines) {
        // A label line is any line with Hz in columns 6 and 7; its columns 1 to 7 are kept once
        // each, in first-seen order.
        if (gdp_columns(l, 6, 7) != "Hz") continue;
        const std::string label(gdp_columns(l, 1, 7));
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    return 0;
}

int scan_gdp_channels(const std::string& path, int& highest_channel, Interaction& ui) {
    std::vector<std::string> lines;
    if (!read_all_lines(path, lines)) {
        ui.message("Error scanning file for channel information on line : " + format_signed_int(0));
        return -1;
    }
    bool gdp32 = false;
    // Unlike load_gdp_lines, a marker on any line anywhere in the file sets GDP-32 here.
    for (const auto& l : lines)
        if (contains(l, "GDP-32") || contains(l, "ZMT-32") || contains(l, "Humidity")) gdp32 = true;
    const int F = gdp32 ? 1 : 0;
    // highest_channel stays 0 when no gradient channel line is found.
    highest_channel = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // Channels are counted only in gradient blocks whose next line starts with Ry and names
        // neither Cal nor Sys; the channel lines begin two lines after that Ry line.
        if (!contains(lines[i], "Grd")) continue;
        const std::string& ry = lines[i + 1];
        if (!starts_with(ry, "Ry  ") || contains(ry, "Cal") || contains(ry, "Sys")) continue;
        // The frequency line, then the channel lines; the list ends where the
        // block's own channel rule ends it, before any decay or harmonic line.
        for (size_t k = i + 3; k < lines.size(); ++k) {
            const std::string& l = lines[k];
            if (trim_view(l).empty() || contains(l, "Harm") || !gdp_channel_line(l, F)) break;
            const long channel = static_cast<long>(to_long(gdp_columns(l, 1, 1 + static_cast<size_t>(F))));
            // Channels above 24 are reported and passed over without ending the list, and the scan
            // still returns 0.
            if (channel > 24) {
                ui.message("Invalid channel " + format_signed_int(channel) + " encountered on line " +
                           format_signed_int(static_cast<long long>(k + 1)));
                continue;
            }
            highest_channel = std::max<int>(highest_channel, static_cast<int>(channel));
        }
    }
    return 0;
}

}  // namespace korvel
