#pragma once
// Stores a Huntec Mk IV file: one transaction for the whole file; a header
// row per header block, and a block, reading and mask row per reading.

namespace korvel {

struct ImportContext;

// Imports ctx.import.import_file_path. Returns kImportStored when the file
// was stored (its end steps done), -1 when it could not be read at all, -2 when it
// was rolled back (message shown, database as it was before).
int import_huntec_file(ImportContext& ctx);

}  // namespace korvel
