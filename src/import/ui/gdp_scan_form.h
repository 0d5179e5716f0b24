#pragma once
// "GDP File Scan": the blocks of one GDP raw file as a tree with check
// boxes, the selected block as raw text, decoded header and data, errors and
// the time line of all readings; the menus that tick blocks by frequency,
// array and data type, the coordinate convention, and "Import". The state is
// the core's GdpScanSession; this form shows it and turns clicks into core
// calls.

#include "import/gdp_scan.h"

#include <QDialog>

#include <map>

class ControlResizer;
class QAction;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvel {
struct ImportContext;
}

namespace korvel::ui {

class GdpScanFormDialog : public QDialog {
    Q_OBJECT
public:
    GdpScanFormDialog(ImportContext& ctx, GdpScanSession& session, QWidget* parent = nullptr);
    ~GdpScanFormDialog() override;

    // Shows the form modally over the loaded session: kImportStored when
    // "Import" stored the file, -1 when the form was cancelled.
    static int run(ImportContext& ctx, GdpScanSession& session, QWidget* parent);

    // The controls, for tests.
    QTreeWidget* tree() const { return tree_; }
    QTabWidget* tabs() const { return tabs_; }
    QPlainTextEdit* block_text() const { return text_block_; }
    QAction* action(const QString& name) const;
    QMenu* frequencies_menu() const { return menu_frequencies_; }
    void select_block(int index);

    // The state shown again after the session changed.
    void refresh_tree();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void build();
    void build_menus();
    void load();
    void display_scan_data();
    void display_template();
    void display_header(const GdpBlock& block, const GdpBlockValues& v);
    void display_data(const GdpBlockValues& v);
    void display_data_reading();
    void display_data_locations(const GdpBlockValues& v);
    void display_timeline();
    void check_validity();
    void refresh_menus();
    void import_clicked();
    void save_changes();
    void clear_changes();
    GdpDecodeContext decode_context(const GdpBlock& block) const;
    int current_index() const;

    ImportContext& ctx_;
    GdpScanSession& s_;
    ControlResizer* resizer_ = nullptr;
    QWidget* client_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QPlainTextEdit* text_block_ = nullptr;
    QWidget* template_overlay_ = nullptr;
    QCheckBox* check_template_ = nullptr;
    QPushButton* save_changes_ = nullptr;
    QPushButton* clear_changes_ = nullptr;
    std::map<std::string, QLineEdit*> fields_;
    QCheckBox* check_skip_block_ = nullptr;
    QGroupBox* frame_header_block_ = nullptr;
    QGroupBox* frame_data_block_ = nullptr;
    QGroupBox* frame_header_data_ = nullptr;
    QGroupBox* frame_data_ = nullptr;
    QTableWidget* grid_header_data_ = nullptr;
    QTableWidget* grid_data_channels_ = nullptr;
    QTableWidget* grid_data_ = nullptr;
    QComboBox* combo_channel_ = nullptr;
    QCheckBox* check_skip_reading_ = nullptr;
    QComboBox* combo_cr_plot_ = nullptr;
    QCustomPlot* chart_data_ = nullptr;
    QWidget* picture_locations_ = nullptr;
    QPlainTextEdit* text_errors_ = nullptr;
    QCustomPlot* chart_timeline_ = nullptr;
    QComboBox* combo_timeline_ = nullptr;
    QLineEdit* text_maxtime_ = nullptr;
    QLineEdit* text_block_number_ = nullptr;
    QLineEdit* text_reading_time_ = nullptr;
    QLineEdit* text_current_block_ = nullptr;
    QMenu* menu_frequencies_ = nullptr;
    std::map<QString, QAction*> actions_;
    GdpBlockValues shown_;  // the decoded block on the pages
    GdpTimeline timeline_;
    bool filling_ = false;
};

}  // namespace korvel::ui
