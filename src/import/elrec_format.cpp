/*
 * Reads survey files of several binary and text kinds into ElrecRecord values and keeps one
 * ElrecSurvey consistent across them. detect_elrec_format settles the kind. For binary files it
 * probes fixed header fields; otherwise it looks at the first non-empty text line. It also counts
 * how many delay windows the file carries. An ElrecReader walks the bytes by kind. For binary
 * kinds read_header must run first, because the records take their channel count, transmitter id
 * and timing from what it stored. next is then called until it stops returning record_read. Array
 * type, a spacing, on-time and window times go through the elrec_check_* functions: the first
 * value seen becomes the survey's, and a later different value comes back as an error message.
 */
#include "import/elrec_format.h"

#include "import/line_read_ahead.h"
#include "shell/date_time.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace korvel {

namespace {

// Little-endian fields at 1-based byte positions; reading past the end of
// the file is an error, as a short read is.
struct Bytes {
    // The whole file or one record, depending on the caller; positions count from the first byte
    // of this view.
    std::string_view b;
    // Throws unless bytes pos .. pos+n-1 all lie in b. For example, with a 10-byte view, need(8,
    // 4) asks for bytes 8 to 11 and throws. Position 0 throws as well, since positions are
    // 1-based.
    void need(size_t pos, size_t n) const {
        if (pos < 1 || pos - 1 + n > b.size()) throw std::out_of_range("Input past end of file");
    }
    // The byte is read as unsigned char, so a byte of 0xFF gives 255, not -1.
    unsigned byte(size_t pos) const {
        need(pos, 1);
        return static_cast<unsigned char>(b[pos - 1]);
    }
    // Low byte first: bytes 0x34 then 0x12 give 0x1234.
    unsigned u16(size_t pos) const { return byte(pos) | (byte(pos + 1) << 8); }
    // Goes through uint16_t and int16_t so that the top bit sign-extends: bytes 0xFF 0xFF give -1,
    // not 65535.
    int i16(size_t pos) const { return static_cast<int16_t>(static_cast<uint16_t>(u16(pos))); }
    // Checks all four bytes up front; the top byte is widened to uint32_t before the 24-bit shift,
    // so a high byte of 0x80 or more does not shift into an int's sign bit.
    int32_t i32(size_t pos) const {
        need(pos, 4);
        const uint32_t v = byte(pos) | (byte(pos + 1) << 8) | (byte(pos + 2) << 16) |
                           (static_cast<uint32_t>(byte(pos + 3)) << 24);
        return static_cast<int32_t>(v);
    }
    // The four bytes are copied bit for bit into a float rather than converted, so the file's IEEE
    // single bits come back as written, NaN and infinity included.
    float single(size_t pos) const {
        const uint32_t v = static_cast<uint32_t>(i32(pos));
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    // Both ends are inclusive: text(3, 23) covers 21 bytes. The slice goes through nul_to_blank
    // before it is returned.
    std::string text(size_t from, size_t to) const {
        need(from, to - from + 1);
        return nul_to_blank(b.substr(from - 1, to - from + 1));
    }
};

// Case-insensitive substring test: both sides go through to_upper first.
bool has_i(std::string_view text, std::string_view what) {
    return to_upper(text).find(to_upper(what)) != std::string::npos;
}

// A value with a leading blank when not negative, as the messages write it.
std::string signed_text(double v) { return format_signed_single(static_cast<float>(v)); }

// Keeps at most n bytes of s; shorter strings come back unchanged.
std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// Every field of a line by the token rule, without the 32-field limit of
// split_tokens (a one-line record holds more).
std::vector<std::string> all_tokens(std::string_view line) {
    std::vector<std::string> out;
    line = trim_view(line);
    while (!line.empty()) out.emplace_back(next_token(line));
    return out;
}

// Only the first field of text; the rest of the line is dropped.
std::string first_token(std::string_view text) {
    text = trim_view(text);
    return std::string(trim_view(next_token(text)));
}

// An index past the end gives a shared empty string, so a short line reads its missing fields as
// "". Those then fail number() and produce the field's message with nothing after it.
const std::string& field(const std::vector<std::string>& f, size_t i) {
    static const std::string empty;
    return i < f.size() ? f[i] : empty;
}

// A field's value; none beyond what a receiver could record, so that every
// value read fits a single-precision column.
constexpr double kLargestValue = 1e30;

// The !(|v| <= limit) form also rejects NaN, since any comparison with NaN is false. So 1e31, an
// infinity or a NaN all give nullopt, the same as unparsable text.
std::optional<double> number(std::string_view text) {
    double v = 0;
    if (!parse_number(text, v) || !(std::fabs(v) <= kLargestValue)) return std::nullopt;
    return v;
}

// The same bound for the values of a binary record.
bool in_range(std::initializer_list<double> values) {
    // Same test as number(): NaN and magnitudes above 1e30 both fail. One bad value among several
    // fails the whole list.
    for (double v : values)
        if (!(std::fabs(v) <= kLargestValue)) return false;
    return true;
}

// A numeric field into out; otherwise the message followed by the field.
bool numeric_field(const std::string& t, const std::string& message, double& out, std::string& error) {
    // On failure out is left untouched and the message gets the raw field text appended, e.g.
    // "Primary Voltage is invalid abc".
    const auto x = number(t);
    if (!x) {
        error = message + t;
        return false;
    }
    out = *x;
    return true;
}

// Day number of a count of seconds since 1 January 1990.
double since_1990(double seconds) { return date_serial(1990, 1, 1) + seconds / 86400.0; }

// kZeroDate marks both an unset survey date and a record with no date; the latter is ignored.
// header_changed is raised only when the survey's range actually grows.
void widen_dates(ElrecSurvey& s, double when) {
    if (when == kZeroDate) return;
    if (s.finish_date == kZeroDate || when > s.finish_date) {
        s.finish_date = when;
        s.header_changed = true;
    }
    if (s.start_date == kZeroDate || when < s.start_date) {
        s.start_date = when;
        s.header_changed = true;
    }
}

// Array names of the text records ("Dipole Dipole", "Pole Dipole", "Grad").
std::string text_array(std::string_view line) {
    // The dipole-dipole names are tested first because "DIPOLE DIPOLE" and "DIPOLE - DIPOLE"
    // contain "POLE DIPOLE" and "POLE - DIPOLE" as substrings; in the other order every
    // dipole-dipole line would read as pole-dipole. Unrecognised lines give an empty name.
    const std::string u = to_upper(line);
    if (u.find("DIPOLE DIPOLE") != std::string::npos || u.find("DIPOLE - DIPOLE") != std::string::npos)
        return "Dipole-Dipole";
    if (u.find("POLE DIPOLE") != std::string::npos || u.find("POLE - DIPOLE") != std::string::npos)
        return "Pole-Dipole";
    if (u.find("GRAD") != std::string::npos) return "Gradient Array";
    return {};
}

// An empty array means text_array found no known name: the message depends on whether the survey
// already has a type. A known name becomes the survey's type if none is set; otherwise it must
// match the trimmed survey type.
std::optional<std::string> check_text_array(ElrecSurvey& s, const std::string& array, std::string_view line) {
    if (array.empty()) {
        if (trim(s.array_type).empty()) return "Array type " + trim(line) + " is not supported ";
        return "Array type has changed from " + s.array_type + " to " + trim(line);
    }
    if (trim(s.array_type).empty()) {
        s.array_type = array;
        return std::nullopt;
    }
    if (trim(s.array_type) != array) return "Array type has changed from " + s.array_type + " to " + trim(line);
    return std::nullopt;
}

// The binary array codes.
std::optional<std::string> check_binary_array(ElrecSurvey& s, unsigned code, std::string& array) {
    // Only codes 0, 1 and 3 are known; every other code, 2 included, is reported as unsupported.
    // array is set before the comparison, so it holds the decoded name even when a mismatch is
    // returned.
    switch (code) {
        case 0: array = "Dipole-Dipole"; break;
        case 1: array = "Pole-Dipole"; break;
        case 3: array = "Gradient Array"; break;
        default: return "Array type " + std::to_string(code) + " is not supported ";
    }
    if (trim(s.array_type).empty()) s.array_type = array;
    else if (trim(s.array_type) != array)
        return "Array type has changed from " + s.array_type + " to " + std::to_string(code);
    return std::nullopt;
}

}  // namespace

// The first field after the first "=", or the first field of the whole text when there is no "=".
// "Vp=12.5" gives "12.5", and "a = 5 m" gives "5".
std::string equals_value(std::string_view text) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) return first_token(text);
    return first_token(text.substr(eq + 1));
}

// The separation in whole spacings: tx 100, rx 40, a 20 gives |60| / 20 = 3. A zero, negative or
// NaN spacing gives 0 instead of dividing.
long elrec_n_level(double tx, double rx, double a) {
    if (!(a > 0)) return 0;
    return static_cast<long>(round_half_even(std::fabs(tx - rx) / a));
}

// ---------------------------------------------------------------------------
// Telling the kinds apart

namespace {

bool binary6_test(const Bytes& f) {
    // The set-up slot must be in the file, with an on-time and a first
    // window a receiver could have used; a short file or one of the other
    // binary kind is not taken.
    if (f.b.size() < kElrec6RecordStart) return false;
    // Header offsets of this kind: start seconds at 2, array code at 1030, channel count at 1032.
    // Values a real header cannot hold rule the file out.
    if (f.i32(2) < 0 || f.u16(1030) > 10 || f.u16(1032) > 10) return false;
    const float on = f.single(1034), first = f.single(1138);
    // The isfinite tests matter because arbitrary bytes can decode as NaN or infinity, which would
    // otherwise slip past the range comparisons.
    return std::isfinite(on) && on >= 1 && on < 1e6f && std::isfinite(first) && first > 0 && first < 1e6f;
}

// A non-negative serial at 1, a channel count of 1 to 10 at 106, and a zero byte at 128 mark this
// binary kind.
bool binary5_test(const Bytes& f) {
    if (f.b.size() < kElrec5RecordStart) return false;
    const int channels = f.i16(106);
    return f.i16(1) >= 0 && channels >= 1 && channels <= 10 && f.byte(128) == 0;
}

}  // namespace

// Any out_of_range thrown while probing is caught below and turns the result into kElrecInvalid
// with the reason in error.
ElrecDetection detect_elrec_format(std::string_view bytes) {
    ElrecDetection d;
    try {
        const Bytes f{bytes};
        // Both tests are run, because their headers can fit the same bytes.
        bool k6 = binary6_test(f), k5 = binary5_test(f);
        if (k6 && k5) {
            // Both headers fit: the one whose records fill the rest of the file whole.
            const bool whole6 = (bytes.size() - kElrec6RecordStart) % kElrec6RecordSize == 0;
            const bool whole5 = (bytes.size() - kElrec5RecordStart) % kElrec5RecordSize == 0;
            if (whole5 && !whole6) k6 = false;
            else k5 = false;
        }
        if (k6) {
            d.kind = kElrecBinary6;
            int j = 0;
            while (j < 20 && f.single(1138 + 4 * static_cast<size_t>(j)) > 0) ++j;
            d.last_window = j;
            if (j == 0) d.kind = kElrecInvalid;
            return d;
        }
        if (k5) {
            d.kind = kElrecBinary5;
            int j = 0;
            while (j < 20 && f.i16(138 + 2 * static_cast<size_t>(j)) >= 1) ++j;
            d.last_window = j;
            if (j == 0) d.kind = kElrecInvalid;
            return d;
        }
        // Text: the first non-empty line decides.
        size_t pos = 0;
        // Lines are split on '\n' only; trailing '\r' and tab characters are peeled off below so
        // that a line holding only them counts as blank.
        std::string_view first;
        bool found = false;
        while (pos < bytes.size()) {
            size_t end = bytes.find('\n', pos);
            if (end == std::string_view::npos) end = bytes.size();
            std::string_view line = trim_view(bytes.substr(pos, end - pos));
            while (!line.empty() && (line.back() == '\r' || line.back() == '\t')) line = trim_view(line.substr(0, line.size() - 1));
            pos = end + 1;
            if (!line.empty()) {
                first = line;
                found = true;
                break;
            }
        }
        if (!found) {
            d.kind = kElrecEmpty;
            return d;
        }
        // Matched anywhere in the first line and in any case, so "Elrec 6 export" qualifies.
        if (has_i(first, "ELREC 6")) {
            d.kind = kElrecText6;
            // Windows: the "M" characters from the first line beginning "M"
            // through the following non-empty lines holding an "M".
            int count = 0;
            bool counting = false;
            size_t p = 0;
            // Counting starts at the first line beginning "M" (that line counts too), passes over
            // blank lines, and stops at the first non-blank line with no 'M'.
            while (p < bytes.size()) {
                size_t end = bytes.find('\n', p);
                if (end == std::string_view::npos) end = bytes.size();
                const std::string_view line = trim_view(bytes.substr(p, end - p));
                p = end + 1;
                if (!counting) {
                    if (starts_with(line, "M")) counting = true;
                    else continue;
                } else if (trim(line).empty() || line == "\r") {
                    continue;
                } else if (line.find('M') == std::string_view::npos) {
                    break;
                }
                // Every 'M' in a counted line adds one, so "M1 M2 M3" followed by "M4 M5" counts 5
                // windows.
                for (char c : line) count += c == 'M';
            }
            // More than 20 windows are capped at 20; no 'M' at all makes the file invalid.
            d.last_window = std::min(count, 20);
            if (count == 0) d.kind = kElrecInvalid;
            return d;
        }
        // The remaining text kinds are told apart by an "IP-6" mark or by a leading '#' or '*'.
        // All three take 10 windows.
        if (has_i(first, "IP-6")) d.kind = kElrecIp6;
        else if (first.front() == '#' || first.front() == '*') d.kind = kElrecTextRecords;
        else d.kind = kElrecTextLines;
        d.last_window = 10;
    } catch (const std::exception& e) {
        // The message names the decoding step and appends the exception's reason.
        d.kind = kElrecInvalid;
        d.error = std::string("An error occurred while decoding the Elrec file format: ") + e.what();
    }
    return d;
}

// ---------------------------------------------------------------------------
// Configuration checks

std::optional<std::string> elrec_check_array(ElrecSurvey& s, const std::string& array) {
    // The first array type seen is kept; any later type must equal its trimmed form.
    if (trim(s.array_type).empty()) {
        s.array_type = array;
        return std::nullopt;
    }
    if (trim(s.array_type) != array) return "Array type has changed from " + s.array_type + " to " + array;
    return std::nullopt;
}

std::optional<std::string> elrec_check_a_spacing(ElrecSurvey& s, double spacing) {
    // The sign is dropped before storing or comparing, so -10 and 10 count as the same spacing.
    spacing = std::fabs(spacing);
    // When the spacing is overridden, record spacings are neither stored nor checked.
    if (s.a_spacing_override) return std::nullopt;
    // Zero stands for "not yet set", so the first record's spacing is taken and the header is
    // marked changed.
    if (s.a_spacing == 0) {
        s.a_spacing = spacing;
        s.header_changed = true;
        return std::nullopt;
    }
    // Compared as floats, so doubles that round to the same single value (10 and 10.0000001) are
    // not reported as a change.
    if (static_cast<float>(s.a_spacing) != static_cast<float>(spacing))
        return "Survey a Spacing has changed from " + signed_text(s.a_spacing) + " to : " + signed_text(spacing);
    return std::nullopt;
}

// Zero means unset, as for the spacing; unlike the spacing, the sign is kept and header_changed is
// not raised.
std::optional<std::string> elrec_check_on_time(ElrecSurvey& s, double on_time) {
    if (s.on_time == 0) {
        s.on_time = on_time;
        return std::nullopt;
    }
    if (static_cast<float>(s.on_time) != static_cast<float>(on_time))
        return "On-time has changed from " + signed_text(s.on_time) + " to " + signed_text(on_time);
    return std::nullopt;
}

std::optional<std::string> elrec_check_windows(ElrecSurvey& s, const std::array<float, 21>& times,
                                               double offset, double integration) {
    // The first call stores windows first .. last plus offset and integration. Later calls compare
    // the same range and report the first window that differs, then the offset, then the
    // integration.
    if (!s.has_windows) {
        s.has_windows = true;
        for (int i = s.first; i <= s.last; ++i) s.times[static_cast<size_t>(i)] = times[static_cast<size_t>(i)];
        s.offset = static_cast<float>(offset);
        s.integration = static_cast<float>(integration);
        return std::nullopt;
    }
    for (int i = s.first; i <= s.last; ++i) {
        const float old = s.times[static_cast<size_t>(i)], now = times[static_cast<size_t>(i)];
        if (old != now)
            return "Delay time " + format_signed_int(i) + " has changed from " + signed_text(old) + " to " +
                   signed_text(now);
    }
    if (s.offset != static_cast<float>(offset))
        return "Offset time has changed from " + signed_text(s.offset) + " to " + signed_text(offset);
    if (s.integration != static_cast<float>(integration))
        return "Chargeability integration time has changed from " + signed_text(s.integration) + " to " +
               signed_text(integration);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Records

ElrecReader::ElrecReader(std::string_view bytes, int kind, ElrecSurvey& survey)
    : bytes_(bytes), kind_(kind), survey_(survey) {
    // Binary readers start at their first record so the header bytes are never taken as records;
    // text kinds begin where pos_ is initialised.
    if (kind_ == kElrecBinary5) pos_ = kElrec5RecordStart;
    if (kind_ == kElrecBinary6) pos_ = kElrec6RecordStart;
}

// Lines end at '\n'. One trailing '\r' is dropped and the rest trimmed. line_ counts every line
// read, blank ones included, so error messages can cite it.
bool ElrecReader::next_line(std::string_view& line) {
    if (pos_ >= bytes_.size()) return false;
    size_t end = bytes_.find('\n', pos_);
    if (end == std::string_view::npos) end = bytes_.size();
    line = bytes_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_view(line);
    // After a last line with no newline pos_ passes the end, so the next call returns false.
    pos_ = end + 1;
    ++line_;
    return true;
}

// Passes over blank lines; false only at end of input.
bool ElrecReader::next_nonempty(std::string_view& line) {
    while (next_line(line))
        if (!line.empty()) return true;
    return false;
}

// Every record starts clean, so nothing leaks from the previous one. Each window value starts at
// -99999, which stays in any window the record does not fill. The date defaults to survey_.today.
void ElrecReader::start_record(ElrecRecord& r) const {
    r = ElrecRecord{};
    // Marker value for windows the record does not supply.
    r.m.fill(-99999.0f);
    r.date_time = survey_.today;
}

// Only the binary kinds have a header. For the text kinds this only resets block_number_ to 1.
std::optional<std::string> ElrecReader::read_header() {
    const Bytes f{bytes_};
    try {
        std::string array;
        if (kind_ == kElrecBinary5) {
            header_.receiver_serial = std::to_string(f.i16(1));
            header_.operator_id = f.text(3, 23);
            header_.job_number = cut(f.text(24, 64), 10);
            header_.channel_count = f.i16(106);
            header_.transmitter_id = std::to_string(f.i16(110));
            if (auto e = check_binary_array(survey_, f.byte(131), array)) return e;
            // The 5 header holds on-time, integration and offset as 16-bit integers. Each is
            // range-checked before the survey sees it, so a bad value is never stored as the
            // survey's.
            const int on = f.i16(132), integration = f.i16(134), offset = f.i16(136);
            if (on <= 0) return "On-time is not positive " + format_signed_int(on);
            if (integration < 0) return "Chargeability integration time is invalid " + format_signed_int(integration);
            if (offset <= 0) return "Offset time value is invalid " + format_signed_int(offset);
            if (auto e = elrec_check_on_time(survey_, on)) return e;
            std::array<float, 21> times{};
            // Slot 0 of times stays 0: windows are numbered 1 to 20, like the survey's.
            for (size_t i = 1; i <= 20; ++i) times[i] = static_cast<float>(f.i16(138 + 2 * (i - 1)));
            if (auto e = elrec_check_windows(survey_, times, offset, integration)) return e;
        } else if (kind_ == kElrecBinary6) {
            header_.receiver_serial = std::to_string(f.byte(1));
            // The header start is seconds since 1990, turned into a day number; the 6 kind dates
            // its records from here.
            header_.start_time = since_1990(f.i32(2));
            header_.operator_id = "";
            header_.job_number = "1";
            header_.transmitter_id = "1";
            if (auto e = check_binary_array(survey_, f.byte(1030), array)) return e;
            header_.channel_count = static_cast<int>(f.u16(1032));
            // Checked before rounding, so a NaN or huge header value is reported rather than
            // rounded.
            if (!in_range({f.single(1034), f.single(1038)})) return "On-time value is invalid " + signed_text(f.single(1034));
            // On-time and offset are stored as floats in this kind and rounded to whole values;
            // this kind passes no integration time, so 0 is checked in its place.
            const double on = static_cast<double>(round_half_even(f.single(1034)));
            const double offset = static_cast<double>(round_half_even(f.single(1038)));
            if (on <= 0) return "On-time is not positive " + signed_text(on);
            if (auto e = elrec_check_on_time(survey_, on)) return e;
            std::array<float, 21> times{};
            for (size_t i = 1; i <= 20; ++i) times[i] = f.single(1138 + 4 * (i - 1));
            for (size_t i = 1; i <= 20; ++i)
                if (!in_range({times[i]})) return "Channel time " + format_signed_int(static_cast<long long>(i)) + " value is invalid";
            if (auto e = elrec_check_windows(survey_, times, offset, 0)) return e;
        }
        block_number_ = 1;
    } catch (const std::exception& e) {
        // A header shorter than the fields read ends up here via Bytes::need.
        return std::string("An error occurred decoding the Elrec binary header: ") + e.what();
    }
    return std::nullopt;
}

// Returns record_read, end_of_file or failed. Any exception from the kind-specific readers becomes
// a failure that cites line_, the line count for text and the record count for binary.
int ElrecReader::next(ElrecRecord& r, std::string& error) {
    start_record(r);
    try {
        switch (kind_) {
            case kElrecTextLines: return next_text_line_record(r, error);
            case kElrecTextRecords:
            case kElrecText6: return next_multi_line_record(r, error);
            case kElrecIp6: return next_ip6_record(r, error);
            case kElrecBinary5: return next_binary5(r, error);
            case kElrecBinary6: return next_binary6(r, error);
            // An unknown or undetected kind cannot be read.
            default: error = kNotElrecFile; return failed;
        }
    } catch (const std::exception& e) {
        error = "An error occurred decoding line " + format_signed_int(line_) + ": " + e.what();
        return failed;
    }
}

// Kind 1: twenty-odd fields on one line.
int ElrecReader::next_text_line_record(ElrecRecord& r, std::string& error) {
    std::string_view line;
    if (!next_nonempty(line)) return end_of_file;
    const auto f = all_tokens(line);
    size_t k = 0;
    // take hands out the fields in order. After a failed num, f[k - 1] is the field just read,
    // which is what the messages quote.
    auto take = [&]() -> const std::string& { return field(f, k++); };
    auto num = [&](const std::string& message, double& out) { return numeric_field(take(), message, out, error); };
    double v = 0;
    if (!num("Channel Number is invalid ", v)) return failed;
    // Whole-number fields are rounded with round_half_even rather than truncated.
    r.channel = static_cast<long>(round_half_even(v));
    r.transmitter_id = cut(trim(take()), 16);
    if (!num("Array type index is invalid ", v)) return failed;
    const long index = static_cast<long>(round_half_even(v));
    // This kind's own array index table: 0, 1, 2 and 8 are known, and every other index is
    // refused.
    switch (index) {
        case 0: r.array_type = "Dipole-Dipole"; break;
        case 1: r.array_type = "Pole-Dipole"; break;
        case 2: r.array_type = "Pole-Pole"; break;
        case 8: r.array_type = "DH Dipole-Dipole"; break;
        default: error = "Array type " + f[k - 1] + " is not supported "; return failed;
    }
    if (auto e = elrec_check_array(survey_, r.array_type)) return error = *e, failed;
    if (!num("Primary Voltage is invalid ", r.vp)) return failed;
    if (!num("Transmitter Current is invalid ", v)) return failed;
    // The current field is divided by 1000 before it is stored in current_a.
    r.current_a = v / 1000.0;
    if (!num("Apparent Resistivity value is invalid ", r.apparent_resistivity)) return failed;
    if (!num("Transmitter location is invalid ", v)) return failed;
    // Rounded first, then scaled: a field of 12.6 with a survey scale of 25 gives 13 × 25 = 325.
    r.tx = static_cast<double>(round_half_even(v)) * survey_.scale;
    if (!num("Receiver location is invalid ", v)) return failed;
    r.rx = static_cast<double>(round_half_even(v)) * survey_.scale;
    if (!num("a Spacing is invalid : ", r.a_spacing)) return failed;
    // A spacing that parses but is zero or negative is refused here, before the survey check,
    // which drops the sign.
    if (r.a_spacing <= 0) return error = "a Spacing is not positive : " + f[k - 1], failed;
    if (auto e = elrec_check_a_spacing(survey_, r.a_spacing)) return error = *e, failed;
    r.line_name = trim(take());
    if (!num("Self Potential value is invalid ", r.sp)) return failed;
    if (!num("On-time value is invalid ", r.on_time)) return failed;
    if (r.on_time <= 0) return error = "On-time is not positive " + f[k - 1], failed;
    if (auto e = elrec_check_on_time(survey_, r.on_time)) return error = *e, failed;
    if (!num("Standard deviation value is invalid ", r.std_dev)) return failed;
    if (!num("Contact Resistance value is invalid ", r.contact_resistance)) return failed;
    if (!num("Total Chargeability value is invalid : ", r.total_m)) return failed;
    // Only windows first .. last are on the line, data values first and then times, each run
    // holding last - first + 1 fields.
    for (int i = survey_.first; i <= survey_.last; ++i) {
        if (!num("Channel data " + format_signed_int(i) + " value is invalid : ", v)) return failed;
        r.m[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    for (int i = survey_.first; i <= survey_.last; ++i) {
        if (!num("Channel time " + format_signed_int(i) + " value is invalid : ", v)) return failed;
        r.times[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    if (!num("Offset time value is invalid ", r.offset)) return failed;
    if (!num("Chargeability integration time value is invalid ", r.integration)) return failed;
    if (auto e = elrec_check_windows(survey_, r.times, r.offset, r.integration)) return error = *e, failed;
    if (!num("Number of Cycles is invalid ", v)) return failed;
    r.cycles = static_cast<long>(round_half_even(v));
    // A receiver-rejected reading carries an "X" after its fields.
    r.rejected = to_upper(trim(field(f, k))) == "X";
    // The block number of a one-line record is the line it was read from.
    r.block_number = line_;
    return record_read;
}

// Windows first .. last from the values of the next lines (by
// equals_value), on as many lines as they take.
std::optional<std::string> ElrecReader::read_windows(std::array<float, 21>& out, const char* label) {
    // Collects exactly count values across as many non-blank lines as needed. With windows 1 to 10
    // and two lines of six fields, it takes six and then four, and the last two fields are
    // dropped.
    const size_t count = static_cast<size_t>(survey_.last - survey_.first + 1);
    std::vector<std::string> values;
    std::string_view line;
    while (values.size() < count) {
        if (!next_nonempty(line)) return "The file does not appear to have the correct format : end of file";
        for (const auto& t : all_tokens(line)) {
            if (values.size() == count) break;
            values.push_back(equals_value(t));
        }
    }
    // Values are indexed from first, so window i takes the value at i - first.
    for (int i = survey_.first; i <= survey_.last; ++i) {
        const std::string& t = values[static_cast<size_t>(i - survey_.first)];
        const auto x = number(t);
        if (!x) return label + format_signed_int(i) + " value is invalid : " + t;
        out[static_cast<size_t>(i)] = static_cast<float>(*x);
    }
    return std::nullopt;
}

namespace {

// The values of one line: each field read by equals_value ("Vp=12.5" and
// "12.5" both give 12.5).
std::vector<std::string> line_values(std::string_view line) {
    std::vector<std::string> out;
    for (const auto& t : all_tokens(line)) out.push_back(equals_value(t));
    return out;
}

}  // namespace

// whole_numbers rounds each coordinate before the survey scale is applied. Gradient records give
// the receiver and a line coordinate; other arrays give the transmitter and the receiver.
std::optional<std::string> ElrecReader::read_positions(ElrecRecord& r, bool whole_numbers) {
    std::string_view line;
    if (!next_nonempty(line)) return "The file does not appear to have the correct format : end of file";
    const auto v = line_values(line);
    auto coordinate = [&](const std::string& t, const char* message) -> std::optional<double> {
        const auto x = number(t);
        if (!x) return std::nullopt;
        (void)message;
        return (whole_numbers ? static_cast<double>(round_half_even(*x)) : *x) * survey_.scale;
    };
    if (trim(survey_.array_type) == "Gradient Array") {
        const auto rx = coordinate(field(v, 0), "");
        if (!rx) return "Receiver location is invalid " + field(v, 0);
        const auto coord = number(field(v, 1));
        if (!coord) return "Line coordinate is invalid " + field(v, 1);
        r.rx = *rx;
        // The line name is the rounded coordinate written as text, so 12.4 gives "12".
        r.line_name = std::to_string(round_half_even(*coord));
    } else {
        const auto tx = coordinate(field(v, 0), "");
        if (!tx) return "Transmitter location is invalid " + field(v, 0);
        const auto rx = coordinate(field(v, 1), "");
        if (!rx) return "Receiver location is invalid " + field(v, 1);
        r.tx = *tx;
        r.rx = *rx;
    }
    return std::nullopt;
}

// Must follow read_positions: for gradient records it moves the rx that read_positions set.
std::optional<std::string> ElrecReader::read_spacing_and_line(ElrecRecord& r) {
    std::string_view line;
    if (!next_nonempty(line)) return "The file does not appear to have the correct format : end of file";
    const auto v = line_values(line);
    const auto a = number(field(v, 0));
    if (!a) return "A Spacing is invalid : " + field(v, 0);
    r.a_spacing = *a;
    // Only a zero (or NaN) spacing is refused here; a negative one passes and keeps its sign in
    // r.a_spacing.
    if (!(std::fabs(*a) > 0)) return "a Spacing is not positive : " + field(v, 0);
    if (auto e = elrec_check_a_spacing(survey_, *a)) return e;
    if (trim(survey_.array_type) != "Gradient Array") {
        r.line_name = trim(field(v, 1));
        return std::nullopt;
    }
    // A gradient receiver is moved half a spacing in the spacing's sign direction. rx 100 with a
    // 20 gives rx 110, p1 100, p2 120; with a -20, rx 90, p1 80, p2 100.
    const double half = std::fabs(*a) / 2;
    r.rx += *a < 0 ? -half : half;
    // The half-length has to parse on every record, but only the first gradient record of this
    // reader sets the transmitter.
    const auto h = number(field(v, 1));
    if (!h) return "The transmitter half-length is invalid " + field(v, 1);
    r.p1 = r.rx - half;
    r.p2 = r.rx + half;
    if (!fixed_tx_) {
        fixed_tx_ = true;
        fixed_c1_ = -*h;
        fixed_c2_ = *h;
        fixed_line_ = 0;
    }
    r.has_transmitter = true;
    r.c1 = fixed_c1_;
    r.c2 = fixed_c2_;
    r.transmitter_line = fixed_line_;
    return std::nullopt;
}

// Kinds 2 and 4: a "#" line, then the record's lines in a fixed order.
int ElrecReader::next_multi_line_record(ElrecRecord& r, std::string& error) {
    // Kinds 2 and 4: a "#" line, then a DIPOLE line, an array line, and value lines in a fixed
    // order.
    std::string_view line;
    for (;;) {
        if (!next_nonempty(line)) return end_of_file;
        // Lines before the next "#" line are passed over, so a "NO DATA" block is skipped along
        // with all its lines.
        if (line.front() != '#') continue;
        if (to_upper(line).find("NO DATA") != std::string::npos) continue;  // skipped with its record
        break;
    }
    // After "#", a numeric first field is the block number and the rest is tried as a date.
    // Otherwise the block number counts up from the last one.
    std::string_view rest = trim_view(line.substr(1));
    const std::string first(trim_view(next_token(rest)));
    if (const auto b = number(first)) {
        block_number_ = static_cast<long>(round_half_even(*b));
        if (const auto when = parse_date_text(trim_view(rest))) {
            r.date_time = *when;
            widen_dates(survey_, *when);
        }
    } else {
        ++block_number_;
    }
    r.block_number = block_number_;
    auto format_error = [&](std::string_view l) {
        error = "The file does not appear to have the correct format : " + std::string(l);
        return failed;
    };
    if (!next_nonempty(line)) return format_error("");
    {
        const auto v = line_values(line);
        // The first field must read DIPOLE, in any case; the second is the channel and the fourth
        // the transmitter id.
        if (to_upper(field(v, 0)) != "DIPOLE") return format_error(line);
        const auto ch = number(field(v, 1));
        if (!ch) return error = "Channel Number is invalid " + field(v, 1), failed;
        r.channel = static_cast<long>(round_half_even(*ch));
        r.transmitter_id = cut(trim(field(v, 3)), 16);
    }
    if (!next_nonempty(line)) return format_error("");
    // An unrecognised array line gives an empty name, which check_text_array reports.
    r.array_type = text_array(line);
    if (auto e = check_text_array(survey_, r.array_type, line)) return error = *e, failed;

    auto values_line = [&](std::vector<std::string>& v) {
        if (!next_nonempty(line)) return false;
        v = line_values(line);
        return true;
    };
    auto num = [&error](const std::string& t, const std::string& message, double& out) {
        return numeric_field(t, message, out, error);
    };
    std::vector<std::string> v;
    // Value lines in order: Vp, SP, current and contact resistance; then resistivity, total
    // chargeability and standard deviation; then the window data; then cycles, on-time,
    // integration and offset; then the window times.
    if (!values_line(v)) return format_error("");
    double current = 0;
    if (!num(field(v, 0), "Primary Voltage is invalid ", r.vp) ||
        !num(field(v, 1), "Self Potential value is invalid ", r.sp) ||
        !num(field(v, 2), "Transmitter Current is invalid ", current) ||
        !num(field(v, 3), "Contact Resistance value is invalid ", r.contact_resistance))
        return failed;
    r.current_a = current / 1000.0;
    if (!values_line(v)) return format_error("");
    if (!num(field(v, 0), "Apparent Resistivity value is invalid ", r.apparent_resistivity) ||
        !num(field(v, 1), "Total Chargeability value is invalid : ", r.total_m) ||
        !num(field(v, 2), "Standard deviation value is invalid ", r.std_dev))
        return failed;
    if (auto e = read_windows(r.m, "Channel data ")) return error = *e, failed;
    if (!values_line(v)) return format_error("");
    double cycles = 0;
    if (!num(field(v, 0), "Number of Cycles is invalid ", cycles) ||
        !num(field(v, 1), "On-time value is invalid ", r.on_time) ||
        !num(field(v, 2), "Chargeability integration time value is invalid ", r.integration) ||
        !num(field(v, 3), "Offset time value is invalid ", r.offset))
        return failed;
    r.cycles = static_cast<long>(round_half_even(cycles));
    if (r.on_time <= 0) return error = "On-time is not positive " + field(v, 1), failed;
    if (auto e = elrec_check_on_time(survey_, r.on_time)) return error = *e, failed;
    if (auto e = read_windows(r.times, "Channel time ")) return error = *e, failed;
    if (auto e = elrec_check_windows(survey_, r.times, r.offset, r.integration)) return error = *e, failed;
    // One non-blank line sits between the window times and the positions; its content is not read.
    if (!next_nonempty(line)) return format_error("");  // the line passed over
    // Positions in this kind are whole numbers, so they are rounded before scaling.
    if (auto e = read_positions(r, true)) return error = *e, failed;
    if (auto e = read_spacing_and_line(r)) return error = *e, failed;
    return record_read;
}

// Kind 3: the IP-6 records.
int ElrecReader::next_ip6_record(ElrecRecord& r, std::string& error) {
    // Kind 3: the "#" header line, then a timing line, positions, spacing and line, resistivity,
    // the Vp line, the chargeability line, the windows, and a contact-resistance line.
    std::string_view line;
    for (;;) {
        if (!next_nonempty(line)) return end_of_file;
        if (line.front() == '#') break;
    }
    // Only "#" lines naming a pole array (pole-dipole, or dipole-dipole, which contains "POLE")
    // start a record.
    if (to_upper(line).find("POLE") == std::string::npos) {
        error = "The file does not appear to have the correct format : " + std::string(line);
        return failed;
    }
    const auto tokens = all_tokens(line);
    const auto b = number(field(tokens, 1));
    // Field 1 of the "#" line is the block number; when it does not parse, the previous block
    // number plus one is used.
    block_number_ = b ? static_cast<long>(round_half_even(*b)) : block_number_ + 1;
    r.block_number = block_number_;
    // Field 5 of the same line is the dipole number, stored as the channel.
    const auto ch = number(field(tokens, 5));
    if (!ch) return error = "Dipole Number is invalid " + field(tokens, 5), failed;
    r.channel = static_cast<long>(round_half_even(*ch));
    r.array_type = text_array(line);
    if (auto e = check_text_array(survey_, r.array_type, line)) return error = *e, failed;

    auto num = [&error](const std::string& t, const std::string& message, double& out) {
        return numeric_field(t, message, out, error);
    };
    auto format_error = [&]() {
        error = "The file does not appear to have the correct format : end of file";
        return failed;
    };
    if (!next_nonempty(line)) return format_error();
    auto v = all_tokens(line);
    const std::string mode = trim(field(v, 1));
    double on_s = 0, cycles = 0;
    if (!num(equals_value(field(v, 2)), "On-time value is invalid ", on_s) ||
        !num(equals_value(field(v, 3)), "Number of Cycles is invalid ", cycles))
        return failed;
    // The on-time field is multiplied by 1000 before it is stored and checked.
    r.on_time = on_s * 1000.0;
    r.cycles = static_cast<long>(round_half_even(cycles));
    if (r.on_time <= 0) return error = "On-time is not positive " + equals_value(field(v, 2)), failed;
    if (auto e = elrec_check_on_time(survey_, r.on_time)) return error = *e, failed;
    // This kind's files give no window times, so they come from one of two fixed tables chosen by
    // the mode field.
    static constexpr float mode1[] = {160, 160, 160, 160, 160, 160, 160, 160, 160, 160};
    static constexpr float other[] = {50, 50, 80, 80, 140, 140, 230, 230, 360, 360};
    // Only a mode that is wholly the number 1 selects the first table; anything else, including
    // "1a", takes the other.
    const bool first_mode = leading_number(mode) == 1 && is_numeric(mode);
    for (size_t i = 1; i <= 10; ++i) r.times[i] = first_mode ? mode1[i - 1] : other[i - 1];
    r.offset = first_mode ? 240 : 50;
    r.integration = first_mode ? 450 : 1260;
    // All ten table slots are filled, but the survey compares only first .. last.
    if (auto e = elrec_check_windows(survey_, r.times, r.offset, r.integration)) return error = *e, failed;

    // Positions here keep their fractions; they are scaled but not rounded.
    if (auto e = read_positions(r, false)) return error = *e, failed;
    if (auto e = read_spacing_and_line(r)) return error = *e, failed;
    if (!next_nonempty(line)) return format_error();
    v = line_values(line);
    if (!num(field(v, 0), "Apparent Resistivity value is invalid ", r.apparent_resistivity)) return failed;
    if (!next_nonempty(line)) return format_error();
    v = line_values(line);
    double current = 0;
    if (!num(field(v, 0), "Primary Voltage is invalid ", r.vp) ||
        !num(field(v, 2), "Self Potential value is invalid ", r.sp) ||
        !num(field(v, 3), "Transmitter Current is invalid ", current))
        return failed;
    r.current_a = current / 1000.0;
    if (!next_nonempty(line)) return format_error();
    v = line_values(line);
    if (!num(field(v, 0), "Total Chargeability value is invalid : ", r.total_m) ||
        !num(field(v, 1), "Standard deviation value is invalid ", r.std_dev))
        return failed;
    if (auto e = read_windows(r.m, "Channel data ")) return error = *e, failed;
    if (!next_nonempty(line)) return format_error();
    // The contact resistance is the first field, and after three more fields are skipped, the rest
    // of the line (cut to 16 bytes) is the transmitter id.
    std::string_view rest = line;
    const std::string rc(trim_view(next_token(rest)));
    if (!num(equals_value(rc), "Contact Resistance value is invalid ", r.contact_resistance)) return failed;
    for (int i = 0; i < 3; ++i) next_token(rest);
    r.transmitter_id = cut(trim(rest), 16);
    return record_read;
}

namespace {

// A gradient record of a binary kind: its transmitter, fixed by the first
// record of each line.
struct GradientTx {
    double c1, c2, line;
};

}  // namespace

// Fixed-size records after the header. The time of each record is read first, since a time below 1
// marks the end.
int ElrecReader::next_binary5(ElrecRecord& r, std::string& error) {
    if (pos_ >= bytes_.size()) return end_of_file;
    ++line_;
    // The view holds at most one record, so reads beyond it throw instead of reaching into the
    // next record.
    const Bytes f{bytes_.substr(pos_, std::min(kElrec5RecordSize, bytes_.size() - pos_))};
    const int32_t seconds = f.i32(1);
    // pos_ is moved to the end, so every later call also returns end_of_file.
    if (seconds < 1) {
        pos_ = bytes_.size();
        return end_of_file;
    }
    // A truncated last record throws here; next reports it as a failure for that record.
    f.need(1, kElrec5RecordSize);
    pos_ += kElrec5RecordSize;
    const double scale = survey_.scale;
    r.date_time = since_1990(seconds);
    widen_dates(survey_, r.date_time);
    r.block_number = block_number_;
    r.array_type = survey_.array_type;
    r.transmitter_id = header_.transmitter_id;
    ++records_;
    const long count = header_.channel_count > 0 ? header_.channel_count : 1;
    // Channels follow record order: with 4 channels the fifth record gets (5 - 1) % 4 + 1 = 1. A
    // channel count of 0 or less counts as 1.
    r.channel = (records_ - 1) % count + 1;
    if (!in_range({f.single(5), f.single(9), f.single(13), f.single(17), f.single(21), f.single(25)}))
        return error = "Record " + format_signed_int(line_) + " holds a position out of range", failed;
    // Positions are multiplied by the survey scale; the spacing is not.
    const double receiver = f.single(5) * scale;
    const double a = f.single(13);
    if (auto e = elrec_check_a_spacing(survey_, a)) return error = *e, failed;
    r.a_spacing = a;
    // Gradient records place the receiver half a spacing along, as the text kinds do. The line
    // comes from 9 and the transmitter from 17, 21 and 25. Other arrays read the transmitter at 9
    // and the line at 17.
    if (trim(survey_.array_type) == "Gradient Array") {
        const double half = std::fabs(a) / 2;
        const double point = receiver + (a < 0 ? -half : half);
        r.rx = point;
        r.p1 = point - half;
        r.p2 = point + half;
        // The line name is the number formatted with the "0" pattern.
        r.line_name = format_number(f.single(9), "0");
        r.has_transmitter = true;
        r.c1 = f.single(17) * scale;
        r.c2 = f.single(21) * scale;
        r.transmitter_line = f.single(25) * scale;
    } else {
        r.rx = receiver;
        r.tx = f.single(9) * scale;
        r.line_name = format_number(f.single(17), "0");
    }
    // Record fields: contact resistance 29, cycles 33 (16-bit), SP 35, Vp 39, total chargeability
    // 43.
    r.contact_resistance = f.single(29);
    r.cycles = f.i16(33);
    r.sp = f.single(35);
    r.vp = f.single(39);
    r.total_m = f.single(43);
    // Window i is at 47 + 4(i - 1), so window 20 ends at 126, just before the standard deviation
    // at 127.
    for (int i = survey_.first; i <= survey_.last && i <= 20; ++i)
        r.m[static_cast<size_t>(i)] = f.single(47 + 4 * static_cast<size_t>(i - 1));
    r.std_dev = f.single(127);
    // The current field is divided by 1000 before it is stored in current_a.
    r.current_a = f.single(131) / 1000.0;
    r.apparent_resistivity = f.single(135);
    // The 5 records carry no timing; it comes from what read_header put in the survey.
    r.on_time = survey_.on_time;
    r.offset = survey_.offset;
    r.integration = survey_.integration;
    return record_read;
}

int ElrecReader::next_binary6(ElrecRecord& r, std::string& error) {
    if (pos_ >= bytes_.size()) return end_of_file;
    ++line_;
    const Bytes f{bytes_.substr(pos_, std::min(kElrec6RecordSize, bytes_.size() - pos_))};
    // Unlike the 5 kind, the record must be whole before anything is read; there is no end marker.
    f.need(1, kElrec6RecordSize);
    pos_ += kElrec6RecordSize;
    // One minute per record from the header start: records_ is read before the increment, so the
    // first record gets the start time and the third gets start plus 120 seconds.
    r.date_time = header_.start_time + 60.0 * static_cast<double>(records_) / 86400.0;
    ++records_;
    widen_dates(survey_, r.date_time);
    r.block_number = block_number_;
    r.array_type = survey_.array_type;
    r.transmitter_id = header_.transmitter_id;
    if (!in_range({f.single(17), f.single(21), f.single(25), f.single(29), f.single(33), f.single(41),
                   f.single(273)}))
        return error = "Record " + format_signed_int(line_) + " holds a position out of range", failed;
    const double c1 = f.single(17), c2 = f.single(21), p1 = f.single(25), p2 = f.single(29);
    // The spacing is the receiver dipole's length, positive by construction; equal P1 and P2 give
    // 0 and are refused.
    const double a = std::fabs(p2 - p1);
    if (!(a > 0)) return error = "a Spacing is not positive : " + format_general(a), failed;
    if (auto e = elrec_check_a_spacing(survey_, a)) return error = *e, failed;
    r.a_spacing = a;
    // The line name is the number formatted with the "0.0" pattern. None of this kind's positions
    // are multiplied by the survey scale.
    r.line_name = format_number(f.single(41), "0.0");
    if (trim(survey_.array_type) == "Gradient Array") {
        r.p1 = p1;
        r.p2 = p2;
        r.rx = (p1 + p2) / 2;
        r.has_transmitter = true;
        r.c1 = c1;
        r.c2 = c2;
        r.transmitter_line = f.single(33);
    } else {
        // The record gives all four electrodes; the store works from the
        // inner ones (C2 and P1 of a forward reading), so that the N level
        // counts the gap between the dipoles, not between their centres.
        const double tx_centre = (c1 + c2) / 2, rx_centre = (p1 + p2) / 2;
        // With C1 0, C2 10, P1 40, P2 50, the transmitter centre 5 lies before 45, so tx is 10 and
        // rx is 40. With a spacing of 10, elrec_n_level then gives 3. A reversed reading takes the
        // opposite inner pair.
        if (tx_centre <= rx_centre) {
            r.tx = std::max(c1, c2);
            r.rx = std::min(p1, p2);
        } else {
            r.tx = std::min(c1, c2);
            r.rx = std::max(p1, p2);
        }
    }
    r.sp = f.single(65);
    r.vp = f.single(69);
    r.current_a = f.single(73) / 1000.0;
    r.apparent_resistivity = f.single(77);
    r.total_m = f.single(81);
    r.std_dev = f.single(85);
    for (int i = survey_.first; i <= survey_.last && i <= 20; ++i)
        r.m[static_cast<size_t>(i)] = f.single(169 + 4 * static_cast<size_t>(i - 1));
    // The stored channel is counted from 0, so one is added.
    r.channel = f.i16(251) + 1;
    // Cycles are stored as a float and rounded.
    r.cycles = static_cast<long>(round_half_even(f.single(273)));
    r.contact_resistance = f.single(277);
    r.on_time = survey_.on_time;
    r.offset = survey_.offset;
    r.integration = survey_.integration;
    return record_read;
}

// survey is taken by value, so the configuration the scan stores stays in this copy and the
// caller's survey is not changed.
std::vector<std::string> elrec_file_line_names(std::string_view bytes, int kind, ElrecSurvey survey,
                                               Interaction* ui) {
    std::vector<std::string> names;
    ElrecReader reader(bytes, kind, survey);
    ReadAheadTurns turn(ui);
    try {
        // read_header returns a message only on error; a bad binary header gives no names at all.
        if (reader.binary() && reader.read_header()) return names;
        ElrecRecord r;
        std::string error;
        // Stops at the first record that is not read, whether at end of file or on failure; the
        // error text is not used here.
        while (reader.next(r, error) == ElrecReader::record_read) {
            turn();
            // Each record's line name is passed to add_line_met in file order.
            add_line_met(names, r.line_name);
        }
    } catch (const std::exception&) {
        // The import stops at the same record, with its reason.
    }
    return names;
}

}  // namespace korvel
