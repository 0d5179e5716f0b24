#pragma once
// What the readers of multi-electrode receiver files share: cutting a text
// line into fields, reading a field as a number, and a damaged line reported
// by its number. Nothing here touches the database.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct ElectrodeFile;

// A line of a file that cannot be read as its place in the file requires.
// what() is the whole message, beginning "Line N: ".
struct DamagedLine : std::runtime_error {
    DamagedLine(std::size_t line_number, const std::string& why);
    std::size_t line_number;
};

// The fields of a line between separators, each trimmed of blanks; an empty
// line gives one empty field.
std::vector<std::string_view> split_fields(std::string_view line, char separator);
// The blank- or tab-separated words of a line.
std::vector<std::string_view> split_words(std::string_view line);

// The field as a number (blanks around it allowed), or DamagedLine naming
// the line, the field's name and its text.
double number_field(std::string_view field, std::size_t line_number, std::string_view name);
// The field as a number; null_value when it is empty.
double optional_number_field(std::string_view field, std::size_t line_number, std::string_view name,
                             double null_value);

// "yyyy-mm-dd hh:mm:ss" (or "yyyymmdd" and "hh:mm:ss" apart, or
// "yyyymmdd_hhmmss") as a day number; 0 when the text is no such date.
double stated_day_number(std::string_view date, std::string_view time = {});

// Reads the file's lines and parses them into file: "" when the file was
// read, else why not (a damaged line by its number).
using MeasurementParser = std::function<void(const std::vector<std::string>& lines, ElectrodeFile& file)>;
std::string read_measurement_file(const std::string& path, const MeasurementParser& parse, ElectrodeFile& file);

// Files state a far ("remote") electrode of a pole array by a position far
// off the spread. A, B or N is taken as remote when it lies farther from the
// box around every M of the file than ten times that box's diagonal. Then
// the file is 3-D when the electrodes on the ground differ in y.
void settle_positions(ElectrodeFile& file);

// A file's own measurement number: the field as a whole number, -1 when it
// is none (or beyond what a number of records can be).
long long record_number(std::string_view field);

// ISO 8859-15 text (as the receivers write it) as UTF-8.
std::string iso8859_15_to_utf8(std::string_view text);
// A receiver's text as UTF-8: kept when it is UTF-8 already (a file passed
// through another program), else read as ISO 8859-15.
std::string receiver_text_to_utf8(std::string_view text);

}  // namespace korvel
