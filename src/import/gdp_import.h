#pragma once
// Stores the ticked blocks of a GDP raw file: one transaction for the
// file, header and channel-setting rows, block rows, one reading and one
// mask-flag row per stored channel, lines confirmed and listed as the other
// readers do, the window table of the first import.

#include "import/gdp_scan.h"

namespace korvel {

struct ImportContext;

// import_gdp_scan: store false checks the ticked blocks (status 0, or -1
// after "No valid data was found to import from this file" or a block's
// errors); store true stores them (kImportStored; -1 when stopped or nothing stored,
// -2 when rolled back by a storing error, a Cancel or Esc). Whatever the
// store does not finish is rolled back whole.
int import_gdp_scan(ImportContext& ctx, GdpScanSession& session, bool store);

// The form's "Import": the check pass, then the store pass, which ends with
// the one completion box. Returns the status of the pass that ended it.
int gdp_import_command(ImportContext& ctx, GdpScanSession& session);

// The frequency the import takes: the survey base frequency (time domain:
// from its time base), else the one ticked Frequencies item, else every
// frequency (any). Status -1 when more than one item is ticked.
struct GdpFrequencyChoice {
    int status = 0;
    bool any = true;
    double frequency = 0;
};
GdpFrequencyChoice gdp_import_frequency(const ImportContext& ctx, const GdpScanSession& session);

}  // namespace korvel
