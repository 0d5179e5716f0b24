#pragma once
// The statistics frame's commands: the survey statistics rebuilt when they
// are stale, the line and date selection, and the selection handed to the
// processing commands.

namespace korvel::ui {

class QcApp;
class StatisticsFrame;

void connect_statistics_commands(QcApp& app);

// The frame installed in the working form (for tests and screenshots).
StatisticsFrame* statistics_frame(QcApp& app);

}  // namespace korvel::ui
