#pragma once
// The output subsystem's part of the application object. It builds on the
// import layer alone; the import layer is a virtual base so that
// src/app/application.h can join the subsystems that stand side by side.

#include "import/ui/import_app.h"
#include "output/output_commands.h"

namespace korvel::ui {

class OutputApp : public virtual ImportApp {
public:
    OutputKind output_kind = OutputKind::xyz;  // the kind the Output menu set up
    VariableGrid output_grid;                  // the frame's variable list
};

}  // namespace korvel::ui
