#pragma once
// The thresholds frame ("Frame_store_2"): the current set's name and
// description, the Type A and Type B boxes with their captions and failure
// counts, the pass and fail counts, and the frame's buttons. Every control
// is named after its FormState control; the rules live in
// qc/threshold_frame.h.

#include <QWidget>

namespace korvel::ui {

QWidget* build_threshold_frame_widget();

}  // namespace korvel::ui
