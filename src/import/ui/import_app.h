#pragma once
// The import subsystem's part of the application object.

#include "import/import_frame.h"
#include "import/import_state.h"
#include "processing/ui/processing_app.h"

namespace korvel::ui {

class ImportApp : public ProcessingApp {
public:
    ImportState import;            // the import options and the read statistics
    ImportFrame import_frame;      // what the "Import IP Data" frame holds
    ImportMenuChecks import_menu;  // the import options' check marks
};

}  // namespace korvel::ui
