/*
 * Writes a survey header as a sectioned text file and reads such files back. header_file_text
 * builds the text with a Writer that appends CRLF-ended lines under banner-framed section titles.
 * HeaderParser reads a file line by line in one of two layouts: an older one where each
 * "!"-prefixed key has its value on the next line, and a newer banner-sectioned layout of "key :
 * value" lines, where some keys go on to read the lines that follow them. The parser fills a
 * HeaderFileData and counts the keys it recognised. read_header_file parses into a copy and
 * replaces the caller's data only when no value was unreadable and more than nine keys were
 * recognised; save_header_file picks a path when needed and writes the text.
 */
#include "database/header_file.h"

#include "shell/text_file.h"

#include "database/header_text.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/run_state.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {

using namespace header_text;

namespace {

// The section break that Writer::section puts around every title; its run of dashes is what
// read_new_comments stops at.
constexpr const char* kBreak = "!----------------------------!";

// The match is exact after trimming, so any other spelling is read as frequency-domain data.
bool is_time_domain(const SurveyHeader& h) { return trimmed(h.data_type) == "Time Domain"; }

std::string g(double v) { return general_number(v); }
std::string gs(float v) { return general_number_single(v); }

// A day number of 0 stands for no date and is written empty; date_value reads a blank back as 0,
// so an unset date survives a write and a read.
std::string date_text(double day_number) {
    return day_number == 0 ? std::string{} : day_number_to_dmy(day_number);
}

// Accumulates the whole file in one string; each line ends in CRLF whatever the platform.
class Writer {
public:
    void line(const std::string& text) { out_ += text + "\r\n"; }
    // A blank line holds a single space; the parser trims every line, so it still reads as empty,
    // which skip_to_section and read_new_comments rely on.
    void blank() { line(" "); }
    // The parser expects this shape: on a banner it takes the title, then passes over the closing
    // banner and the line after it. Most sections follow this with w.blank(), and the line section
    // starts each line with one.
    void section(const char* title) {
        blank();
        line(kBreak);
        line(title);
        line(kBreak);
    }
    // Labels are padded up to their colon, and the new-layout parser splits each line at its first
    // colon, so a value may contain colons of its own.
    void label(const char* label, const std::string& value) { line(label + value); }
    // Thresholds are single-precision values: written with the digits the
    // single holds, not those of its double widening (.001, not .00100000004749745).
    void threshold(const std::string& label, double value) {
        // A value at or below kNullValue is written as "Null", which threshold_value fails to read
        // as a number and so turns back into kNullValue; a value of zero or more gets a leading
        // space so that it lines up with negative values.
        if (value <= kNullValue) line(label + "Null");
        else line(label + (value >= 0 ? " " : "") + threshold_number(value));
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// A non-empty summary from the line list takes priority over the header's own value; with no
// summary the header value is written trimmed.
std::string summary_or(const std::string& summary, const std::string& value) {
    return summary.empty() ? trimmed(value) : summary;
}

// Widens a channel label shorter than 10 characters to 10, so the Type B labels that embed it keep
// their colons in one column; "Mx" gets 8 spaces, and a label of 10 or more gets none.
std::string padded_label(const std::string& label) {
    return std::string(label.size() < 10 ? 10 - label.size() : 0, ' ');
}

// Each statistics value takes a 10-character field: a null value becomes a right-aligned "#N/A".
// Otherwise the two-decimal text is right-aligned when it has at most 9 characters, so a space
// always comes first; longer text is cut to its first 9 characters, so 1234567.891 ("1234567.89")
// becomes " 1234567.8".
std::string statistics_field(double v) {
    if (v <= kNullValue) return "      #N/A";
    const std::string t = fixed(v, 2);
    if (t.size() <= 9) return std::string(10 - t.size(), ' ') + t;
    return " " + t.substr(0, 9);
}

}  // namespace

// The ordinates hold the window widths followed by five trailing values (first window delay, Mx
// start and end, Mu start and end), so count is the number of widths. first is the lowest index
// with a non-zero width, and last runs on only while the widths stay non-zero. For {0, 20, 40, 0,
// 80, …five trailing values} count is 5, first is 1 and last is 2; the 80 after the gap is not
// counted. With fewer than six values count becomes 0.
WindowLayout window_layout(const std::vector<float>& ordinates) {
    WindowLayout w;
    w.count = static_cast<int>(ordinates.size()) - 5;
    if (w.count <= 0) {
        w.count = 0;
        return w;
    }
    for (int i = 0; i < w.count; ++i)
        if (ordinates[i] != 0) { w.first = i; break; }
    // No width is non-zero: first keeps its initial value and last is not set; callers test first
    // >= 0 before they use either.
    if (w.first < 0) return w;
    w.last = w.first;
    while (w.last < w.count - 1 && ordinates[w.last + 1] != 0) ++w.last;
    return w;
}

// Row names for a statistics table that has no values yet, in the order the Data Statistics
// section prints them; every value is kNullValue, so statistics_field prints each one as #N/A.
std::vector<HeaderStatisticsRow> empty_statistics_rows(const std::string& data_type,
                                                       const std::string& receiver_model,
                                                       const std::vector<float>& o) {
    std::vector<std::string> names;
    if (trimmed(data_type) == "Time Domain") {
        const WindowLayout w = window_layout(o);
        const bool windows = w.count > 0;
        // Without windows the window limits are all 0, so both range tests below fail; an IPR
        // receiver still gets the ranged Mx name, as "[0 - 0 ms]".
        const float mx_start = windows ? o[w.count + 1] : 0, mx_end = windows ? o[w.count + 2] : 0;
        const float mu_start = windows ? o[w.count + 3] : 0, mu_end = windows ? o[w.count + 4] : 0;
        const std::string model = upper(trimmed(receiver_model));
        names = {" Transmitter Current (A)", " Vp (mV)", " Contact Resist (K.ohm)", " App. Resistivity (ohm-m)",
                 " Total Chargeability (mV/V)"};
        // The receiver model decides the M row: GDP gives Newmont M, IPR or a real Mx window gives
        // Mx with its range, and anything else gives a plain Mx.
        if (starts_with(model, "GDP"))
            names.push_back(" Newmont M (mV/V)");
        else if (starts_with(model, "IPR") || mx_end > mx_start)
            names.push_back(" Mx  [" + fixed(mx_start, 0) + " - " + fixed(mx_end, 0) + " ms](mV/V)");
        else
            names.push_back(" Mx (mV/V)");
        names.push_back(mu_end > mu_start ? " Mu  [" + fixed(mu_start, 0) + " - " + fixed(mu_end, 0) + " ms](mV/V)"
                                          : " Mu (mV/V)");
        names.push_back(" Standard Dev");
        // Each window is named by the time at its centre: start begins at the first-window delay,
        // and each width is added once the window is named. Delay 20 with widths 20 and 40 at
        // indices 1 and 2 gives "M 1 [30 ms]" and then "M 2 [60 ms]".
        if (w.first >= 0) {
            double start = o[w.count];
            for (int k = w.first; k <= w.last; ++k) {
                names.push_back(" M " + std::to_string(k) + " [" + fixed(start + o[k] / 2.0, 0) + " ms] (mV/V)");
                start += o[k];
            }
        }
    } else {
        names = {" Transmitter Current (A)", " Instrument Voltage (V)", " Contact Resist (K.ohm)",
                 " Signal Strength (mV)", " App. Resistivity (ohm-m)", " Decoup Phase (mrad)", " Raw Phase (mrad)",
                 " Raw Phase SEM (mrad)", " EM Coupling (mrad)", " Standard Dev (mrad)"};
    }
    std::vector<HeaderStatisticsRow> rows;
    for (const auto& n : names) {
        HeaderStatisticsRow r{n, {}};
        for (double& v : r.values) v = kNullValue;
        rows.push_back(r);
    }
    return rows;
}

// Builds the complete header text; when there is no line list, an empty LineSummaries makes every
// summary_or fall back to the header's value.
std::string header_file_text(const HeaderFileData& data, const HeaderFileContext& ctx) {
    const SurveyHeader& h = data.header;
    const Thresholds& t = data.thresholds;
    const LineSummaries empty_summaries;
    const LineSummaries& s = ctx.line_list ? ctx.line_list->summaries : empty_summaries;
    const bool time_domain = is_time_domain(h);
    const std::string array = trimmed(h.array_type);
    Writer w;

    w.line("!--------------------------!");
    w.line("! Start of Survey Header   !");
    w.line("!--------------------------!");
    w.blank();
    // The parser takes the five characters that start 8 after "KORVEL" as the version. "KORVEL  V"
    // puts the V at that offset, so a version_text of "1.23" is read back as "V1.23".
    w.line("Header file for " + ctx.database_file_name + " (KORVEL  V" + ctx.version_text + ") " + ctx.today);

    w.section("! General Survey Information !");
    w.blank();
    w.label(" Data type                  : ", summary_or(s.data_type, h.data_type));
    w.label(" Array type                 : ", summary_or(s.array_type, h.array_type));
    w.label(" Downhole Data              : ", h.downhole == 1 ? "Yes" : "No");
    w.label(" A Spacing                  : ", s.a_spacing.empty() ? gs(h.a_spacing) : s.a_spacing);
    w.label(" Survey Name                : ", trimmed(h.survey_name));
    w.label(" Survey Contact             : ", trimmed(h.contact));
    w.label(" Survey Report Number       : ", trimmed(h.report_number));
    w.label(" Cost Code                  : ", trimmed(h.cost_code));
    w.label(" Survey Line Number         : ", summary_or(s.survey_lines, h.survey_lines));
    w.label(" Survey Start Date          : ", date_text(h.start_date));
    w.label(" Survey Finish Date         : ", date_text(h.finish_date));
    w.label(" Survey Cost                : ", g(h.cost));
    w.label(" Survey Production Cost     : ", g(h.production_cost));
    w.label(" Survey Production Rate     : ", g(h.production_rate));

    w.section("! Contractor Information     !");
    w.blank();
    w.label(" Survey Contractor          : ", trimmed(h.contractor));
    w.label(" Survey Operator Name       : ", summary_or(s.operator_name, h.operator_name));
    w.label(" Survey Job Number          : ", summary_or(s.job_number, h.job_number));
    w.label(" Number of Production Days  : ", g(h.production_days));
    w.label(" Number of Production Hours : ", g(h.production_hours));
    w.label(" Survey Generator Model     : ", summary_or(s.generator, h.generator));
    w.label(" Survey Tx Model            : ", summary_or(s.tx_model, h.tx_model));
    w.label(" Survey Tx Serial           : ", summary_or(s.tx_serial, h.tx_serial));
    w.label(" Survey Rx Model            : ", summary_or(s.rx_model, h.rx_model));
    w.label(" Survey Rx Serial           : ", summary_or(s.rx_serial, h.rx_serial));
    w.label(" Rx EPROM                   : ", summary_or(s.machine_eprom, h.rx_eprom));
    if (time_domain) {
        // The header stores the time-domain on-time multiplied by 1000 (the parser multiplies
        // "On-time" by 1000), so a stored 2000 is written as 2.
        w.label(" On-time                    : ", g(static_cast<double>(h.base_frequency) / 1000.0));
        const WindowLayout win = window_layout(data.ordinates);
        // Window lines are written only when some width is non-zero; read_windows takes a blank
        // line after On-time to mean there are none.
        if (win.first >= 0) {
            const auto& o = data.ordinates;
            w.label(" First Window Delay Time    : ", gs(o[win.count]));
            for (int i = win.first; i <= win.last; ++i)
                w.line(" M" + std::to_string(i) + (i < 10 ? "  " : " ") + "Window Width          : " + gs(o[i]));
            w.label(" Mx Window Start            : ", gs(o[win.count + 1]));
            w.label(" Mx Window End              : ", gs(o[win.count + 2]));
            w.label(" Mu User Window Start       : ", gs(o[win.count + 3]));
            w.label(" Mu User Window End         : ", gs(o[win.count + 4]));
        }
    } else {
        w.label(" Base Frequency             : ",
                s.base_frequency.empty() ? gs(h.base_frequency) : s.base_frequency);
    }

    // The line list's lines are used when it has any; otherwise the line headers read from the
    // file are written back.
    const std::vector<LineHeader>& lines =
        ctx.line_list && !ctx.line_list->empty() ? ctx.line_list->lines : data.line_headers;
    if (!lines.empty()) {
        w.section("! Survey Line Information    !");
        // An empty field is written as a single space after the label; the parser trims it back to
        // empty.
        auto text = [](const std::string& v) {
            const std::string x = trimmed(v);
            return x.empty() ? std::string(" ") : x;
        };
        // A null coordinate is written empty, and apply_line_header reads an empty coordinate back
        // as kNullValue.
        auto fixed_tx = [](double v) { return v <= kNullValue ? std::string{} : fixed(v, 1); };
        for (const LineHeader& l : lines) {
            w.blank();
            w.label(" Line Number                : ", text(l.line));
            w.label(" Line Array Type            : ", text(l.array_type));
            w.label(" Line Data Type             : ", text(l.data_type));
            w.label(" Line A Spacing             : ",
                    l.a_spacing <= kNullValue ? std::string{} : gs(static_cast<float>(l.a_spacing)));
            if (time_domain)
                w.label(" Line On-time               : ",
                        l.base_frequency <= kNullValue ? std::string{} : g(l.base_frequency / 1000.0));
            else
                w.label(" Line Base Frequency        : ",
                        l.base_frequency <= kNullValue ? std::string{} : gs(static_cast<float>(l.base_frequency)));
            w.label(" Line Job Number            : ", text(l.job_number));
            w.label(" Line Operator              : ", text(l.operator_name));
            w.label(" Line Tx Model              : ", text(l.tx_model));
            w.label(" Line Tx Serial             : ", text(l.tx_serial));
            w.label(" Line Rx Model              : ", text(l.rx_model));
            w.label(" Line Rx Serial             : ", text(l.rx_serial));
            w.label(" Line Rx EPROM              : ", text(l.machine_eprom));
            w.label(" Line Generator             : ", text(l.generator));
            // Fixed transmitter coordinates are written only for these two array types, compared
            // with the header's trimmed array type.
            if (array == "Gradient Array") {
                w.label(" Line Fixed Tx X            : ", fixed_tx(l.fixed_tx_x));
                w.label(" Line Fixed Tx X2           : ", fixed_tx(l.fixed_tx_x2));
                w.label(" Line Fixed Tx Y            : ", fixed_tx(l.fixed_tx_y));
            } else if (array == "Pole-Dipole") {
                w.label(" Line Fixed Tx X            : ", fixed_tx(l.fixed_tx_x));
                w.label(" Line Fixed Tx Y            : ", fixed_tx(l.fixed_tx_y));
            }
        }
    }

    w.section("! Geographical Information   !");
    w.blank();
    w.label(" Survey Map Sheets          : ", trimmed(h.map_sheets));
    w.label(" Survey Map Projection      : ", trimmed(h.map_projection));
    w.label(" Map Zone number            : ", g(h.map_zone));
    w.label(" Survey Hemisphere          : ", trimmed(h.hemisphere));
    w.label(" Survey Map Datum           : ", trimmed(h.datum));
    w.label(" Survey Spheroid            : ", trimmed(h.spheroid));
    w.label(" Grid Azimuth               : ", gs(h.grid_azimuth));
    w.label(" Local grid X origin        : ", g(h.local_x_origin));
    w.label(" Local grid Y origin        : ", g(h.local_y_origin));
    w.label(" Map X origin               : ", g(h.map_x_origin));
    w.label(" Map Y origin               : ", g(h.map_y_origin));

    w.section("! User Defined Thresholds    !");
    w.blank();
    w.label(" Mask Description           : ", trimmed(t.description));
    w.label(" Mask File Name             : ", trimmed(t.file_name));
    w.label(" Number of user overrides   : ", std::to_string(t.user_overrides));

    w.section("! Type A Thresholds          !");
    w.blank();
    // Two label sets, chosen by data type. In the time-domain set, entries 5, 9 and 10 are "Not
    // Used" and are always written as Null, whatever value is stored.
    static const char* const kTypeATime[kTypeACount] = {
        " Minimum Current                    : ", " Maximum Current                    : ",
        " Minimum Vp                         : ", " Maximum Vp                         : ",
        " Maximum Standard Deviation of M    : ", " Not Used                           : ",
        " Maximum Contact Resistance         : ", " Minimum Cycles                     : ",
        " Minimum Number of Wi               : ", " Not Used                           : ",
        " Not Used                           : "};
    static const char* const kTypeAComplex[kTypeACount] = {
        " Minimum Current                    : ", " Maximum Current                    : ",
        " Minimum Signal                     : ", " Maximum Signal                     : ",
        " Raw Phase Standard Deviation       : ", " Raw Phase SEM                      : ",
        " Maximum Contact Resistance         : ", " Minimum Cycles                     : ",
        " Minimum Bits of Resolution         : ", " Minimum Instrument Battery Voltage : ",
        " Maximum EM Coupling                : "};
    for (int i = 0; i < kTypeACount; ++i) {
        const bool unused = time_domain && (i == 5 || i == 9 || i == 10);
        w.threshold(time_domain ? kTypeATime[i] : kTypeAComplex[i], unused ? kNullValue : t.values[i]);
    }

    w.section("! Type B Thresholds          !");
    w.blank();
    // Together with the eight labels added below, these make 13 labels, which go with threshold
    // values 11 to 23 in order.
    std::vector<std::string> b = {
        " Minimum Number of Repeats                                 : ",
        time_domain ? " Max Apparent Resisitivty Standard Deviation               : "
                    : " Max Apparent Resistivity Standard Deviation               : ",
        " Max Diff Between Mean and Median for Apparent Resistivity : ",
        " Max Diff Between Max and Min for Apparent Resistivity     : ",
        " Max Apparent Resistivity Standard Error                   : "};
    if (time_domain) {
        // With no stored label, the label comes from the stored mask channel, or from the receiver
        // model's default channel when none is set. read_mask_channel later takes the second word
        // of the index 16 line (" Max <label> Standard Deviation") as the channel name, so the
        // label has to stay the second word there.
        std::string label = trimmed(t.mask_channel_label);
        if (label.empty())
            label = mask_channel_name(t.mask_channel == kMaskChannelUnset ? default_mask_channel(h.rx_model)
                                                                          : t.mask_channel,
                                      h.rx_model);
        const std::string pad = padded_label(label);
        b.push_back(" Max " + label + " Standard Deviation  " + pad + "                      : ");
        b.push_back(" Max Diff Between Mean and Median for " + label + pad + "          : ");
        b.push_back(" Max Difference Between Max and Min for " + label + pad + "        : ");
        b.push_back(" Max " + label + " Standard Error  " + pad + "                          : ");
        b.push_back(" Max Total Chargeability Standard Deviation                : ");
        b.push_back(" Max Diff Between Mean and Median for Total Chargeability  : ");
        b.push_back(" Max Difference Between Max and Min for Total Chargeability: ");
        b.push_back(" Max Total Chargeability Standard Error                    : ");
    } else {
        for (const char* l : {" Max Raw Phase Standard Deviation                          : ",
                              " Max Diff Between Mean and Median for Raw Phase            : ",
                              " Max Difference Between Max and Min for Raw Phase          : ",
                              " Max Raw Phase Standard Error                              : ",
                              " Max Decoupled Phase Standard Deviation                    : ",
                              " Max Diff Between Mean and Median for Decoupled Phase      : ",
                              " Max Difference Between Max and Min for Decoupled Phase    : ",
                              " Max Decoupled Phase Standard Error                        : "})
            b.push_back(l);
    }
    // b[0] goes with values[11]; b[4], b[8] and b[12] (values 15, 19 and 23) are the lines that
    // files of version 1.02 or older do not have.
    for (int i = 0; i < 13; ++i) w.threshold(b[i], t.values[11 + i]);

    w.section("! Topographic Information    !");
    w.blank();
    w.label(" Survey Elevation           : ", gs(h.elevation));
    w.label(" Topography Comment Line    : ", trimmed(h.topo_comment));
    w.label(" Number of Data Lines       : ", std::to_string(h.topography.size()));
    // One point per line, as its three parts separated by spaces; read_topography splits them
    // again with next_token.
    for (const TopoPoint& p : h.topography) w.line(p.easting + " " + p.northing + " " + p.elevation);

    w.section("! User Comments              !");
    w.blank();
    const std::string comments = trimmed(h.comments);
    if (!comments.empty()) {
        std::string c = comments;
        // The comment text ends its own last line.
        while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.pop_back();
        std::string::size_type pos = 0;
        std::string normalised;
        // Splits at each LF and drops a CR left before it, so LF and CRLF comments both come out
        // as CRLF lines; text with no LF is written as a single line.
        while (pos <= c.size()) {
            auto end = c.find('\n', pos);
            std::string piece = c.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (!piece.empty() && piece.back() == '\r') piece.pop_back();
            w.line(piece);
            if (end == std::string::npos) break;
            pos = end + 1;
        }
    }

    w.section("! Data Statistics            !");
    w.blank();
    w.line("                              Min       Max      Mean    Median   Std Dev   Std Err");
    // Without statistics from the context, the table is filled with named rows of #N/A values.
    const auto statistics = ctx.statistics.empty()
                                ? empty_statistics_rows(h.data_type, h.rx_model, data.ordinates)
                                : ctx.statistics;
    for (const auto& row : statistics) {
        // The name is cut to 21 characters and right-aligned in a 21-character column between
        // single spaces, so the values start under the column headings.
        std::string name = trimmed(row.name).substr(0, 21);
        std::string text = " " + std::string(21 - name.size(), ' ') + name + " ";
        for (double v : row.values) text += statistics_field(v);
        w.line(text);
    }

    // interpret_banners ends the parse when it meets this title.
    w.section("! End of Survey Header       !");
    return w.take();
}

}  // namespace korvel

namespace korvel {

// Strips a leading V or v (only if something follows it) and reads the number that leads the rest,
// so "V1.18" gives 1.18; the parser compares the result with 1.18 and 1.02.
double version_number(const std::string& version) {
    const std::string v = trimmed(version);
    return leading_number(v.size() > 1 && (v[0] == 'V' || v[0] == 'v') ? v.substr(1) : v);
}

namespace {

// Any line containing the shorter run is treated as a banner. The longer run, that of kBreak,
// marks the section breaks that end the comment text.
constexpr const char* k26Dashes = "--------------------------";
constexpr const char* k28Dashes = "----------------------------";

// Interprets the lines one after the other; some keys read the lines that
// follow them.
class HeaderParser {
public:
    HeaderParser(const std::vector<std::string>& lines, HeaderFileData& data, std::string& version)
        : lines_(lines), d_(data), h_(data.header), version_(version) {}

    // These fields are cleared because a file may leave them out, and the copy being filled may
    // still hold old values. The version starts at "V1.00" for files with no KORVEL line, which
    // makes them read with the old Type B layout and with no Mu window lines.
    int run() {
        h_.data_type.clear();
        h_.rx_model.clear();
        h_.downhole = 0;
        h_.topography.clear();
        d_.line_headers.clear();
        version_ = "V1.00";
        while (more()) {
            std::string line = next();
            if (!interpret_banners(line)) break;
            // The banner handler has already consumed its section's content (the intro or the
            // comments), so there is no line left to interpret.
            if (!have_line_) continue;
            interpret(line);
        }
        fit_survey_header_widths(h_);
        // The count includes only keys from the main list in apply; line-header keys and unknown
        // keys do not add to it.
        return recognised_;
    }

    // Where the first value its field cannot take stands, which key it
    // belongs to, the value and why ("line 12, Survey Cost: "12x" is not a
    // number"); empty when none.
    const std::string& unreadable() const { return unreadable_; }
    // The whole-number values the file gave with a fraction, as read and as kept.
    const std::vector<std::string>& rounded() const { return rounded_; }

private:
    bool more() const { return pos_ < lines_.size(); }
    // The next line, trimmed; empty at the end.
    std::string next() { return more() ? trimmed(lines_[pos_++]) : std::string{}; }

    // Handles banner lines; line becomes the next line to interpret.
    // False ends the header (its closing banner).
    bool interpret_banners(std::string& line) {
        // The first banner switches the parser to the new "key : value" layout for the rest of the
        // file.
        have_line_ = true;
        while (contains(line, k26Dashes)) {
            new_layout_ = true;
            const std::string title = next();
            if (title == "! End of Survey Header       !") return false;
            if (title == "! User Comments              !") {
                next();
                next();
                read_new_comments();
                have_line_ = false;
                return true;
            }
            if (title == "! Start of Survey Header   !") {
                next();
                next();
                const std::string intro = next();
                const auto k = intro.find("KORVEL");
                if (k != std::string::npos) {
                    version_ = intro.size() > k + 8 ? intro.substr(k + 8, 5) : std::string{};
                    // A ")" among the five characters means the version text was shorter than the
                    // field, and "V1.04" is assumed.
                    if (contains(version_, ")")) version_ = "V1.04";
                }
                have_line_ = false;
                return true;
            }
            // For any other title the closing banner and the blank after it are passed over; the
            // section's first line is then taken, and the loop runs again if that line is itself a
            // banner.
            next();
            next();
            line = next();
        }
        return true;
    }

    void read_new_comments() {
        std::string text;
        while (more() && !contains(lines_[pos_], k28Dashes)) text += next() + "\r\n";
        // The blank line of the following section break is not comment.
        while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 &&
               (text.size() == 2 || text[text.size() - 3] == '\n'))
            text.erase(text.size() - 2);
        h_.comments = text;
    }

    void interpret(const std::string& line) {
        std::string key, value;
        if (!new_layout_) {
            // Old-layout keys are "!"-prefixed lines whose value is the line after them; any other
            // line is skipped.
            if (line.empty() || line[0] != '!') return;
            key = trimmed(line.substr(1));
            value = next();
        } else {
            const auto colon = line.find(':');
            // In the new layout a line with no colon is ignored, which covers blank lines, the
            // statistics table and the comment text.
            if (colon == std::string::npos) return;
            key = trimmed(line.substr(0, colon));
            value = trimmed(line.substr(colon + 1));
        }
        apply(key, value);
    }

    // Takes the value up to its first comma, so "L100, L200" keeps "L100".
    static std::string first_field(const std::string& value) {
        const auto comma = value.find(',');
        return trimmed(comma == std::string::npos ? value : value.substr(0, comma));
    }
    // A blank value is 0; a value that is not a number is a read error of
    // the file (recorded against the key being read), never a silent 0.
    double number(const std::string& value) {
        // An unreadable value still yields 0, so the parse continues, but read_header_file rejects
        // the whole file once an error has been recorded.
        if (trimmed(value).empty()) return 0.0;
        const auto v = number_of(value);
        if (!v || !std::isfinite(*v)) {
            unreadable_value(value, "is not a number");
            return 0.0;
        }
        return *v;
    }
    // Whole numbers are stored in 32-bit columns: a value beyond them does not fit.
    long whole(const std::string& value) {
        const double v = number(value);
        // Anything beyond the 32-bit range is reported as unreadable and stored as 0; a value
        // inside it is rounded with round_even.
        if (std::fabs(v) > 2147483647.0) {
            unreadable_value(value, "is too large for a whole number");
            return 0;
        }
        return round_even(v);
    }
    double date_value(const std::string& value) {
        if (trimmed(value).empty()) return 0.0;
        const auto v = dmy_to_day_number(value);
        if (!v) unreadable_value(value, "is not a date (dd/mm/yyyy)");
        return v.value_or(0.0);
    }
    // The last line read holds the value being converted.
    void unreadable_value(const std::string& value, const char* why) {
        if (!unreadable_.empty()) return;
        unreadable_ = "line " + std::to_string(pos_) + ", " + (key_.empty() ? std::string("?") : key_) + ": \"" +
                      trimmed(value) + "\" " + why;
    }
    static double threshold_value(const std::string& line) {
        const auto colon = line.find(':');
        // A value that is not a number, such as "Null", becomes kNullValue with no error recorded,
        // unlike number().
        return number_of(colon == std::string::npos ? line : line.substr(colon + 1)).value_or(kNullValue);
    }

    void apply(const std::string& key, const std::string& value) {
        // key_ is set before any conversion, so that unreadable_value can name the key in its
        // message.
        key_ = key;
        if (apply_line_header(key, value)) return;
        auto known = [&] { ++recognised_; };
        auto text = [&](std::string& field) { field = value; known(); };
        auto first = [&](std::string& field) { field = first_field(value); known(); };
        auto date = [&](double& field) { field = date_value(value); known(); };
        auto whole_number = [&](long& field) {
            field = whole(value);
            known();
            // A fractional value such as 12.7 for Survey Cost is kept as 13 and listed as "Survey
            // Cost 12.7 as 13", which read_header_file shows to the user.
            if (const auto v = number_of(value); v && *v != static_cast<double>(field))
                rounded_.push_back(key + " " + trimmed(value) + " as " + std::to_string(field));
        };

        // Several keys have alternative spellings that fill the same field. "SurveyJobNumber"
        // keeps the whole value, while "Survey Job Number" keeps only its first field.
        if (key == "Survey Name") text(h_.survey_name);
        else if (key == "Survey Contact") text(h_.contact);
        else if (key == "Survey Report Number") text(h_.report_number);
        else if (key == "Cost Code" || key == "TOLM Cost Code") text(h_.cost_code);
        else if (key == "Survey Contractor") text(h_.contractor);
        else if (key == "Survey Map Sheets") text(h_.map_sheets);
        else if (key == "Survey Map Projection") text(h_.map_projection);
        else if (key == "Survey Hemisphere") text(h_.hemisphere);
        else if (key == "Survey Spheroid") text(h_.spheroid);
        else if (key == "Survey Line Number") first(h_.survey_lines);
        else if (key == "Survey Job Number") first(h_.job_number);
        else if (key == "SurveyJobNumber") text(h_.job_number);
        else if (key == "Survey Operator Name") first(h_.operator_name);
        else if (key == "Survey Generator Model") first(h_.generator);
        else if (key == "Survey Rx Model") first(h_.rx_model);
        else if (key == "Survey Rx Serial") first(h_.rx_serial);
        else if (key == "Rx EPROM") first(h_.rx_eprom);
        else if (key == "Survey Tx Model") first(h_.tx_model);
        else if (key == "Survey Tx Serial") first(h_.tx_serial);
        else if (key == "Data type") first(h_.data_type);
        else if (key == "Survey Start" || key == "Survey Start Date") date(h_.start_date);
        else if (key == "Survey Finish" || key == "Survey Finish Date") date(h_.finish_date);
        else if (key == "Survey Cost") whole_number(h_.cost);
        else if (key == "Survey Production Cost") whole_number(h_.production_cost);
        else if (key == "Survey Production Rate") whole_number(h_.production_rate);
        else if (key == "Number of Production Days") whole_number(h_.production_days);
        else if (key == "Number of Production Hours") whole_number(h_.production_hours);
        else if (key == "Array type") {
            h_.array_type = array_type_name(first_field(value));
            known();
        } else if (key == "Downhole Data") {
            // Only the exact text "Yes" marks the data as downhole; any other value clears it.
            h_.downhole = value == "Yes" ? 1 : 0;
            known();
        } else if (key == "A Spacing") {
            h_.a_spacing = static_cast<float>(number(first_field(value)));
            known();
        } else if (key == "Base Frequency") {
            h_.base_frequency = static_cast<float>(number(first_field(value)));
            known();
        } else if (key == "On-time") {
            // On-time is stored multiplied by 1000, the reverse of the writer's division; the
            // window lines that follow it are read straight away.
            h_.base_frequency = static_cast<float>(number(first_field(value)) * 1000.0);
            known();
            read_windows();
        } else if (key == "Map Zone number" || key == "AMG Zone number" || key == "Grid Zone number") {
            whole_number(h_.map_zone);
        } else if (key == "Survey Map Datum" || key == "AMG System" ||
                   key == "Geographical Reference System") {
            text(h_.datum);
        } else if (key == "Grid Azimuth") {
            h_.grid_azimuth = static_cast<float>(number(value));
            known();
        } else if (key == "Local grid X origin") {
            h_.local_x_origin = number(value);
            known();
        } else if (key == "Local grid Y origin") {
            h_.local_y_origin = number(value);
            known();
        } else if (key == "Map X origin" || key == "AMG grid X origin") {
            h_.map_x_origin = number(value);
            known();
        } else if (key == "Map Y origin" || key == "AMG grid Y origin") {
            h_.map_y_origin = number(value);
            known();
        } else if (key == "Mask Description") {
            d_.thresholds.description = value;
            known();
            // The threshold sections follow the description and are read here in one pass, so the
            // main loop never sees the Type A and Type B banners.
            read_thresholds();
        } else if (key == "Survey Elevation") {
            h_.elevation = static_cast<float>(number(value));
            known();
        } else if (key == "Topography Comment Line" || key == "Survey Topography Comment Line" ||
                   key == "Survey Topography File") {
            text(h_.topo_comment);
        } else if (key == "Number of Data Lines" || key == "Number of Survey Elevations") {
            known();
            // The count sets how many following lines are read as points; a count of 0 or less
            // reads none.
            read_topography(whole(value));
        } else if (key == "User Comments") {
            known();
            if (new_layout_) {
                read_new_comments();
            } else {
                std::string c = value + "\r\n";
                // The old layout keeps six comment lines: the value line and the five lines after
                // it.
                for (int i = 0; i < 5; ++i) c += next() + "\r\n";
                h_.comments = c;
            }
        }
    }

    static std::string array_type_name(const std::string& v) {
        const std::string u = upper(v);
        // The abbreviations are matched in any case, the spelled-out names only exactly; any other
        // value is kept as written.
        if (u == "D-D" || v == "Dipole-dipole") return "Dipole-Dipole";
        if (u == "P-D" || v == "Pole-dipole") return "Pole-Dipole";
        if (u == "P-P" || v == "Pole-pole") return "Pole-Pole";
        return v;
    }

    // Line-header keys fill the header started by the last "Line Number".
    bool apply_line_header(const std::string& key, const std::string& value) {
        // Every "Line Number" starts a new line header, and the "Line …" keys after it fill that
        // header until the next one.
        if (key == "Line Number") {
            LineHeader l;
            l.line = value;
            d_.line_headers.push_back(l);
            return true;
        }
        if (!starts_with(key, "Line ")) return false;
        // A line key before any "Line Number", or an unknown "Line …" key, returns false and falls
        // through apply's list, which matches none of them, so it is ignored.
        if (d_.line_headers.empty()) return false;
        LineHeader& l = d_.line_headers.back();
        // A blank is a value the line does not have, as the writer leaves it.
        auto coordinate = [&] { return value.empty() ? kNullValue : number(value); };
        if (key == "Line A Spacing") l.a_spacing = coordinate();
        else if (key == "Line Tx Model") l.tx_model = value;
        else if (key == "Line Tx Serial") l.tx_serial = value;
        else if (key == "Line Rx Model") l.rx_model = value;
        else if (key == "Line Rx Serial") l.rx_serial = value;
        else if (key == "Line Rx EPROM") l.machine_eprom = value;
        else if (key == "Line Base Frequency") l.base_frequency = coordinate();
        else if (key == "Line On-time") l.base_frequency = value.empty() ? kNullValue : number(value) * 1000.0;
        else if (key == "Line Array Type") l.array_type = value;
        else if (key == "Line Data Type") l.data_type = value;
        else if (key == "Line Generator") l.generator = value;
        else if (key == "Line Operator") l.operator_name = value;
        else if (key == "Line Job Number") l.job_number = value;
        else if (key == "Line Fixed Tx X") l.fixed_tx_x = coordinate();
        else if (key == "Line Fixed Tx X2") l.fixed_tx_x2 = coordinate();
        else if (key == "Line Fixed Tx Y") l.fixed_tx_y = coordinate();
        else return false;
        return true;
    }

    static std::string value_after_colon(const std::string& line) {
        const auto colon = line.find(':');
        return trimmed(colon == std::string::npos ? line : line.substr(colon + 1));
    }

    void read_windows() {
        // A blank line right after On-time means the writer had no windows to write, and the
        // ordinates are left as they were.
        if (!more() || trimmed(lines_[pos_]).empty()) return;
        const float delay = static_cast<float>(number(value_after_colon(next())));
        std::vector<std::pair<int, float>> widths;
        int last = -1;
        while (more()) {
            const std::string line = next();
            if (contains(line, "Mx")) {
                const float mx_start = static_cast<float>(number(value_after_colon(line)));
                const float mx_end = static_cast<float>(number(value_after_colon(next())));
                float mu_start = 0, mu_end = 0;
                if (version_number(version_) > 1.18) {
                    mu_start = static_cast<float>(number(value_after_colon(next())));
                    mu_end = static_cast<float>(number(value_after_colon(next())));
                }
                // Widths are placed by their M index into a vector of zeros, and the five trailing
                // values are appended, the shape window_layout expects. M1 = 20 and M2 = 40 give
                // {0, 20, 40, delay, Mx start, Mx end, Mu start, Mu end}, so count is 3.
                std::vector<float> o(static_cast<std::size_t>(last + 1), 0.0f);
                for (const auto& [i, w] : widths) o[static_cast<std::size_t>(i)] = w;
                o.insert(o.end(), {delay, mx_start, mx_end, mu_start, mu_end});
                d_.ordinates = std::move(o);
                return;
            }
            const auto colon = line.find(':');
            const std::string key = line.substr(0, colon == std::string::npos ? 0 : colon);
            if (!contains(key, "Window")) {
                // Not a window line: the window list has ended without its Mx
                // lines, and this line is read as any other.
                --pos_;
                return;
            }
            const auto m = key.find('M');
            if (m == std::string::npos) continue;
            const auto n = number_of(key.substr(m + 1, 2));
            // A window line whose index cannot be read, or lies outside 0 to 63, is skipped.
            if (!n || *n < 0 || *n > 63) continue;
            const int i = static_cast<int>(*n);
            widths.emplace_back(i, static_cast<float>(number(value_after_colon(line))));
            last = std::max(last, i);
        }
    }

    void read_thresholds() {
        Thresholds& t = d_.thresholds;
        if (!new_layout_) {
            // In the old layout each threshold is a label line followed by a value line, and
            // values 15, 19 and 23 are always null.
            for (int i = 0; i < kThresholdCount; ++i) {
                next();
                const double v = number_of(next()).value_or(kNullValue);
                t.values[i] = (i == 15 || i == 19 || i == 23) ? kNullValue : v;
            }
            return;
        }
        const std::string file_line = next();
        // A blank line where the file-name line should be clears the file name, and the four lines
        // after it are passed over.
        if (file_line.empty()) {
            for (int i = 0; i < 4; ++i) next();
            t.file_name.clear();
        } else {
            t.file_name = value_after_colon(file_line);
        }
        if (!skip_to_section("Type A")) return;
        for (int i = 0; i < kTypeACount; ++i) t.values[i] = threshold_value(next());
        if (!skip_to_section("Type B")) return;
        t.values[11] = threshold_value(next());
        // Files of version 1.02 or older have no lines for values 15, 19 and 23; these are set to
        // null without reading a line, so the later values stay in step.
        const bool old_b = version_number(version_) <= 1.02;
        for (int i = 12; i < kThresholdCount; ++i) {
            if (old_b && (i == 15 || i == 19 || i == 23)) {
                t.values[i] = kNullValue;
                continue;
            }
            const std::string line = next();
            t.values[i] = threshold_value(line);
            // The line for value 16 also names the time channel that the mask used.
            if (i == 16) read_mask_channel(line);
        }
    }

    // Skips to the line holding title and on past the blank line after it.
    bool skip_to_section(const char* title) {
        while (more()) {
            const std::string line = next();
            const auto colon = line.find(':');
            // The user-overrides line lies between the file name and the Type A banner, so it is
            // picked up while passing over those lines.
            if (colon != std::string::npos && trimmed(line.substr(0, colon)) == "Number of user overrides")
                d_.thresholds.user_overrides = round_even(number_of(line.substr(colon + 1)).value_or(0.0));
            if (contains(line, title)) {
                // Passes over the closing banner and the blank after it, so the next line read is
                // the section's first value.
                while (more() && !next().empty()) {}
                return true;
            }
        }
        return false;
    }

    // The channel line names the time channel the Type B column used.
    void read_mask_channel(const std::string& line) {
        std::string rest = line;
        next_token(rest);
        // The second word is the channel name; the first is "Max".
        const std::string name = next_token(rest);
        const std::string u = upper(name);
        Thresholds& t = d_.thresholds;
        if (u == "MU") {
            t.mask_channel = -2;
            t.mask_channel_label = "Mu";
        } else if (u == "MX") {
            t.mask_channel = -1;
            t.mask_channel_label = "Mx";
        } else if (u == "NEWMONT") {
            t.mask_channel = -1;
            t.mask_channel_label = "Newmont M";
        } else if (const auto channel = u.size() > 1 && u[0] == 'M' ? number_of(u.substr(1)) : std::nullopt;
                   channel && long_field(*channel)) {
            t.mask_channel = static_cast<int>(*long_field(*channel));
            t.mask_channel_label = name;
        }
    }

    void read_topography(long count) {
        h_.topography.clear();
        for (long i = 0; i < count && more(); ++i) {
            std::string line = next();
            TopoPoint p;
            // A line containing "LINE" keeps its first word as the easting and the rest as the
            // northing, with no elevation.
            if (contains(upper(line), "LINE")) {
                p.easting = next_token(line);
                p.northing = trimmed(line);
            } else {
                p.easting = next_token(line);
                p.northing = next_token(line);
                p.elevation = next_token(line);
            }
            h_.topography.push_back(p);
        }
    }

    // The lines are referenced, not copied, so the caller's vector must outlive the parser; d_ and
    // h_ refer to the same data.
    const std::vector<std::string>& lines_;
    HeaderFileData& d_;
    SurveyHeader& h_;
    std::string& version_;
    std::size_t pos_ = 0;
    bool new_layout_ = false;
    bool have_line_ = true;
    int recognised_ = 0;
    std::string key_;         // the key whose value is being read
    std::string unreadable_;
    std::vector<std::string> rounded_;
};

}  // namespace

// Either of the optional outputs may be null, and it is then not filled.
int parse_header_lines(const std::vector<std::string>& lines, HeaderFileData& data,
                       std::string& version, std::string* unreadable, std::vector<std::string>* rounded) {
    HeaderParser parser(lines, data, version);
    const int recognised = parser.run();
    if (unreadable) *unreadable = parser.unreadable();
    if (rounded) *rounded = parser.rounded();
    return recognised;
}

int read_header_file(const std::string& path, HeaderFileData& data, std::string& version,
                     RunState& run, Interaction& ui) {
    std::vector<std::string> lines;
    if (!read_all_lines(path, lines)) {
        ui.message("Could not read survey header data from file");
        return -1;
    }
    // Parsing into a copy leaves the caller's data and version untouched on every failure, and
    // fields the file leaves out keep the caller's values, except those that run() clears.
    HeaderFileData read = data;
    std::string read_version, unreadable;
    std::vector<std::string> rounded;
    const int recognised = parse_header_lines(lines, read, read_version, &unreadable, &rounded);
    if (!unreadable.empty()) {
        ui.message("Could not read survey header data from file " + path + "\r\n" + unreadable);
        return -1;
    }
    // Nine or fewer recognised keys is taken to mean the file is not a survey header at all.
    if (recognised <= 9) {
        ui.message("The file specified was not a survey header file, try again");
        return -1;
    }
    // The survey keeps these values as whole numbers: the user is told
    // what became of a fraction rather than finding it gone.
    if (!rounded.empty()) {
        std::string text = "The survey header keeps whole numbers only; read ";
        for (std::size_t i = 0; i < rounded.size(); ++i) text += (i ? ", " : "") + rounded[i];
        ui.message(text);
    }
    data = std::move(read);
    version = read_version;
    // The path is remembered so that a later save_header_file with a non-zero status writes back
    // to the same file without asking.
    run.header_file_path = path;
    return 0;
}

namespace {

constexpr const char* kHeaderFilter = "Survey Header Files (*.iph)|*.iph|All files (*.*)|*.*";

}  // namespace

int choose_header_file(std::string& path, Interaction& ui) {
    std::string chosen = "*.iph";
    if (choose_file(ui, chosen, kHeaderFilter, "Enter Name of Survey Header File to Read") != 0)
        return -1;
    std::error_code ec;
    // The path is set only when the chosen name is an existing regular file; on any failure it is
    // left unchanged.
    if (!std::filesystem::is_regular_file(chosen, ec)) {
        ui.message("The specified file does not exist");
        return -1;
    }
    path = chosen;
    return 0;
}

int save_header_file(int status, HeaderFileData& data, const HeaderFileContext& context,
                     RunState& run, Interaction& ui) {
    std::string path = run.header_file_path;
    // A status of 0, or no remembered path, makes the user choose a file.
    if (status == 0 || path.empty()) {
        path = "*.iph";
        if (choose_file(ui, path, kHeaderFilter, "Enter Name of Survey Header File to Write", true) != 0)
            return -1;
        // Any other extension is replaced by .iph, so "survey.txt" becomes "survey.iph"; the
        // overwrite question is asked about the renamed path.
        if (upper(trimmed(file_extension(path))) != "IPH")
            path = file_folder(path) + file_stem(path) + ".iph";
        std::error_code ec;
        if (std::filesystem::exists(path, ec) &&
            ui.ask_overwrite("The specified file already exists, overwrite?") != Answer::yes)
            return -1;
        // A blank threshold file name gets a default: a .udt file with the same folder and stem as
        // the header file, written into the data and not just into the text.
        if (trimmed(data.thresholds.file_name).empty())
            data.thresholds.file_name = file_folder(path) + file_stem(path) + ".udt";
    }
    std::string error;
    // The path is remembered only after a successful write.
    if (!write_whole_file(path, header_file_text(data, context), error)) {
        ui.message(write_failure_message("Failed to write survey header data to file", path, error));
        return -1;
    }
    run.header_file_path = path;
    return 0;
}

}  // namespace korvel
