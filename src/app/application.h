#pragma once
// The application object: every subsystem's part joined into one, owning
// every run-wide state object and the main window for the whole run. This
// is the one place that knows every subsystem.
//
// A subsystem keeps its state in its own layer (src/<sub>/ui/<sub>_app.h)
// and its commands in connect_<sub>_commands(<Sub>App&); connect_commands
// (composition.h) calls them in the program's order.

#include "locations/ui/locations_app.h"
#include "output/ui/output_app.h"
#include "qc/ui/qc_app.h"

namespace korvel::ui {

class Application : public QcApp, public OutputApp, public LocationsApp {
public:
    // Fills the working form's frames and lets the dialogs of every
    // subsystem answer the core's questions.
    Application();
};

}  // namespace korvel::ui
