#pragma once
// Syscal Pro / Prosys files (binary downloads and text exports) into the
// survey, through the store of measurements at stated electrode positions.

#include <string>

namespace korvel {

struct ImportContext;
struct ElectrodeFile;

// The receiver model these files belong to.
inline constexpr const char* kSyscalReceiver = "Syscal Pro";

// Reads the file at path (binary or text, told by its content) into file;
// an empty text, or why it cannot be read.
std::string read_syscal_file(const std::string& path, ElectrodeFile& file);

// Imports ctx.import.import_file_path. Windows a text export gives without
// widths take the survey's window table when it has one of that many
// windows (a binary of the same survey imported before); otherwise they are
// stored with width 0 and the import says so.
int import_syscal_file(ImportContext& ctx);

}  // namespace korvel
