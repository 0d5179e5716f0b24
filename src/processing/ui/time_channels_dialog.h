#pragma once
// The time-channel form ("Time Channel Information"): the boxes and the
// window grid over a TimeChannelsEditor, with an in-place editor for the
// width cells.

#include <QDialog>

class QLineEdit;
class QTableWidget;

namespace korvel {
class Interaction;
class TimeChannelsEditor;
}  // namespace korvel

namespace korvel::ui {

class TimeChannelsDialog : public QDialog {
    Q_OBJECT
public:
    TimeChannelsDialog(TimeChannelsEditor& editor, Interaction& interaction,
                       QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill_grid();
    void open_width_editor(int row, int column);
    void close_width_editor();
    void press_done();

    TimeChannelsEditor& editor_;
    Interaction& interaction_;
    QLineEdit* on_time_ = nullptr;
    QLineEdit* mu_start_ = nullptr;
    QLineEdit* mu_end_ = nullptr;
    QLineEdit* first_delay_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLineEdit* width_edit_ = nullptr;
    int edit_row_ = -1;
    bool loading_ = true;
};

}  // namespace korvel::ui
