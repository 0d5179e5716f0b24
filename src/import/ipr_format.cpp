#include "import/ipr_format.h"

#include "import/line_read_ahead.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"


#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

namespace korvel {

namespace {

std::string trimmed(std::string_view s) { return trim(s); }

// Characters from 1-based position `from`, `count` of them; empty past the end.
std::string_view mid(std::string_view s, size_t from, size_t count = std::string_view::npos) {
    if (from < 1 || from > s.size()) return {};
    return s.substr(from - 1, count);
}

std::string cut(std::string s, size_t width) {
    if (s.size() > width) s.resize(width);
    return s;
}

std::string upper(std::string_view s) { return to_upper(s); }

// Text after the first ":" of a part of a line, trimmed.
std::string after_colon(std::string_view part) {
    const size_t colon = part.find(':');
    if (colon == std::string_view::npos) return trimmed(part);
    return trimmed(part.substr(colon + 1));
}

// A data-block line with its first "|" made a blank.
std::string cleaned(const std::string& text) {
    std::string s = text;
    const size_t bar = s.find('|');
    if (bar != std::string::npos) s[bar] = ' ';
    return s;
}

bool near_equal(double a, double b) {
    return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace

// ---------------------------------------------------------------------------

bool PrintableLineReader::open(const std::string& path) {
    line_number_ = 0;
    return file_.open(path);
}

bool PrintableLineReader::next(std::string& line) {
    if (!file_.is_open() || file_.at_end()) {
        line.clear();
        return false;
    }
    line = file_.read_lf_line();
    ++line_number_;
    return true;
}

// ---------------------------------------------------------------------------

bool IprBlockSource::next_non_blank(std::string& line) {
    while (reader_.next(line)) {
        if (!trim_view(line).empty()) return true;
    }
    return false;
}

IprBlockSource::Result IprBlockSource::next_header(IprRawBlock& block) {
    block = IprRawBlock{};
    BlockLine first;
    if (pending_) {
        first = std::move(*pending_);
        pending_.reset();
    } else {
        if (!next_non_blank(first.text)) return Result::end_of_file;
        first.file_line = reader_.line_number();
    }
    if (first.text.find(kIprMarker) == std::string::npos) {
        error_line_ = first.file_line;
        return Result::not_a_header;
    }
    block.lines.push_back(std::move(first));
    std::string line;
    while (next_non_blank(line)) {
        if (line[0] == '*') {
            block.terminated = true;
            return Result::block;
        }
        if (block.lines.size() >= kIprMaxBlockLines) {
            error_line_ = reader_.line_number() - static_cast<long>(block.lines.size());
            return Result::too_long;
        }
        block.lines.push_back({line, reader_.line_number()});
    }
    block.ended_at_eof = true;
    return Result::block;
}

IprBlockSource::Result IprBlockSource::next_data(IprRawBlock& block) {
    block = IprRawBlock{};
    std::string line;
    while (next_non_blank(line)) {
        if (line.find(kIprMarker) != std::string::npos) {
            pending_ = BlockLine{line, reader_.line_number()};
            block.ended_at_marker = true;
            return Result::block;
        }
        if (block.lines.size() >= kIprMaxBlockLines) {
            error_line_ = reader_.line_number() - static_cast<long>(block.lines.size());
            return Result::too_long;
        }
        block.lines.push_back({line, reader_.line_number()});
        if (line[0] == '*') {
            block.terminated = true;
            return Result::block;
        }
    }
    block.ended_at_eof = true;
    return block.lines.size() <= 1 ? Result::end_of_file : Result::block;
}

// ---------------------------------------------------------------------------

std::optional<double> ipr_number(std::string_view field) {
    double v = 0;
    if (!parse_number(field, v)) return std::nullopt;
    return v;
}

std::optional<double> ipr_coordinate(std::string_view field, double scale) {
    field = trim_view(field);
    if (field.empty()) return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(field.back())));
    auto v = ipr_number(field.substr(0, field.size() - 1));
    if (!v) return std::nullopt;
    double value = *v;
    if (letter == 'W' || letter == 'S') value = -value;
    return value * scale;
}

// ---------------------------------------------------------------------------

namespace {

// The P-Line of a header block's fifth line; nothing when the line is not one.
std::optional<std::string> header_line_name(const std::vector<BlockLine>& lines) {
    if (lines.size() < 5) return std::nullopt;
    const std::string_view l5 = lines[4].text;
    const size_t units_pos = l5.find("Units");
    if (units_pos == std::string_view::npos) return std::nullopt;
    const std::string_view before_units = l5.substr(0, units_pos);
    if (before_units.find("P-Line") == std::string_view::npos) return std::nullopt;
    return after_colon(before_units);
}

}  // namespace

std::vector<std::string> ipr_file_line_names(const std::string& path, Interaction* ui) {
    std::vector<std::string> names;
    PrintableLineReader reader;
    if (!reader.open(path)) return names;
    IprBlockSource source(reader);
    IprRawBlock block;
    ReadAheadTurns turn_if_due(ui);
    while (source.next_header(block) == IprBlockSource::Result::block) {
        turn_if_due();
        if (auto name = header_line_name(block.lines)) names.push_back(std::move(*name));
        if (block.ended_at_eof) break;
        // The header's data blocks, up to the next header's marker line.
        IprBlockSource::Result r;
        do {
            r = source.next_data(block);
            turn_if_due();
        } while (r == IprBlockSource::Result::block && !block.ended_at_marker && !block.ended_at_eof);
        if (r != IprBlockSource::Result::block || !block.ended_at_marker) break;
    }
    return names;
}

std::optional<std::string> decode_ipr_header_block(const std::vector<BlockLine>& lines,
                                                   IprSurveyContext& survey, IprHeader& header,
                                                   const ConfirmLineFn& confirm_line,
                                                   Interaction& ui) {
    ++survey.header_number;
    header = IprHeader{};
    if (lines.size() < 12) return "Not enough lines in block";

    std::string l2 = lines[1].text;
    header.receiver_model = next_token(l2);
    const std::string survey_model = trimmed(survey.receiver_model);
    if (header.receiver_model != survey_model)
        return "The receiver type has changed from " + survey_model + " to " + header.receiver_model;

    const std::string_view l3 = lines[2].text;
    const size_t date_pos = l3.find("Date");
    if (date_pos == std::string_view::npos) return "Could not find date field on line 3 of header block";
    const std::string date_text = trimmed(l3.substr(std::min(l3.size(), date_pos + 6)));
    header.date_text = std::string(mid(date_text, 1, 2)) + "/" + std::string(mid(date_text, 4, 2)) +
                       "/" + std::string(mid(date_text, 7, 2));
    const auto date = parse_date_text(header.date_text, DateOrder::day_month_year);
    if (!date) return "Survey Date is invalid " + header.date_text;
    header.date = *date;
    if (survey.finish_date == kZeroDate || *date > survey.finish_date) {
        survey.finish_date = *date;
        survey.header_changed = true;
    }
    if (survey.start_date == kZeroDate || *date < survey.start_date) {
        survey.start_date = *date;
        survey.header_changed = true;
    }
    const std::string_view before_date = l3.substr(0, date_pos);
    if (before_date.find("Job") == std::string_view::npos)
        return "Could not find Job Number on line 3 of header block";
    header.job_number = cut(after_colon(before_date), 10);

    const std::string_view l4 = lines[3].text;
    const size_t serial_pos = l4.find("Serial");
    if (serial_pos == std::string_view::npos) return "Could not find Serial Number on line 4 of header block";
    header.receiver_serial = cut(trimmed(l4.substr(std::min(l4.size(), serial_pos + 9))), 32);
    const std::string_view before_serial = l4.substr(0, serial_pos);
    if (before_serial.find("Oper") == std::string_view::npos)
        return "Could not find Operator on line 4 of header block";
    header.operator_id = cut(after_colon(before_serial), 10);

    const std::string_view l5 = lines[4].text;
    const size_t units_pos = l5.find("Units");
    if (units_pos == std::string_view::npos) return "Could not find Units on line 5 of header block";
    const std::string_view before_units = l5.substr(0, units_pos);
    if (before_units.find("P-Line") == std::string_view::npos)
        return "Could not find P-Line on line 5 of header block";
    header.line_name = after_colon(before_units);

    if (confirm_line) {
        std::string error = confirm_line(header.line_name);
        if (!error.empty()) return error;
    }

    const std::string_view l6 = lines[5].text;
    const size_t mx_pos = l6.find("Mx");
    if (mx_pos == std::string_view::npos) return "Could not find Mx definition on line 6 of header block";
    const std::string mx_text(l6.substr(std::min(l6.size(), mx_pos + 8)));
    std::string rest = mx_text;
    std::string tokens[4];
    for (auto& t : tokens) t = next_token(rest);
    const auto mx_start = ipr_number(tokens[0]);
    if (!mx_start) return "Mx start time is invalid " + mx_text;
    header.mx_start = *mx_start;
    if (survey.mx_start > 0 && !near_equal(survey.mx_start, *mx_start))
        ui.message("Mx start time has changed from " + format_signed(survey.mx_start) + " to " +
                   format_signed(*mx_start));
    const auto mx_end = ipr_number(tokens[3]);
    if (!mx_end) return "Mx end time is invalid " + mx_text;
    header.mx_end = *mx_end;
    if (survey.mx_start > 0 && !near_equal(survey.mx_end, *mx_end))
        ui.message("Mx end time has changed from " + format_signed(survey.mx_end) + " to " +
                   format_signed(*mx_end));
    survey.header_mx_start = header.mx_start;
    survey.header_mx_end = header.mx_end;

    const std::string_view before_mx = l6.substr(0, mx_pos);
    if (before_mx.find("Array") == std::string_view::npos)
        return "Could not find Array on line 6 of header block";
    header.array = after_colon(before_mx);

    const std::string survey_array = trimmed(survey.array_type);
    if (survey_array == "Gradient Array") {
        if (header.array != "Gradient") {
            std::string padded = survey_array;
            padded.resize(std::max<size_t>(32, padded.size()), ' ');
            return "Survey Configuration has changed from " + padded + " to : " + header.array;
        }
    } else if (!survey_array.empty()) {
        if (header.array != survey_array)
            return "Survey Configuration has changed from " + survey_array + " to " + header.array;
    } else {
        survey.array_type = header.array == "Gradient" ? "Gradient Array" : header.array;
        survey.header_changed = true;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

namespace {

struct DataDecoder {
    const IprRawBlock& raw;
    IprSurveyContext& survey;
    int block_counter;
    IprBlockFailure& failure;

    // A failure reported with the block line in its own box first.
    IprDataOutcome fail_at(int index, std::string reason) {
        failure.reason = std::move(reason);
        failure.line_index = index;
        failure.box_text = raw.lines[static_cast<size_t>(index - 1)].text;
        failure.box_title = "An error occurred decoding block " + format_signed(block_counter) +
                            " on line " + format_signed(index);
        return IprDataOutcome::failed;
    }
    IprDataOutcome fail_plain(std::string reason) {
        failure.reason = std::move(reason);
        failure.box_text.reset();
        return IprDataOutcome::failed;
    }
};

// Fields of a reading line from character 7: eight wide unless stated.
struct ReadingField {
    size_t from;
    size_t width;
    const char* message;
};
constexpr ReadingField kVp{7, 8, "Vp is not numeric "};
constexpr ReadingField kSp{15, 8, "SP is not numeric "};
constexpr ReadingField kMx{23, 8, "Mx is not numeric "};
constexpr ReadingField kSd{31, 8, "Standard deviation is not numeric "};
constexpr ReadingField kCr{39, 8, "Contact resistance is not numeric "};
constexpr ReadingField kCycles{55, 8, "Number of cycles is not numeric "};
constexpr ReadingField kRho{72, 8, "Apparent resistivity is not numeric "};

}  // namespace

std::optional<IprTransmitter> ipr_block_transmitter(const IprRawBlock& data, double scale) {
    if (data.lines.size() < 2) return std::nullopt;
    const std::string l2 = cleaned(data.lines[1].text);
    const std::string c_line = trimmed(mid(l2, 8, 8));
    const auto c1 = ipr_coordinate(trimmed(mid(l2, 16, 8)), scale);
    const auto c2 = ipr_coordinate(trimmed(mid(l2, 24, 8)), scale);
    if (!ipr_coordinate(c_line, scale) || !c1 || !c2) return std::nullopt;
    return IprTransmitter{line_coordinate(c_line) * scale, *c1, *c2};
}

IprDataOutcome decode_ipr_data_block(const IprRawBlock& raw, IprSurveyContext& survey,
                                     int block_counter, IprDataBlock& block,
                                     IprBlockFailure& failure, Interaction& ui) {
    DataDecoder d{raw, survey, block_counter, failure};
    block = IprDataBlock{};
    failure = IprBlockFailure{};
    if (raw.lines.size() < 5) return d.fail_plain("Not enough lines in data block");
    const double scale = survey.scale_factor;
    const std::string& array = survey.array_type;
    const bool gradient = array == "Gradient Array";
    const bool pole_dipole = array == "Pole-Dipole";

    // Line 1: station and dipole positions.
    std::string l1 = cleaned(raw.lines[0].text);
    if (const size_t plus = l1.find('+'); plus != std::string::npos) l1[plus] = 'E';
    {
        const std::string station = trimmed(mid(l1, 1, 8));
        const auto v = ipr_coordinate(station, scale);
        if (!v) return d.fail_at(1, "Station is not numeric " + station);
        block.station = *v;
        const size_t end = l1.find_last_not_of(' ') + 1;
        for (size_t pos = 8; pos < end; pos += 8) {
            const std::string field = trimmed(std::string_view(l1).substr(pos, std::min<size_t>(8, end - pos)));
            const auto p = ipr_coordinate(field, scale);
            if (!p) return d.fail_at(1, "Dipole position is not numeric " + field);
            block.p.push_back(*p);
        }
    }

    // Line 2: transmitter.
    const std::string l2 = cleaned(raw.lines[1].text);
    const std::string c_line = trimmed(mid(l2, 8, 8));
    const auto cl = ipr_coordinate(c_line, scale);
    if (!cl) return d.fail_at(2, "C-Line is not numeric " + c_line);
    block.c_line = *cl;
    const std::string c1_text = trimmed(mid(l2, 16, 8));
    const auto c1 = ipr_coordinate(c1_text, scale);
    if (!c1) return d.fail_at(2, "C1 position is not numeric " + c1_text);
    const std::string c2_text = trimmed(mid(l2, 24, 8));
    const auto c2 = ipr_coordinate(c2_text, scale);
    if (!c2) return d.fail_at(2, "C2 position is not numeric " + c2_text);
    block.c1 = *c1;
    block.c2 = *c2;
    block.transmitter_line = gradient ? line_coordinate(c_line) * scale : 0.0;

    const auto& P = block.p;
    // a-spacing, unless the user overrides it for this import.
    if (!survey.a_spacing_override) {
        double s = 0;
        if (pole_dipole || gradient) {
            if (P.size() >= 2) {
                s = std::fabs(P[1] - P[0]);
                for (size_t k = 2; k < P.size(); ++k) {
                    const double step = std::fabs(P[k] - P[k - 1]);
                    if (near_equal(step, s) && s != 0) break;
                    s = step;
                }
            }
        } else {
            s = std::fabs(block.c2 - block.c1);
        }
        if (s == 0) return d.fail_plain("");
        // A survey without an a spacing takes the one the file shows; the
        // N levels below divide by it.
        if (survey.a_spacing <= 0) {
            survey.a_spacing = s;
            survey.header_changed = true;
        } else if (std::fabs(survey.a_spacing - s) > 1e-5 * std::max(1.0, s)) {
            return d.fail_plain("Survey a Spacing has changed from " + format_signed(survey.a_spacing) +
                                " to : " + format_signed(s));
        }
    }

    if (pole_dipole) block.transmitter_point = block.c1;
    else if (gradient) block.transmitter_point = P.size() >= 2 ? std::min(P[0], P[1]) : (P.empty() ? 0 : P[0]);
    else block.transmitter_point = std::min(block.c1, block.c2);

    const std::string current = trimmed(mid(l2, 32, 8));
    const auto ma = ipr_number(current);
    if (!ma) return d.fail_at(2, "Transmitter Current is invalid " + current);
    block.current_a = *ma / 1000.0;

    const std::string on_time = trimmed(mid(l2, 40, 8));
    const auto on = ipr_number(on_time);
    if (!on) return d.fail_at(2, "Transmitter On-time is invalid " + on_time);
    block.on_time_s = *on;
    if (survey.time_base_ms == 0) {
        // An on-time too large for a time base is an invalid time base.
        const auto seconds = whole_number(*on, -1000000, 1000000);
        survey.time_base_ms = seconds ? static_cast<int>(*seconds * 1000) : -1;
        if (survey.mx_start == 0) {
            survey.mx_start = survey.header_mx_start;
            survey.mx_end = survey.header_mx_end;
        }
    }
    const int tb = survey.time_base_ms;
    // Only the time bases the receiver has a window table for are usable
    // (1, 2, 4, 8, 16 and 32 s); 3 s is refused like 0.5 s or 64 s.
    if (!set_ipr_time_windows(tb)) {
        ui.message("A data block with an invalid time-base has been encountered and will be ignored");
        // The next block may carry a usable on-time.
        survey.time_base_ms = 0;
        return IprDataOutcome::skipped_time_base;
    }
    block.time_base_ms = tb;

    const std::string time_text = trimmed(mid(l2, 48, 15));
    const auto tod = parse_time_text(time_text);
    if (!tod) return d.fail_at(2, "Survey Time is invalid " + time_text);
    block.time_of_day = *tod;

    block.terminator_rejected = raw.terminated && upper(raw.lines.back().text).find('X') != std::string::npos;
    const size_t reading_end = raw.terminated ? raw.lines.size() - 1 : raw.lines.size();
    IprReading* current_reading = nullptr;
    int continuation = 0;
    // The window values start at 0 with each data block; a blank field
    // leaves a window as the block's previous reading had it.
    std::array<float, 33> block_m{};
    for (size_t i = 2; i < reading_end; ++i) {
        const int index = static_cast<int>(i) + 1;
        const std::string line = cleaned(raw.lines[i].text);
        const std::string_view lv(line);
        if (!trim_view(mid(lv, 1, 7)).empty()) {
            // A reading line.
            IprReading r;
            r.line_index = index;
            const size_t colon = line.find(':');
            std::string dipole = colon != std::string::npos && colon < 6 ? upper(trim_view(lv.substr(0, colon)))
                                                                         : upper(trim_view(mid(lv, 1, 6)));
            if (colon == std::string::npos || colon >= 6) return d.fail_at(index, "Dipole number is invalid " + dipole);
            const std::string dipole_text = dipole;
            if (dipole.find('X') != std::string::npos) {
                r.rejected = true;
                dipole.erase(std::remove(dipole.begin(), dipole.end(), 'X'), dipole.end());
            }
            const auto dn = ipr_number(dipole);
            const auto dipole_number = dn ? whole_number(*dn, 1, 32) : std::nullopt;
            if (!dipole_number) return d.fail_at(index, "Dipole number is invalid " + dipole_text);
            r.dipole = static_cast<int>(*dipole_number);
            // The dipole needs both of its positions on line 1.
            if (r.dipole < 1 || r.dipole > 32 || static_cast<size_t>(r.dipole) + 1 > P.size())
                return d.fail_at(index, "Dipole number is invalid " + dipole_text);
            auto field = [&](const ReadingField& f, double& out) {
                const std::string text = trimmed(mid(lv, f.from, f.width));
                const auto v = ipr_number(text);
                if (!v) {
                    d.fail_at(index, std::string(f.message) + text);
                    return false;
                }
                out = *v;
                return true;
            };
            double cycles = 0;
            if (!field(kVp, r.vp) || !field(kSp, r.sp) || !field(kMx, r.mx) || !field(kSd, r.std_dev) ||
                !field(kCr, r.contact_resistance) || !field(kCycles, cycles) ||
                !field(kRho, r.apparent_resistivity))
                return IprDataOutcome::failed;
            // A count that does not fit its LONG column is not a number for it.
            const auto whole_cycles = long_field(cycles);
            if (!whole_cycles)
                return d.fail_at(index, std::string(kCycles.message) + trimmed(mid(lv, kCycles.from, kCycles.width)));
            r.cycles = static_cast<long>(*whole_cycles);
            if (r.contact_resistance == 9999 || r.apparent_resistivity == 9999999) r.rejected = true;
            if (block.terminator_rejected) r.rejected = true;

            const double pa = P[static_cast<size_t>(r.dipole) - 1], pb = P[static_cast<size_t>(r.dipole)];
            r.receiver_point = std::min(pa, pb);
            if (!gradient) {
                const double a = survey.a_spacing;
                if (!(a > 0)) return d.fail_at(index, "The a Spacing is invalid");
                const double tx = block.transmitter_point, rx = r.receiver_point;
                double n;
                if (array == "Dipole-Dipole") n = std::fabs(tx - rx) / a - 1;
                else if (tx < rx) n = (rx - tx) / a;
                else n = (tx - rx) / a - 1;
                const auto level = long_field(n);
                if (!level) return d.fail_at(index, "N level is invalid " + format_general(n));
                r.n_level = static_cast<long>(*level);
            }
            r.m = block_m;
            block.readings.push_back(r);
            current_reading = &block.readings.back();
            continuation = 0;
            continue;
        }
        // A continuation line: seven window fields, each eight wide and
        // running on while the characters that follow are not blank.
        if (!current_reading) return d.fail_at(index, "Dipole number is invalid ");
        ++continuation;
        size_t pos = 6;
        for (int f = 0; f < 7; ++f) {
            std::string text;
            if (pos < line.size()) {
                text = line.substr(pos, 8);
                pos += text.size();
                if (!text.empty() && text.back() != ' ')
                    while (pos < line.size() && line[pos] != ' ') text.push_back(line[pos++]);
            }
            text = trimmed(text);
            if (!text.empty() && text.back() == '|') text = trimmed(std::string_view(text).substr(0, text.size() - 1));
            if (text.empty()) continue;
            const auto v = ipr_number(text);
            if (!v) return d.fail_at(index, "Channel data is not numeric " + text);
            const int window = (continuation - 1) * 7 + f + 1;
            if (window > 32)
                return d.fail_plain("An error occurred reading line : " + format_signed(raw.lines[i].file_line));
            block_m[static_cast<size_t>(window)] = static_cast<float>(*v);
            current_reading->m[static_cast<size_t>(window)] = block_m[static_cast<size_t>(window)];
            current_reading->windows_read = std::max(current_reading->windows_read, window);
        }
        if (continuation == 1) {
            std::string extra = trimmed(mid(lv, pos + 1, 6));
            if (!extra.empty() && extra.back() == '|') extra = trimmed(std::string_view(extra).substr(0, extra.size() - 1));
            if (!extra.empty() && !ipr_number(extra)) return d.fail_at(index, "Channel data is not numeric " + extra);
        } else if (continuation == 2) {
            current_reading->resolution_bits =
                static_cast<long>(long_field(leading_number(mid(lv, pos + 11, 7))).value_or(0));
        }
    }
    return IprDataOutcome::decoded;
}

// ---------------------------------------------------------------------------

std::optional<IprWindowTable> set_ipr_time_windows(int time_base_ms) {
    IprWindowTable t;
    auto fill = [&](int first, std::array<float, 15> w, float delay) {
        t.first_used = first;
        t.widths = w;
        t.delay = delay;
    };
    switch (time_base_ms) {
    case 32000:
        fill(1, {0, 160, 160, 320, 320, 640, 640, 1280, 1280, 2240, 2240, 3680, 3680, 5760, 5760}, 160);
        break;
    case 16000:
        fill(1, {0, 80, 80, 160, 160, 320, 320, 640, 640, 1120, 1120, 1840, 1840, 2880, 2880}, 80);
        break;
    case 8000:
        fill(1, {0, 40, 40, 80, 80, 160, 160, 320, 320, 560, 560, 920, 920, 1440, 1440}, 40);
        break;
    case 4000:
        fill(2, {0, 0, 20, 40, 40, 80, 80, 160, 160, 280, 280, 460, 460, 720, 720}, 40);
        break;
    case 2000:
        fill(4, {0, 0, 0, 0, 20, 40, 40, 80, 80, 140, 140, 230, 230, 360, 360}, 50);
        break;
    case 1000:
        fill(5, {0, 0, 0, 0, 0, 20, 20, 40, 40, 70, 70, 110, 120, 180, 180}, 35);
        break;
    default:
        return std::nullopt;
    }
    return t;
}

int scan_ipr_channels(const std::string& path, int& highest_channel, Interaction& ui) {
    highest_channel = 0;
    PrintableLineReader reader;
    if (!reader.open(path)) {
        ui.message("Error scanning file for channel information on line : " + format_signed(0));
        return -1;
    }
    std::string line;
    // After a "*" line two lines are skipped, then every third line holds a
    // dipole number until the next "*" line or marker line.
    int phase = -1;  // -1: waiting for a "*" line
    while (reader.next(line)) {
        if (trim_view(line).empty()) continue;
        if (line[0] == '*') {
            phase = 0;
            continue;
        }
        if (phase < 0) continue;
        if (line.find(kIprMarker) != std::string::npos) {
            phase = -1;
            continue;
        }
        ++phase;
        if (phase <= 2) continue;
        if ((phase - 3) % 3 == 0) {
            std::string rest = line;
            const double v = leading_number(next_token(rest));
            const auto channel = whole_number(v, 0, INT32_MAX);
            if (channel && *channel > highest_channel) highest_channel = static_cast<int>(*channel);
        }
    }
    return 0;
}

}  // namespace korvel
