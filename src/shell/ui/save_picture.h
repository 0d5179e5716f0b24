#pragma once
// Saving a section or a graph as a picture file: PNG or PDF, chosen by the
// extension of the name the user gives.

#include <string>

class QWidget;

namespace korvel {
class Interaction;
}

namespace korvel::ui {

// The file dialog's filter for pictures.
inline constexpr const char* kPictureFilter =
    "PNG Picture (*.png)|*.png|PDF Document (*.pdf)|*.pdf";

// Writes `widget` to `path` as PNG or PDF by the extension (any case). A
// QCustomPlot goes to PDF as vector drawing; any other widget is drawn onto
// a page of its own size. Returns the message for the user on failure,
// empty on success.
std::string write_picture(QWidget& widget, const std::string& path);

// "Save Picture": the program's file dialog seeded with `path` (a name
// without an extension gets ".png"), the overwrite question, the write, and
// a message on failure. `path` keeps the chosen name so the next save
// starts there. True when the file was written.
bool save_picture(Interaction& ui, QWidget& widget, std::string& path);

}  // namespace korvel::ui
