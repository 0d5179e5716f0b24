#pragma once
// Stores a Geoterrex file (*.gtx): one transaction for the whole file, one
// block row, one reading row and one mask-flag row per data line.

#include <string>

namespace korvel {

struct ImportContext;
struct ImportState;
class Interaction;

// The file test of the import frame: sets import.geoterrex_file. Returns
// -1 (message shown) when the file cannot be read.
int geoterrex_file_test(ImportState& import, Interaction& ui);

// Imports ctx.import.import_file_path. Returns kImportStored when the file
// was stored, -1 when it could not be opened, -2 when it was rolled back
// (message shown, database as it was before).
int import_geoterrex_file(ImportContext& ctx);

}  // namespace korvel
