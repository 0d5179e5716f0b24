#pragma once
// The GDP reader's place in the import frame: the frequency scan that fills
// "Base Frequency to read", the channel scan, the scan form opened when a
// file is chosen, and the scan form opened by "Store IP data in Database".

#include "import/gdp_scan.h"

#include <functional>

namespace korvel {

struct ImportCommand;
struct ImportContext;

// The scan form shown modally over a loaded session: its "Import" runs
// gdp_import_command. Returns kImportStored when the form stored the file,
// -1 when it was cancelled (or the import failed and the user closed it).
using GdpScanForm = std::function<int(ImportContext&, GdpScanSession&)>;

// Fills cmd.tests (frequencies, channels, scan problems) and cmd.gdp_store
// for GDP receivers. Without a form, "Import" is taken as pressed at once.
void add_gdp_reader(ImportCommand& cmd, GdpScanForm form);

}  // namespace korvel
