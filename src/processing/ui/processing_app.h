#pragma once
// The processing subsystem's part of the application object.

#include "database/ui/database_app.h"
#include "processing/commands.h"

#include <functional>

namespace korvel::ui {

class ProcessingApp : public DatabaseApp {
public:
    ProcessingApp() {
        window_ordinates = [this] { return processing.windows.ordinates(); };
        clear_windows = [this] { processing.windows = WindowTable{}; };
    }

    ProcessingState processing;  // window table, decoupling in force, processing choices
    // The readings the commands work on: the statistics selection of lines
    // and dates (set by the quality control layer); every reading when empty.
    std::function<ReadingSelection()> reading_selection;
};

}  // namespace korvel::ui
