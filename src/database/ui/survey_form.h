#pragma once
// "Survey Design Utility": the multi-page survey header form. The pages,
// their checks and the transfers are the core's (database/header_form.h);
// this dialog shows them and turns clicks into core calls.

#include "database/header_form.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace korvel {
struct RunState;
}

namespace korvel::ui {

class SurveyForm : public QDialog {
    Q_OBJECT
public:
    SurveyForm(HeaderFileData& data, HeaderFormState& state, RunState& run, Interaction& interaction,
               QWidget* parent = nullptr);

    // The header file writer's view of the open survey (line list, statistics).
    std::function<HeaderFileContext()> file_context;
    // A header file was read into the values (the window table follows them).
    std::function<void()> header_read;

    // "&New Database ...": every start button and every header field usable.
    void setup_for_new_survey();
    // "&Header": the existing header is edited, its geometry fixed.
    void setup_for_edit();
    // Thresholds shown but not editable ("View Thresholds").
    void set_thresholds_view_only(bool view_only);

    HeaderFormFields fields() const;
    void set_fields(const HeaderFormFields& fields);
    // The values into the fields, and the cleared header into the fields.
    void header_to_form();
    void clear_survey_header();

    int page() const { return flow_.page; }
    QPushButton* button(const char* object_name) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Esc does not close the form either

private:
    void build();
    QWidget* build_start_page();
    QWidget* build_general_page();
    QWidget* build_contractor_page();
    QWidget* build_comments_page();
    QWidget* build_geography_page();
    QWidget* build_user_thresholds_page();
    QWidget* build_topography_page();
    QWidget* build_type_a_page();
    QWidget* build_type_b_page();
    void watch(QLineEdit* edit, bool threshold = false);
    void changed(bool threshold);
    void show_page(int page);
    void sync_bar();
    void apply_labels(const ThresholdPageLabels& labels);
    void show_topography(const std::vector<TopoPoint>& points, const std::string& comment,
                         const std::string& elevation);
    std::vector<TopoPoint> topography_rows() const;
    void set_thresholds(const Thresholds& t);

    void read_existing();
    void create_new();
    void edit_current();
    void store_current();
    void start_done();
    void start_cancel();
    void receiver_chosen(int index);

    HeaderFileData& data_;
    HeaderFormState& state_;
    RunState& run_;
    Interaction& interaction_;
    HeaderFormFlow flow_;

    QStackedWidget* pages_ = nullptr;
    QPushButton *read_ = nullptr, *create_ = nullptr, *edit_ = nullptr, *store_ = nullptr;
    QPushButton *previous_ = nullptr, *next_ = nullptr;
    QPushButton *read_thresholds_ = nullptr, *default_thresholds_ = nullptr, *null_thresholds_ = nullptr,
                *edit_thresholds_ = nullptr;
    // General
    QLineEdit *project_ = nullptr, *contact_ = nullptr, *a_spacing_ = nullptr, *report_ = nullptr,
              *cost_code_ = nullptr, *start_ = nullptr, *finish_ = nullptr, *cost_ = nullptr,
              *production_cost_ = nullptr, *production_rate_ = nullptr;
    QComboBox *mode_ = nullptr, *array_ = nullptr, *receiver_ = nullptr;
    QCheckBox* downhole_ = nullptr;
    QLabel* survey_lines_ = nullptr;
    // Contractor
    QLineEdit *contractor_ = nullptr, *operator_ = nullptr, *job_ = nullptr, *hours_ = nullptr,
              *generator_ = nullptr, *days_ = nullptr, *rx_serial_ = nullptr, *tx_model_ = nullptr,
              *tx_serial_ = nullptr;
    QLabel* rx_model_ = nullptr;
    // Comments
    QPlainTextEdit* comments_ = nullptr;
    // Geography
    QLineEdit *map_sheets_ = nullptr, *zone_ = nullptr, *map_easting_ = nullptr, *map_northing_ = nullptr,
              *local_easting_ = nullptr, *local_northing_ = nullptr, *azimuth_ = nullptr;
    QComboBox *projection_ = nullptr, *hemisphere_ = nullptr, *datum_ = nullptr, *spheroid_ = nullptr;
    // Topography
    QLineEdit *topo_comment_ = nullptr, *elevation_ = nullptr;
    QTableWidget* topo_grid_ = nullptr;
    // Thresholds
    QLineEdit* mask_description_ = nullptr;
    std::array<QLineEdit*, kThresholdCount> threshold_{};
    std::array<QLabel*, kTypeACount> type_a_label_{};
    std::array<QLabel*, 3> type_b_head_{};
    bool allow_close_ = false;
};

}  // namespace korvel::ui
