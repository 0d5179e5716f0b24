/*
 * Reads the text lines of a Res2dinv data file into an ElectrodeFile: the header fields come
 * first, in a fixed order, through a Lines cursor that skips blank lines and keeps the number of
 * the line last read for each DamagedLine. Then comes one row per data point. A classic-array row
 * gives x, a and sometimes n, which classic_positions turns into four electrode positions, shifted
 * back from a mid-point when the x-location type is 1. A general-array row states each electrode's
 * x and z. Each row's value is kept as a resistance or as an apparent resistivity, and with IP it
 * adds one window. settle_positions runs once all rows are in.
 */
#include "import/res2dinv_format.h"

#include "import/measurement_text.h"
#include "processing/geometry.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// The numbers of a line, blanks or commas between them.
std::vector<double> numbers(const std::string& line, std::size_t n, std::string_view what) {
    // Commas become blanks so that "1.0,2.5" and "1.0 2.5" split into the same words; each word is
    // read by number_field, which names line n in its error.
    std::string spaced = line;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::vector<double> values;
    for (const auto w : split_words(spaced)) values.push_back(number_field(w, n, what));
    return values;
}

// A cursor over the file's lines: at_ is the index of the next unread line, and number_ is the
// 1-based number of the line next last returned, which the errors quote.
class Lines {
public:
    explicit Lines(const std::vector<std::string>& lines) : lines_(lines) {}
    // The next line that is not empty, and its number.
    const std::string& next(std::string_view what) {
        while (at_ < lines_.size() && trim(lines_[at_]).empty()) ++at_;
        // Running out of lines while a field is still expected is reported against the last line
        // of the file.
        if (at_ == lines_.size()) throw DamagedLine(lines_.size(), "the file ends before " + std::string(what));
        number_ = at_ + 1;
        return lines_[at_++];
    }
    // The line's first number as a whole number from lo to hi.
    long whole_number_line(std::string_view what, long lo, long hi);
    double number(std::string_view what) {
        const std::string& line = next(what);
        const auto words = split_words(line);
        // An empty view is passed when the line has no words, so number_field reports that line
        // rather than reading past it.
        return number_field(words.empty() ? std::string_view() : words[0], number_, what);
    }
    std::size_t line_number() const { return number_; }
    // Looks ahead without moving at_: it is true when the next non-empty line starts with a
    // number, which tells the type 11 header whether the optional measurement-type text line is
    // there.
    bool next_is_number() {
        std::size_t k = at_;
        while (k < lines_.size() && trim(lines_[k]).empty()) ++k;
        if (k == lines_.size()) return false;
        const auto words = split_words(lines_[k]);
        return !words.empty() && is_numeric(words[0]);
    }

private:
    const std::vector<std::string>& lines_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
};

// A value passes only when whole_number finds it within lo..hi and converting back gives exactly
// v, so 3.0 is read as 3 and 3.5 fails.
long whole(double v, long lo, long hi, std::size_t n, std::string_view what) {
    const auto w = whole_number(v, lo, hi);
    if (!w || static_cast<double>(*w) != v) throw DamagedLine(n, std::string(what) + " is not a whole number from " + std::to_string(lo) + " to " +
                                     std::to_string(hi));
    return static_cast<long>(*w);
}

ElectrodePosition at(double x, double z = 0) {
    ElectrodePosition e;
    e.x = x;
    e.z = z;
    return e;
}

ElectrodePosition remote() {
    ElectrodePosition e;
    e.remote = true;
    return e;
}

// The electrodes of a classic array from its first electrode at x0.
void classic_positions(long type, double x0, double a, double n, ElectrodeMeasurement& m, std::size_t line) {
    // Positions are in steps of a from x0. For example, dipole-dipole with x0 = 0, a = 10 and n =
    // 2 gives B 0, A 10, M 30, N 40. Reverse pole-dipole with x0 = 0, a = 5 and n = -2 gives N 0,
    // M 5, A 15.
    switch (type) {
        case 1:  // Wenner alpha: A M N B
            m.a = at(x0), m.m = at(x0 + a), m.n = at(x0 + 2 * a), m.b = at(x0 + 3 * a);
            break;
        case 2:  // pole-pole: A M, B and N far
            m.a = at(x0), m.m = at(x0 + a), m.b = remote(), m.n = remote();
            break;
        case 3:  // dipole-dipole: B A M N
            m.b = at(x0), m.a = at(x0 + a), m.m = at(x0 + a + n * a), m.n = at(x0 + 2 * a + n * a);
            break;
        case 4:  // Wenner beta: B A M N
            m.b = at(x0), m.a = at(x0 + a), m.m = at(x0 + 2 * a), m.n = at(x0 + 3 * a);
            break;
        case 5:  // Wenner gamma: A M B N
            m.a = at(x0), m.m = at(x0 + a), m.b = at(x0 + 2 * a), m.n = at(x0 + 3 * a);
            break;
        case 6:  // pole-dipole, forward (n > 0: A M N) or reverse (n < 0: N M A)
            m.b = remote();
            if (n > 0)
                m.a = at(x0), m.m = at(x0 + n * a), m.n = at(x0 + n * a + a);
            else
                m.n = at(x0), m.m = at(x0 + a), m.a = at(x0 + a - n * a);
            break;
        case 7:  // Wenner-Schlumberger: A M N B
            m.a = at(x0), m.m = at(x0 + n * a), m.n = at(x0 + n * a + a), m.b = at(x0 + 2 * n * a + a);
            break;
        default:
            throw DamagedLine(line, "array type " + std::to_string(type) + " is not read");
    }
}

// Moves a row stated by its mid-point to the position of its first electrode.
void from_mid_point(ElectrodeMeasurement& m) {
    // The shift is half the span of the electrodes that are not remote. For example, Wenner alpha
    // at x = 10 with a = 5 first lands at 10, 15, 20, 25; the span of 15 moves it by 7.5 to
    // 2.5..17.5, centred on 10.
    double lo = 0, hi = 0;
    bool any = false;
    for (const ElectrodePosition* e : {&m.a, &m.b, &m.m, &m.n}) {
        if (e->remote) continue;
        lo = any ? std::min(lo, e->x) : e->x;
        hi = any ? std::max(hi, e->x) : e->x;
        any = true;
    }
    const double shift = (hi - lo) / 2;
    for (ElectrodePosition* e : {&m.a, &m.b, &m.m, &m.n})
        if (!e->remote) e->x -= shift;
}

long Lines::whole_number_line(std::string_view what, long lo, long hi) {
    const double v = number(what);
    return whole(v, lo, hi, number_, what);
}

}  // namespace

void parse_res2dinv(const std::vector<std::string>& lines, ElectrodeFile& file) {
    file.instrument = kRes2dinvReceiver;
    file.units = LengthUnit::metres;
    Lines in(lines);
    // An all-blank title line leaves file.sequences as it was.
    const std::string title = trim(in.next("the title"));
    if (!title.empty()) file.sequences = {title};
    const double spacing = in.number("the unit electrode spacing");
    // Written as !(spacing > 0), the test also rejects a NaN spacing.
    if (!(spacing > 0)) throw DamagedLine(in.line_number(), "the unit electrode spacing is not positive");
    // The header range is 1..15, but only 11 and 1..7 are read further; the rest fail below.
    const long type = in.whole_number_line("the array type", 1, 15);
    bool resistance = false;
    // Type 11 has a sub-array line. If a text line follows instead of a number, it names the
    // measurement type, and its number on the next line is 1 when the values are resistances.
    if (type == 11) {
        in.whole_number_line("the sub-array type", 0, 15);
        if (!in.next_is_number()) {
            in.next("the measurement type");
            resistance = in.whole_number_line("the measurement type", 0, 1) == 1;
        }
    } else if (type < 1 || type > 7) {
        throw DamagedLine(in.line_number(), "array type " + std::to_string(type) + " is not read");
    }
    const long count = in.whole_number_line("the number of data points", 0, 10000000);
    const long x_type = in.whole_number_line("the type of x-location", 0, 3);
    // Type 11 rows state each electrode's x, so only classic-array rows are moved from a
    // mid-point.
    const bool mid_point = type != 11 && x_type == 1;
    const bool ip = in.whole_number_line("the IP flag", 0, 1) == 1;
    double delay = 0, integration = 0;
    double ip_scale = 1;
    if (ip) {
        // The quantity and unit are matched upper-cased, so "msec" and "MSEC" are read alike.
        const std::string quantity = to_upper(trim(in.next("the IP quantity")));
        const std::string unit = to_upper(trim(in.next("the IP unit")));
        const std::string& timing_line = in.next("the IP delay and integration time");
        const auto t = numbers(timing_line, in.line_number(), "the IP timing");
        if (t.size() < 2) throw DamagedLine(in.line_number(), "the IP timing needs a delay and an integration time");
        // Res2dinv states these times in seconds.
        delay = t[0] * 1000;
        integration = t[1] * 1000;
        // Any quantity whose name lacks "CHARGE", such as a phase, marks the windows as not being
        // chargeabilities.
        if (quantity.find("CHARGE") == std::string::npos) file.windows_are_chargeabilities = false;
        if (unit.find("MSEC") != std::string::npos) {
            if (!(integration > 0))
                throw DamagedLine(in.line_number(), "chargeabilities in msec need a positive integration time");
            // An integrated decay in mV·ms/V is divided by the width: with 260 ms the scale is
            // about 3.846, so a value of 26 becomes 100.
            ip_scale = 1000 / integration;
        }
        file.timing.delay_ms = delay;
        file.timing.widths_ms = {integration};
    }
    // Exactly count rows are read; lines after them are ignored, and too few lines raise a
    // DamagedLine.
    for (long k = 0; k < count; ++k) {
        const std::string& row = in.next("every data point is read");
        const std::size_t n = in.line_number();
        const auto v = numbers(row, n, "a data value");
        ElectrodeMeasurement m;
        std::size_t next = 0;
        if (type == 11) {
            if (v.empty()) throw DamagedLine(n, "a data point needs its number of electrodes");
            // A general-array row is: number of electrodes (2 to 4), then an x and z pair for each
            // electrode, then the value.
            const long electrodes = whole(v[0], 2, 4, n, "the number of electrodes");
            // For example, four electrodes need 1 + 8 + 1 = 10 numbers.
            if (v.size() < 1 + 2 * static_cast<std::size_t>(electrodes) + 1)
                throw DamagedLine(n, "a data point of " + std::to_string(electrodes) +
                                         " electrodes needs their x and z and a value");
            std::vector<ElectrodePosition> e;
            for (long j = 0; j < electrodes; ++j) e.push_back(at(v[1 + 2 * j], v[2 + 2 * j]));
            m.a = e[0];
            // With three electrodes B is remote and the second and third are M and N; with two,
            // only A and M stay in place.
            if (electrodes == 4) m.b = e[1], m.m = e[2], m.n = e[3];
            if (electrodes == 3) m.b = remote(), m.m = e[1], m.n = e[2];
            if (electrodes == 2) m.b = remote(), m.m = e[1], m.n = remote();
            next = 1 + 2 * static_cast<std::size_t>(electrodes);
        } else {
            // Only types 3, 6 and 7 carry an n column; the others use n = 1 in classic_positions.
            const bool with_n = type == 3 || type == 6 || type == 7;
            const std::size_t needed = with_n ? 4 : 3;
            if (v.size() < needed) throw DamagedLine(n, "a data point needs x, a" + std::string(with_n ? ", n" : "") + " and a value");
            const double x = v[0], a = v[1], nn = with_n ? v[2] : 1;
            if (!(a > 0)) throw DamagedLine(n, "the electrode spacing a is not positive");
            // For pole-dipole the sign of n picks the direction, and n = 0 would put M on A.
            if (with_n && nn == 0) throw DamagedLine(n, "the factor n is zero");
            classic_positions(type, x, a, nn, m, n);
            if (mid_point) from_mid_point(m);
            // The value's index is the last required column: 2 for "x a value" and 3 for "x a n
            // value".
            next = needed - 1;
        }
        const double value = v[next];
        if (resistance) {
            m.resistance = value;
        } else {
            // The resistance with its sign, from the positions' geometric factor.
            m.file_rhoa = value;
            auto stated = [](const ElectrodePosition& p) { return StatedElectrode{p.x, p.y, p.z, p.remote}; };
            const double k = stated_geometric_factor({stated(m.a), stated(m.b), stated(m.m), stated(m.n)});
            // When the geometric factor is null or zero, m.resistance is left unset and only the
            // file's value is kept.
            if (k != kNullValue && k != 0) m.resistance = value / k;
        }
        if (ip) {
            // The IP value is the column right after the resistivity or resistance.
            if (v.size() <= next + 1) throw DamagedLine(n, "the IP value is missing");
            MeasuredWindow w;
            w.start_ms = delay;
            w.width_ms = integration;
            w.value = v[next + 1] * ip_scale;
            m.windows.push_back(w);
            m.total_chargeability = w.value;
        }
        file.measurements.push_back(std::move(m));
    }
    // This runs once, after every row has been read.
    settle_positions(file);
}

std::string read_res2dinv_file(const std::string& path, ElectrodeFile& file) {
    return read_measurement_file(path, parse_res2dinv, file);
}

}  // namespace korvel
