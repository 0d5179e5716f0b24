#pragma once
// mainmenu: the working form inside the main window. It shows one frame at
// a time: the opening frame while no database is open, the frame of the
// working mode (Frame_store_0 import, 1 output, 2 thresholds, 3 statistics),
// or the section frame over them.
//
// Each frame is a container named after it; a subsystem puts its own
// controls in with install_frame("Frame_store_2", widget) or adds to the
// default content through frame("Frame_store_2"). Widgets whose objectName
// is a control name of the core's FormState ("Combo_receiver",
// "Label_threshold_2", "Text_filelist") show that state after apply(), and
// a user's choice in a list or box is written back to it.

#include "shell/form_state.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QStackedWidget;
class ControlResizer;

namespace korvel::ui {

class MainMenu : public QWidget {
    Q_OBJECT
public:
    explicit MainMenu(QWidget* parent = nullptr);

    // The container of a frame ("Frame_open", "Frame_store_0".."3", "Frame_section",
    // "Frame_repeat").
    QWidget* frame(const std::string& name) const;
    // Replaces the content of a frame with `content` (the frame owns it).
    void install_frame(const std::string& name, QWidget* content);
    // The frame that covers the working area now.
    std::string showing_frame() const;

    // Where user changes are written; set once by the application.
    void attach(FormState* form);
    // Shows the state: the frame that covers the area and every bound control.
    void apply(const FormState& form);

    ControlResizer* resizer() const { return resizer_; }

    // Esc on the working form.
    std::function<void()> escape_pressed;
    // A bound list or box changed by the user: control name.
    std::function<void(const std::string&)> control_changed;
    // Set while the main window re-sizes the working form.
    bool* resize_in_progress = nullptr;

signals:
    void frameShown(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void bind(QWidget* w);
    void lay_out_controls();

    QStackedWidget* stack_ = nullptr;
    std::map<std::string, QWidget*> frames_;
    ControlResizer* resizer_ = nullptr;
    FormState* form_ = nullptr;
    bool applying_ = false;
    bool loaded_ = false;
    bool in_resize_ = false;
};

}  // namespace korvel::ui
