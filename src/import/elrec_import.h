#pragma once
// Reads an ELREC 6 / IP-6 file: in scan mode right after the file is
// chosen (checks every record, warns about unlikely N levels, stores
// nothing), in store mode from the store button (one transaction for the
// file; one header, block, reading and mask row per record).

namespace korvel {

struct ImportContext;

enum class ElrecMode { scan = 0, store = 1 };

// Reads ctx.import.import_file_path. Store mode: kImportStored when stored
// (end steps done), -2 when rolled back (message shown, database as
// before). Scan mode: 0 when every record passed, -1 when one failed or the user
// stopped the scan.
int import_elrec_file(ImportContext& ctx, ElrecMode mode);

}  // namespace korvel
