#pragma once
// The processing subsystem's part of the application object.

#include "database/ui/database_app.h"
#include "processing/commands.h"

namespace korvel::ui {

class ProcessingApp : public DatabaseApp {
public:
    ProcessingApp() {
        window_ordinates = [this] { return processing.windows.ordinates(); };
        clear_windows = [this] { processing.windows = WindowTable{}; };
    }

    ProcessingState processing;  // window table, decoupling in force, processing choices
};

}  // namespace korvel::ui
