#include "app/app_interaction.h"

#include "database/ui/line_info_dialog.h"
#include "processing/ui/time_channels_dialog.h"
#include "shell/ui/qt_interaction.h"

namespace korvel::ui {

void attach_subsystem_dialogs(QtInteraction& ui) {
    ui.time_channels_dialog = [&ui](TimeChannelsEditor& editor, QWidget* parent) {
        TimeChannelsDialog dialog(editor, ui, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    ui.line_header_dialog = [&ui](LineInfoForm& form, QWidget* parent) {
        LineInfoDialog dialog(form, ui, parent);
        return dialog.exec() == QDialog::Accepted;
    };
}

}  // namespace korvel::ui
