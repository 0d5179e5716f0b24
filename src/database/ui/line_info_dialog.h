#pragma once
// "Line Identification Information": the line header form over a loaded
// LineInfoForm (see run_line_header_form), in edit mode (with "Line to
// Edit" and "Store Changes") or import mode.

#include "database/line_info.h"

#include <QDialog>

#include <map>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvel {
class Interaction;
}  // namespace korvel

namespace korvel::ui {

class LineInfoDialog : public QDialog {
    Q_OBJECT
public:
    LineInfoDialog(LineInfoForm& form, Interaction& interaction, QWidget* parent = nullptr);

protected:
    void reject() override;  // Esc is "Cancel"

private:
    void load_fields();
    void take_fields();
    void sync_buttons();

    LineInfoForm& form_;
    Interaction& interaction_;
    bool loading_ = false;
    QComboBox* lines_ = nullptr;
    QLabel* lines_label_ = nullptr;
    QPushButton* store_ = nullptr;
    QFrame* downhole_ = nullptr;
    std::vector<LineFormField> fields_;
    std::map<std::string, QLineEdit*> edits_;
};

}  // namespace korvel::ui
