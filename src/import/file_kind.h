#pragma once
// What kind of receiver file a file is, judged cheaply from its first
// lines, so that a file of the wrong kind is named for what it is rather
// than failing deep inside a reader.

#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class ReceiverFileKind {
    unknown, ipr12_dump, gdp_raw, elrec_text, huntec, geoterrex, geosoft_dat, archive,
    syscal,  // Syscal Pro binary download or text export
    survey_header,
    abem_ls, das1, sting, res2dinv,
};

struct ElectrodeFile;
struct ImportContext;
struct SurveyHeader;
class WindowTable;

// Kinds whose files hold measurements at stated electrode positions.
bool is_electrode_file_kind(ReceiverFileKind kind);
// Such a file read into the common form by its kind's reader: an empty
// text, or why it cannot be read. sting_ip_seconds: a SuperSting file's
// IP slot readings are in seconds (else ms).
std::string read_electrode_file(const std::string& path, ReceiverFileKind kind, ElectrodeFile& file,
                                bool sting_ip_seconds = false);
// Imports ctx.import.import_file_path, a file of stated electrode
// positions, by the reader its content calls for; a file of another kind is
// refused naming what was expected. An import status (import_store.h).
int import_electrode_file(ImportContext& ctx);

// The header of a new survey made from a receiver file of stated
// electrode positions (New Database from a file, korvel-batch --new): an
// empty text, or why the file cannot make one (its kind named). windows,
// when given, takes the window table the survey will hold.
std::string survey_header_of_receiver_file(const std::string& path, SurveyHeader& header,
                                           WindowTable* windows = nullptr);

// The receiver model a kind of file comes from ("Syscal Pro"); empty for
// the legacy kinds.
std::string receiver_of_file_kind(ReceiverFileKind kind);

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
