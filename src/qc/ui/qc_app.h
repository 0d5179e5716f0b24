#pragma once
// The quality control subsystem's part of the application object. It builds on the
// import layer alone; the import layer is a virtual base so that
// src/app/application.h can join the subsystems that stand side by side.

#include "import/ui/import_app.h"
#include "qc/data_selection.h"
#include "qc/statistics_view.h"

namespace korvel::ui {

class QcApp : public virtual ImportApp {
public:
    StatisticsView statistics;       // the survey statistics, their line and date selection
    SectionSelection section_marks;  // the section's block, date and code marking
};

}  // namespace korvel::ui
