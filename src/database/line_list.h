#pragma once
// Survey lines: the line header (one [Line List Table] row), the in-memory
// line list in display order with its summaries, the numeric-name rules
// and the checks of the line header form.

#include "shell/null_value.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Interaction;
struct SurveyHeader;

struct LineHeader {
    std::string line;            // the line name, at most 32 (16 when typed on the form)
    std::string operator_name;
    std::string job_number;
    std::string rx_model;
    std::string rx_serial;
    std::string tx_model;
    std::string tx_serial;
    std::string generator;
    std::string machine_eprom;
    std::string array_type;
    std::string data_type;
    double a_spacing = kNullValue;
    double base_frequency = kNullValue;  // Hz; time domain: the on-time in milliseconds
    // Gradient array: X1, X2 and Y of the fixed current electrodes;
    // pole-dipole: X and Y of the remote electrode.
    double fixed_tx_x = kNullValue;
    double fixed_tx_x2 = kNullValue;
    double fixed_tx_y = kNullValue;
    double fixed_tx_y2 = kNullValue;
    double fixed_tx_z = kNullValue;
    double fixed_tx_z2 = kNullValue;
    // Down-hole lines.
    double collar_x = kNullValue;
    double collar_y = kNullValue;
    double collar_z = kNullValue;
    double hole_dip = kNullValue;
    double hole_azimuth = kNullValue;
};

// The distinct values over all lines, as the header file writes them.
struct LineSummaries {
    std::string a_spacing;
    std::string base_frequency;
    std::string tx_model;
    std::string tx_serial;
    std::string rx_model;
    std::string rx_serial;
    std::string machine_eprom;
    std::string array_type;
    std::string data_type;
    std::string generator;
    std::string operator_name;
    std::string job_number;
    std::string survey_lines;  // the names in display order joined by ","
};

struct LineList {
    // Display order: integral numeric names by value, then the others in
    // the table's text order. lines[i].line is the name as displayed.
    std::vector<LineHeader> lines;
    LineSummaries summaries;
    // The line being edited or imported.
    LineHeader current;
    std::string current_line;  // 32

    std::vector<std::string> names() const;
    // Index of the line with this (trimmed) name, -1 when absent.
    int find(const std::string& name) const;
    bool empty() const { return lines.empty(); }
};

// Flags the line header form shares with the import workflow.
struct LineFormFlags {
    bool edit_mode = false;               // opened from "&Line Header"
    bool cancelled = false;               // "Cancel" pressed
    bool append_to_existing_line = false; // user agreed to add data to an existing line
    // Importing a file of many lines: the form offers "Done for Every Line",
    // and every_line is set when the user chose it (the later lines of the
    // file take this header under their own names, without the form).
    bool offer_every_line = false;
    bool every_line = false;
};

// The name an integral numeric line name is stored under ("0100" and
// "100.0" become "100"); nothing for any other name.
std::optional<std::string> normalised_line_name(const std::string& name);

// Builds the list from the rows in the table's text order (ORDER BY Line):
// display order, and the summaries that start from the survey header's
// a spacing and base frequency.
LineList build_line_list(const std::vector<LineHeader>& rows_in_table_order,
                         const SurveyHeader& header);

// The line header a file's import starts from, before the file says
// anything of its lines: the survey header's operator, job number,
// generator, transmitter and receiver serials and models (the receiver
// model the survey's), nothing else.
LineHeader line_header_from_survey(const SurveyHeader& header, const std::string& receiver_model);

// A remote-electrode coordinate as typed: blank is the null value, a last
// letter N/S/E/W (any case) is dropped and W or S make it negative;
// nothing when the rest is not a number.
std::optional<double> parse_remote_coordinate(const std::string& text);

// The text fields of the line header form.
struct LineFormFields {
    std::string line, operator_name, job_number, rx_model, rx_serial, tx_model, tx_serial,
        generator;
    std::string fixed_tx_x, fixed_tx_x2, fixed_tx_y, fixed_tx_y2, fixed_tx_z, fixed_tx_z2;
    std::string collar_x, collar_y, collar_z, hole_dip, hole_azimuth;
};

// The survey geometry the form follows.
struct LineFormSurvey {
    std::string array_type;
    bool downhole = false;
};

// Fields shown for a line header ("0.0" numbers, empty for the null value).
LineFormFields line_header_to_fields(const LineHeader& header);

// Checks the fields in the form's order; shows the message of the first
// failure (or, importing, asks whether to append to an existing line) and
// returns -1, else 0. original_name is the line being edited.
int check_line(const LineFormFields& fields, const LineFormSurvey& survey,
               const LineList& list, const std::string& original_name, LineFormFlags& flags,
               Interaction& ui);

// The fields taken into a line header the way the store takes them
// (texts cut to their widths, numbers from the fields, blank = null).
// The geometry fields the survey does not use keep base's values.
LineHeader fields_to_line_header(const LineFormFields& fields, const LineFormSurvey& survey,
                                 const LineHeader& base);

}  // namespace korvel
