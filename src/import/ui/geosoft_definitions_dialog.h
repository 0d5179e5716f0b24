#pragma once
// "GEOSOFT Data Definitions": which database column each column (or file)
// of a Geosoft import fills, at what scale; for complex-resistivity data
// the base frequency and number of harmonics come first. The rules are
// those of GeosoftDefinitionsEditor; this dialog shows them.

#include <QDialog>

class QComboBox;
class QFrame;
class QLineEdit;
class QTableWidget;

namespace korvel {
class GeosoftDefinitionsEditor;
class Interaction;
}  // namespace korvel

namespace korvel::ui {

class GeosoftDefinitionsDialog : public QDialog {
    Q_OBJECT
public:
    GeosoftDefinitionsDialog(GeosoftDefinitionsEditor& editor, Interaction& interaction, QWidget* parent = nullptr);

    // Shows the dialog modally; true on "OK".
    static bool run(GeosoftDefinitionsEditor& editor, Interaction& interaction, QWidget* parent = nullptr);

    QTableWidget* grid() const { return grid_; }
    // Opens the in-place editor of a Scale (3) or Database Name (4) cell.
    void open_cell_editor(int row, int column);
    void close_scale_editor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill_grid();
    void press_next();
    void save_definitions();
    void load_definitions();

    GeosoftDefinitionsEditor& editor_;
    Interaction& interaction_;
    QFrame* frequency_frame_ = nullptr;
    QFrame* definitions_frame_ = nullptr;
    QLineEdit* base_frequency_ = nullptr;
    QLineEdit* harmonics_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLineEdit* scale_edit_ = nullptr;
    QComboBox* name_list_ = nullptr;
    int edit_row_ = -1;
    int list_row_ = -1;
};

}  // namespace korvel::ui
