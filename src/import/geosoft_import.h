#pragma once
// Stores Geosoft DAT and pseudosection files: the definitions of the first
// file's columns (shown on the definitions form), then every selected file
// in one transaction, one reading row and one mask-flag row per DAT row or
// pseudosection cell.

namespace korvel {

struct ImportContext;
struct ImportState;
class Interaction;

// The file test of the import frame: sets import.geosoft_file. Returns -1
// (message shown) when the file cannot be read.
int geosoft_file_test(ImportState& import, Interaction& ui);

// Imports ctx.import.import_file_path and the rest of the selection.
// Returns kImportStored when the files were stored, -1 when the definitions could not
// be read or the form was cancelled (nothing stored), -2 when the import
// was rolled back (message shown, database as it was before).
int import_geosoft_files(ImportContext& ctx);

}  // namespace korvel
