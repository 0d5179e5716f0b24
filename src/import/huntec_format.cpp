/*
 * Decodes the Huntec receiver text file. HuntecBlockSource splits the file into header blocks,
 * each opened by a marker line and closed by its Date line, and readings of two non-blank lines
 * each; a marker met while reading is held in pending_ so the next next_header starts from it.
 * decode_huntec_header_block pulls the header fields out of a block in a fixed key order, checks
 * the spacing and widens the survey's date range. decode_huntec_reading turns a reading's two
 * lines into values, positions and window chargeabilities and checks the N level against the
 * spacing. huntec_file_line_names runs the block source and header decoder over the whole file
 * only to collect the line names the blocks confirm.
 */
#include "import/huntec_format.h"

#include "import/line_read_ahead.h"
#include "processing/geometry.h"
#include "shell/date_time.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <cmath>
#include <stdexcept>

namespace korvel {

namespace {

// A marker is any line containing kHuntecMarker anywhere, not only at its start.
bool is_marker(std::string_view line) { return line.find(kHuntecMarker) != std::string_view::npos; }

// Truncates to at most n characters; shorter text is returned as is.
std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// The trimmed text after the first ":".
std::string after_colon(std::string_view line) {
    const size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string() : trim(line.substr(colon + 1));
}

// The first token of the trimmed text, itself trimmed.
std::string first_token_of(std::string_view text) {
    text = trim_view(text);
    return std::string(trim_view(next_token(text)));
}

// The trimmed text after a label on the same line; empty without it.
std::string after_label(std::string_view text, std::string_view label) {
    const size_t at = text.find(label);
    return at == std::string_view::npos ? std::string() : trim(text.substr(at + label.size()));
}

// A field's value; none beyond what a receiver could record, so that every
// value read fits a single-precision column.
std::optional<double> number(std::string_view text) {
    double v = 0;
    // The negated test also rejects NaN, which compares false with 1e30; 1e30 itself passes, 1e31
    // gives nullopt.
    if (!parse_number(text, v) || !(std::fabs(v) <= 1e30)) return std::nullopt;
    return v;
}

// 99999 in a reading field means missing.
double reading_value(double v) { return v == 99999 ? -99999.0 : v; }

}  // namespace

// Skips lines that are empty or blank; on success the returned line carries its file line number.
bool HuntecBlockSource::next_non_blank(BlockLine& line) {
    while (reader_.next(line.text)) {
        if (!trim_view(line.text).empty()) {
            line.file_line = reader_.line_number();
            return true;
        }
    }
    return false;
}

// A block runs from a marker line up to and including the first line starting with "Date"; end of
// file before that still returns the lines gathered as a block, leaving the missing date to the
// decoder.
HuntecBlockSource::Result HuntecBlockSource::next_header(std::vector<BlockLine>& block) {
    block.clear();
    BlockLine first;
    // A marker held back by next_reading starts this block, so it is used before reading further.
    if (pending_) {
        first = std::move(*pending_);
        pending_.reset();
    } else if (!next_non_blank(first)) {
        return Result::end_of_file;
    }
    // The first non-blank line must be a marker; otherwise its line number is kept for the error
    // and block stays empty.
    if (!is_marker(first.text)) {
        error_line_ = first.file_line;
        return Result::not_a_header;
    }
    block.push_back(std::move(first));
    BlockLine line;
    while (next_non_blank(line)) {
        if (block.size() >= kHuntecMaxBlockLines) {
            error_line_ = reader_.line_number() - static_cast<long>(block.size());
            return Result::too_long;
        }
        const bool date = starts_with(trim_view(line.text), "Date");
        block.push_back(line);
        if (date) break;
    }
    return Result::block;
}

// Returns marker whether the marker is met as the first or the second line of a reading.
HuntecBlockSource::Result HuntecBlockSource::next_reading(std::array<BlockLine, 2>& reading) {
    for (int i = 0; i < 2; ++i) {
        BlockLine line;
        // A marker already held, from the previous reading's separator, ends the readings before
        // anything is read.
        if (pending_) return Result::marker;
        if (!next_non_blank(line)) return Result::end_of_file;
        if (is_marker(line.text)) {
            pending_ = std::move(line);
            return Result::marker;
        }
        reading[static_cast<size_t>(i)] = std::move(line);
    }
    // The separator after a reading is passed over; a marker line there
    // still starts the next header block.
    std::string separator;
    // The separator is read raw, blank or not, and any non-marker text in it is dropped.
    if (reader_.next(separator) && is_marker(separator))
        pending_ = BlockLine{separator, reader_.line_number()};
    return Result::block;
}

std::optional<std::string> decode_huntec_header_block(const std::vector<BlockLine>& lines, HuntecSurvey& survey,
                                                      HuntecHeader& h, const HuntecConfirmLine& confirm) {
    // Counted before any check, then replaced by the spread number once that is read, so a block
    // that fails early still advances the count.
    ++survey.header_number;
    // A block of ten or fewer lines fails before any key is sought.
    if (lines.size() <= 10) return "Not enough lines in block";
    std::vector<std::string> text;
    text.reserve(lines.size());
    for (const auto& l : lines) text.push_back(trim(l.text));
    const size_t last = text.size() - 1;
    // Each key on a line after the previous key's, before the block's last line.
    size_t from = 1;
    // from starts at 1, so the marker line is never matched; a miss leaves from where it was.
    auto find = [&](std::string_view key, bool may_be_last = false) -> std::optional<size_t> {
        const size_t end = may_be_last ? text.size() : last;
        for (size_t i = from; i < end; ++i)
            if (text[i].find(key) != std::string::npos) {
                from = i + 1;
                return i;
            }
        return std::nullopt;
    };

    const auto spread = find("Spread");
    if (!spread) return "Spread number not found in block";
    const std::string spread_text = after_colon(text[*spread]);
    const auto spread_value = number(spread_text);
    if (!spread_value) return "Spread number is not numeric " + spread_text;
    h.spread = static_cast<int>(round_half_even(*spread_value));
    // The survey's header number follows the block's rounded spread number.
    survey.header_number = h.spread;

    const auto client = find("Client");
    if (!client) return "Client line not found in block";
    h.tx_model = cut(after_label(text[*client], "Tx   -"), 32);
    const auto area = find("Area");
    if (!area) return "Area line not found in block";
    h.rx_model = cut(after_label(text[*area], "Rx   -"), 32);
    const auto project = find("Project #");
    if (!project) return "Project number line not found in block";
    {
        const std::string value = after_colon(text[*project]);
        std::string_view rest = value;
        // The job number is the first token after the colon, cut to 10 characters; the low-pass
        // filter is sought in the rest of that line and the notch filter on the next line, which
        // does not move the search start.
        h.job_number = cut(std::string(trim_view(next_token(rest))), 10);
        h.low_pass = cut(after_label(rest, "LP Filter    -"), 4);
        h.notch = *project + 1 < text.size() ? cut(after_label(text[*project + 1], "Notch Filter -"), 20) : "";
    }

    const auto line = find("Line");
    if (!line) return "Survey Line Number line not found in block";
    // The line name and the first delay share one line: the name is the first token after the
    // colon, the delay the first token after its label.
    h.line_name = first_token_of(after_colon(text[*line]));
    const std::string delay_text = after_label(text[*line], "Delay Time   -");
    const auto delay = number(first_token_of(delay_text));
    if (!delay) return "First Delay Time is not numeric " + delay_text;
    h.first_delay = *delay;

    const auto dipole = find("Dipole");
    if (!dipole) return "Dipole line not found in block";
    const std::string spacing_text = first_token_of(after_colon(text[*dipole]));
    const auto spacing = number(spacing_text);
    if (!spacing) return "Dipole spacing is not numeric " + spacing_text;
    // Taken without sign, so -25 reads as 25.
    h.a_spacing = std::fabs(*spacing);
    // A zero spacing has no geometry, override or not.
    if (h.a_spacing == 0) return "A Spacing is zero";
    // With an override the file's spacing is neither checked against the survey nor stored into
    // it.
    if (!survey.a_spacing_override) {
        // Compared in single precision, so spacings that differ only beyond float precision count
        // as equal.
        if (survey.a_spacing > 0 && static_cast<float>(survey.a_spacing) != static_cast<float>(h.a_spacing))
            return "Survey a Spacing has changed from " + format_signed_single(static_cast<float>(survey.a_spacing)) +
                   " to : " + format_signed_single(static_cast<float>(h.a_spacing));
        if (!(survey.a_spacing > 0)) {
            // The first block sets the spacing of a survey that has none yet.
            survey.a_spacing = h.a_spacing;
            survey.header_changed = true;
        }
    }
    const std::string integration_text = after_label(text[*dipole], "Int Time     -");
    const auto integration = number(first_token_of(integration_text));
    if (!integration) return "IntegrationTime is not numeric " + integration_text;
    h.integration = *integration;

    const auto oper = find("Operator");
    if (!oper) return "Operator line not found in block";
    h.operator_name = cut(first_token_of(after_colon(text[*oper])), 64);

    // Only the Date key may match the block's last line, where next_header puts the Date line.
    const auto date = find("Date", true);
    if (!date) return "Date line not found in block";
    const std::string d = after_colon(text[*date]);
    auto part = [&d](size_t from, size_t n) { return from < d.size() ? d.substr(from, n) : std::string(); };
    // Characters 0-1, 3-4 and 6-7 are joined with slashes whatever separators the file used, e.g.
    // "12-05-21" gives "12/05/21"; a shorter date leaves a part short or empty and the length test
    // rejects it, e.g. "12-05" gives "12/05/".
    const std::string joined = part(0, 2) + "/" + part(3, 2) + "/" + part(6, 2);
    const auto when = parse_date_text(joined);
    if (!when || joined.size() != 8) return "Survey Date is invalid " + joined;
    h.date = *when;
    // A zero bound is unset and takes the block's date outright; otherwise the range only widens.
    if (survey.finish_date == 0 || h.date > survey.finish_date) {
        survey.finish_date = h.date;
        survey.header_changed = true;
    }
    if (survey.start_date == 0 || h.date < survey.start_date) {
        survey.start_date = h.date;
        survey.header_changed = true;
    }
    // Runs last, so only a block whose fields all decoded is confirmed; its non-empty text becomes
    // the block's failure.
    if (confirm) {
        const std::string error = confirm(h);
        if (!error.empty()) return error;
    }
    return std::nullopt;
}

std::optional<HuntecReadingFailure> decode_huntec_reading(const std::string& line1, const std::string& line2,
                                                          const std::string& array_type, double a,
                                                          double scale, HuntecReading& r) {
    // The reading is reset and every window marked missing first, so no value of an earlier
    // reading survives a failure.
    r = HuntecReading{};
    r.m.fill(-99999.0f);
    std::vector<std::string> f;
    {
        std::string_view rest = line1;
        rest = trim_view(rest);
        while (!rest.empty()) f.emplace_back(trim_view(next_token(rest)));
    }
    // Fields are numbered from 1; a number past the last field gives empty text.
    auto field = [&f](size_t i) { return i <= f.size() ? f[i - 1] : std::string(); };
    // Fields 4 to 10 lose a label of up to four characters and its "=".
    auto unlabelled = [&](size_t i) {
        // Blanks the characters up to and including the "=", but only the first five: "N=3"
        // becomes "  3", "CYC=16" becomes "    16".
        std::string s = field(i);
        const size_t eq = s.find('=');
        if (eq != std::string::npos)
            for (size_t k = 0; k <= eq && k < 5; ++k) s[k] = ' ';
        return s;
    };
    // The failure's first member names the line it came from: 1 for the value line, 2 for the
    // position line.
    auto fail1 = [](const std::string& reason) { return HuntecReadingFailure{1, reason}; };
    const auto record = number(field(1));
    if (!record) return fail1("Channel number is not numeric " + field(1));
    r.record = static_cast<long>(round_half_even(*record));
    std::string t = unlabelled(4);
    const auto n = number(t);
    if (!n) return fail1("n level is invalid " + t);
    r.n_level = static_cast<long>(round_half_even(*n));
    t = unlabelled(5);
    const auto cycles = number(t);
    if (!cycles) return fail1("Number of cycles is invalid " + t);
    r.cycles = static_cast<long>(round_half_even(*cycles));
    // Fields 6 to 9 are read alike; a 99999 in any of them is stored as -99999.
    struct Value {
        size_t field;
        const char* message;
        double* out;
    } const values[] = {
        {6, "Self-potential is invalid ", &r.sp},
        {7, "Vp is invalid ", &r.vp},
        {8, "Transmitter current is invalid ", &r.current},
        {9, "Apparent resistivity is not numeric ", &r.apparent_resistivity},
    };
    for (const auto& v : values) {
        t = unlabelled(v.field);
        const auto x = number(t);
        if (!x) return fail1(v.message + t);
        *v.out = reading_value(*x);
    }
    // The total chargeability is the part before the first "/": "M=12.5/3" becomes "  12.5 3" and
    // gives 12.5.
    t = unlabelled(10);
    if (const size_t slash = t.find('/'); slash != std::string::npos) t[slash] = ' ';
    const std::string total = first_token_of(t);
    const auto m = number(total);
    if (!m) return fail1("Channel data is not numeric " + t);
    r.total_m = reading_value(*m);

    std::vector<std::string> g;
    {
        std::string_view rest = trim_view(line2);
        while (!rest.empty()) g.emplace_back(trim_view(next_token(rest)));
    }
    // A position token loses its last character before being read and is then multiplied by scale,
    // e.g. 250 followed by one character, with scale 0.5, gives 125; a missing or empty token
    // gives no position.
    auto position = [&](size_t i) -> std::optional<double> {
        if (i >= g.size() || g[i].empty()) return std::nullopt;
        const auto v = number(std::string_view(g[i]).substr(0, g[i].size() - 1));
        if (!v) return std::nullopt;
        return *v * scale;
    };
    const auto tx = position(0);
    if (!tx) return HuntecReadingFailure{2, "Transmitter position is not numeric " + (g.empty() ? "" : g[0])};
    const auto rx = position(1);
    if (!rx) return HuntecReadingFailure{2, "Receiver position is not numeric " + (g.size() < 2 ? "" : g[1])};
    r.tx = *tx;
    r.rx = *rx;

    const ArrayType array = array_type_from_text(array_type);
    if (array != ArrayType::gradient) {
        // The N level of the points: dipole-dipole counts the a between the
        // two dipoles, the other arrays the whole separation of the points.
        const double gap = std::fabs(r.tx - r.rx);
        // E.g. positions 0 and 100 with a 25: dipole-dipole gives (100 - 25) / 25 = 3, the other
        // arrays 100 / 25 = 4; a zero a gives a non-finite value, which fails the check.
        double expected = gap / a;
        if (array == ArrayType::dipole_dipole || array == ArrayType::dh_dipole_dipole) expected = (gap - a) / a;
        if (!std::isfinite(expected) || round_half_even(expected) != r.n_level)
            return HuntecReadingFailure{
                1, "The N spacing is not consistent with the current a spacing for dipole " + std::to_string(r.n_level)};
    }
    // Tokens after the two positions are windows from 1 up, so m[0] stays missing; a window beyond
    // kHuntecMaxWindows throws rather than returning a failure, and non-numeric or 99999 values
    // stay -99999.
    for (size_t i = 2; i < g.size(); ++i) {
        const int window = static_cast<int>(i) - 1;
        if (window > kHuntecMaxWindows) throw std::out_of_range("more than 32 window fields");
        const auto v = number(g[i]);
        if (v && *v != 99999) r.m[static_cast<size_t>(window)] = static_cast<float>(*v);
    }
    return std::nullopt;
}

// Window 0 has no width and windows 1 to 10 each take the integration time, e.g. integration 20
// gives 0 then ten widths of 20; the first delay is passed as the table's delay.
WindowTable huntec_window_table(const HuntecHeader& header) {
    std::vector<float> widths(11, static_cast<float>(header.integration));
    widths[0] = 0;
    return WindowTable::from_widths(widths, static_cast<float>(header.first_delay), 0, 0, 0, 0);
}

// Returns the names met until the first block that fails to decode, or until readings end in
// anything but a marker; a file that cannot be opened gives an empty list.
std::vector<std::string> huntec_file_line_names(const std::string& path, Interaction* ui) {
    std::vector<std::string> names;
    PrintableLineReader reader;
    if (!reader.open(path)) return names;
    HuntecBlockSource source(reader);
    ReadAheadTurns turn(ui);
    // The line is what the header block gives to be confirmed; the survey's
    // spacing is not checked here, the import does that.
    HuntecSurvey survey;
    // A zero spacing still fails the block.
    survey.a_spacing_override = true;
    std::vector<BlockLine> block;
    while (source.next_header(block) == HuntecBlockSource::Result::block) {
        turn();
        HuntecHeader header;
        // The only sign of success: the callback runs only after every field decoded and returns
        // empty text, so a block that reaches it decodes fully.
        bool confirmed = false;
        decode_huntec_header_block(block, survey, header, [&](const HuntecHeader& h) {
            add_line_met(names, h.line_name);
            confirmed = true;
            return std::string();
        });
        if (!confirmed) break;
        std::array<BlockLine, 2> reading;
        HuntecBlockSource::Result r;
        while ((r = source.next_reading(reading)) == HuntecBlockSource::Result::block) turn();
        // Readings end in a marker only when another header block follows; end of file stops the
        // scan.
        if (r != HuntecBlockSource::Result::marker) break;
    }
    return names;
}

}  // namespace korvel
