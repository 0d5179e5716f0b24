#pragma once
// Stores an IPR-12 dump file: one transaction for the whole file, one
// block row, one reading row and one mask-flag row per reading.

namespace korvel {

struct ImportContext;

// Imports ctx.import.import_file_path. Returns kImportStored when the file
// was stored (its end steps done), -1 when it could not be read at all, -2 when it
// was rolled back (message shown, database as it was before).
int import_ipr_file(ImportContext& ctx);

}  // namespace korvel
