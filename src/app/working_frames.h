#pragma once
// The default content of the working form's frames, with the controls the
// shell fills (lists, labels, boxes) under their control names. A subsystem
// adds its own controls to these or installs a frame of its own.

class QWidget;

namespace korvel::ui {

QWidget* build_import_frame();
QWidget* build_statistics_frame();

}  // namespace korvel::ui
