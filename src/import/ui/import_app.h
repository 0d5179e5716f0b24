#pragma once
// The import subsystem's part of the application object.

#include "database/header_file.h"
#include "import/import_frame.h"
#include "import/import_state.h"
#include "processing/ui/processing_app.h"

#include <functional>
#include <vector>

namespace korvel::ui {

class ImportApp : public ProcessingApp {
public:
    ImportState import;            // the import options and the read statistics
    ImportFrame import_frame;      // what the "Import IP Data" frame holds
    ImportMenuChecks import_menu;  // the import options' check marks
    // The survey statistics the rewritten header file carries (set by the
    // quality control layer); the rows are written "#N/A" when empty.
    std::function<std::vector<HeaderStatisticsRow>()> header_statistics;
};

}  // namespace korvel::ui
