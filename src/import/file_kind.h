#pragma once
// What kind of receiver file a file is, judged cheaply from its first
// lines, so that a file of the wrong kind is named for what it is rather
// than failing deep inside a reader.

#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class ReceiverFileKind { unknown, ipr12_dump, gdp_raw, elrec_text, huntec, geoterrex, geosoft_dat, archive, survey_header };

// From the first lines of a text file; unknown when nothing marks it (the
// reader then decides).
ReceiverFileKind file_kind_of_lines(const std::vector<std::string>& first_lines);
// The first lines of the file at path; unknown when it cannot be read or
// holds binary data.
ReceiverFileKind file_kind_of(const std::string& path);

// The kind the survey's receiver (or the chosen file family) takes.
ReceiverFileKind expected_file_kind(const std::string& receiver_model, bool geosoft_file, bool geoterrex_file);

// "a Zonge GDP file"
std::string file_kind_name(ReceiverFileKind kind);
// "Scintrex IPR-12 dump files"
std::string file_kind_plural(ReceiverFileKind kind);

// "This file looks like a Zonge GDP file; the survey takes Scintrex IPR-12
// dump files" when the file is recognisably of another kind than expected;
// nothing otherwise.
std::optional<std::string> wrong_file_kind_message(const std::string& path, ReceiverFileKind expected);

}  // namespace korvel
