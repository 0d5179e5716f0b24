#pragma once
// Form_survey, the "Survey Design Utility": the survey header on nine
// stacked pages with a start page, a bottom bar of Previous / Next /
// Cancel / Done, and the transform, topography and comment files. The
// rules live in HeaderFormSession; this form shows its state and passes
// every user action to it.

#include "database/header_form_session.h"

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace korvel {
class Interaction;
struct RunState;
struct SurveyHeader;
struct Thresholds;
}  // namespace korvel

namespace korvel::ui {

// Who opens the form: "&New Database ..." or "&Header".
enum class HeaderFormUse { new_survey, edit_header };

// What the form works on beside the survey header.
struct HeaderFormLinks {
    RunState* run = nullptr;
    Thresholds* thresholds = nullptr;
    std::vector<float>* ordinates = nullptr;  // time-domain window table; may be null
    // What the header file writer needs from the open survey (lines, statistics ...).
    std::function<HeaderFileContext()> file_context;
    // Writes the header into the open database (after the form closes with changes).
    std::function<void()> store_header;
    // Reading a header file emptied the time-window table.
    std::function<void()> windows_emptied;
};

class SurveyForm : public QDialog {
    Q_OBJECT
public:
    explicit SurveyForm(QWidget* parent = nullptr);

    // Binds the values and sets the form up for the use (creating its
    // state on the first call of the run). Does not show it.
    void prepare(Interaction& ui, SurveyHeader& header, HeaderFormUse use, const HeaderFormLinks& links);

    HeaderFormSession& session() { return session_; }
    // The page that shows, 1 to 9.
    int page() const { return session_.flow.page; }

    // Takes what the widgets show into the session's fields.
    void collect();
    // Shows the session's state: fields, buttons, page.
    void show_state();

public slots:
    // QDialog's Esc and the window's close box: refused, as the form only
    // closes through its own Done and Cancel.
    void reject() override;

private:
    QWidget* make_page(int number, const QString& caption);
    QWidget* make_start_page();
    QWidget* make_survey_page();
    QWidget* make_contractor_page();
    QWidget* make_comments_page();
    QWidget* make_geography_page();
    QWidget* make_threshold_buttons_page();
    QWidget* make_topography_page();
    QWidget* make_type_a_page();
    QWidget* make_type_b_page();

    QLineEdit* text_box(const char* name, int max_length);
    QComboBox* list_box(const char* name, const std::vector<std::string>& items, bool editable);
    QPushButton* button(const char* name, const QString& caption);
    void changed(bool threshold = false);
    // Runs a command of the session between taking the widgets and showing the result.
    void act(const std::function<void()>& command);
    void close_form(bool accepted);
    void show_labels();
    void show_topography();

    HeaderFormSession session_;
    Interaction* ui_ = nullptr;
    HeaderFormLinks links_;
    bool loading_ = false;

    QStackedWidget* pages_ = nullptr;
    QPushButton *read_ = nullptr, *create_ = nullptr, *edit_ = nullptr, *store_ = nullptr;
    QPushButton *previous_ = nullptr, *next_ = nullptr;
    QPushButton *bar_cancel_ = nullptr, *bar_done_ = nullptr;
    QLabel* start_hint_ = nullptr;

    // page 2
    QLineEdit *project_ = nullptr, *contact_ = nullptr, *a_spacing_ = nullptr, *report_ = nullptr,
              *cost_code_ = nullptr, *start_ = nullptr, *finish_ = nullptr, *cost_ = nullptr,
              *production_cost_ = nullptr, *production_rate_ = nullptr;
    QComboBox *mode_ = nullptr, *array_ = nullptr, *receiver_ = nullptr;
    QCheckBox* downhole_ = nullptr;
    QLabel* survey_lines_ = nullptr;
    // page 3
    QLineEdit *contractor_ = nullptr, *operator_ = nullptr, *job_ = nullptr, *hours_ = nullptr,
              *generator_ = nullptr, *days_ = nullptr, *rx_serial_ = nullptr, *tx_model_ = nullptr,
              *tx_serial_ = nullptr;
    QLabel* rx_model_ = nullptr;
    // page 4
    QPlainTextEdit* comments_ = nullptr;
    // page 5
    QLineEdit *map_sheets_ = nullptr, *zone_ = nullptr, *map_easting_ = nullptr, *map_northing_ = nullptr,
              *local_easting_ = nullptr, *local_northing_ = nullptr, *azimuth_ = nullptr;
    QComboBox *projection_ = nullptr, *hemisphere_ = nullptr, *datum_ = nullptr, *spheroid_ = nullptr;
    // page 6
    QPushButton *null_ = nullptr, *default_ = nullptr, *read_thresholds_ = nullptr,
                *edit_thresholds_ = nullptr, *store_thresholds_ = nullptr;
    // page 7
    QLineEdit *topo_comment_ = nullptr, *elevation_ = nullptr;
    QTableWidget* topography_ = nullptr;
    // pages 8 and 9
    QLineEdit* mask_description_ = nullptr;
    std::array<QLineEdit*, kThresholdCount> threshold_boxes_{};
    std::array<QLabel*, kTypeACount> type_a_labels_{};
    std::array<QLabel*, 3> type_b_heads_{};
    QGridLayout* type_a_grid_ = nullptr;
};

// Shows the survey header form modally, kept as a child of parent for the
// whole run and set up for the use. When it closes with a header field
// changed and a database open, links.store_header runs. Returns whether the
// header is accepted.
bool show_header_form(QWidget* parent, Interaction& ui, SurveyHeader& header, HeaderFormUse use,
                      const HeaderFormLinks& links);

}  // namespace korvel::ui
