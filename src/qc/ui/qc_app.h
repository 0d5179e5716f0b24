#pragma once
// The quality control subsystem's part of the application object. It builds on the
// import layer alone; the import layer is a virtual base so that
// src/app/application.h can join the subsystems that stand side by side.

#include "import/ui/import_app.h"
#include "qc/data_selection.h"
#include "qc/statistics_view.h"
#include "qc/threshold_frame.h"

namespace korvel::ui {

class QcApp : public virtual ImportApp {
public:
    StatisticsView statistics;       // the survey statistics, their line and date selection
    SectionSelection section_marks;  // the section's block, date and code marking
    ThresholdState threshold_state;  // counts and options of the thresholds frame
    // What a threshold command works with, as things stand now.
    ThresholdContext threshold_context();
};

// The thresholds frame, the Thresholds menu, the mask options of the
// Database menu and the mask regeneration the shell asks for.
void connect_qc_commands(QcApp& app);

}  // namespace korvel::ui
