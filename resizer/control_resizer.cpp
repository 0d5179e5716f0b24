#include "control_resizer.h"

ControlResizer::ControlResizer(QWidget* parent) : QWidget(parent) {}
