// NOT YET WIRED: the storing of measurements at stated electrode positions
// is being written; until then the call refuses every file and stores
// nothing.
#include "import/electrode_measurements.h"

#include "import/import_store.h"
#include "shell/interaction.h"

namespace korvel {

int store_electrode_file(ImportContext& ctx, const ElectrodeFile& file) {
    (void)file;
    ctx.ui.message("Measurements at stated electrode positions cannot be stored yet");
    return kImportFailed;
}

}  // namespace korvel
