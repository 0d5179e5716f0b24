#pragma once
// Attaches the processing commands to the main window's menus: Recalculate,
// Remove Phase Flips, Flip Reading Polarity, the plot-point convention,
// Edit -> Time Channels, Select Time Channel, and the processing values a
// database brings when it opens.

namespace korvel::ui {

class ProcessingApp;

void connect_processing_commands(ProcessingApp& app);

}  // namespace korvel::ui
