#pragma once
// The archive file (*.ipa): a whole survey as text, the survey header
// section followed by one comma-separated row per reading and six summary
// rows per pseudosection cell; and the survey rebuilt from one.
//
// Beyond the named columns, every reading row carries each column of its
// Readings Data Table row ("R.<column>") and of its Mask Flag row
// ("F.<column>") at full precision, so an archive read back gives the same
// readings, mask codes and user decisions. A reader that knows only the
// named columns reads those and ignores the rest.

#include "output/output_job.h"

#include <string>
#include <vector>

namespace korvel {

class Database;
class Interaction;

// Comma-separated fields; a field holding a comma or a double quote is
// quoted with its quotes doubled.
std::string archive_field(const std::string& text);
std::vector<std::string> split_archive_row(const std::string& row);

// The status words of the archive for a mask code.
std::string archive_field_status(const std::string& code);  // Data Type column
std::string archive_mask_status(const std::string& code);   // Status columns

// Builds a new survey database at database_path from an archive: tables,
// header row and header file, line list, thresholds and readings, all or
// nothing (a failure removes the new file). The caller opens it through
// the open procedure. Returns 0, or -1 after the message.
int build_survey_from_archive(const std::string& archive_path, const std::string& database_path,
                              Interaction& ui, const std::string& version_text);

}  // namespace korvel
