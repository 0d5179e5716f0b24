#pragma once
// The opening frame: the program's name, version and the opening picture.

class QWidget;

namespace korvel::ui {

QWidget* build_open_frame();

}  // namespace korvel::ui
