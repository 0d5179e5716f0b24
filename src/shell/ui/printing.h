#pragma once
// Printing the working form's image on the printer chosen in Print Setup.

#include <QImage>

class QPrinter;
class QWidget;

namespace korvel::ui {

// The system's printer dialog on `printer`; false when cancelled.
bool printer_setup(QWidget* parent, QPrinter& printer);

// The image scaled to the printable page (never enlarged beyond 2x),
// centred across and placed at the top; false when the printer cannot start.
bool print_image(QPrinter& printer, const QImage& image);

}  // namespace korvel::ui
