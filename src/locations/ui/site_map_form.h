#pragma once
// "Gradient Array Locations": the site map of a gradient survey's readings
// and surveyed points, stepping through the readings, the selected
// reading's electrodes for correction, and the search for readings whose
// electrodes are impossible. The map and its rules are the core's SiteMap;
// this form shows it and turns clicks into its calls.

#include "locations/site_map.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace korvel {
class Database;
class Interaction;
}  // namespace korvel

namespace korvel::ui {

class LocationsApp;
class SiteMapWidget;

class SiteMapForm : public QDialog {
    Q_OBJECT
public:
    SiteMapForm(Database& db, SiteMap& map, Interaction& ui, QWidget* parent = nullptr);

    // True once "Save Changes" stored a reading.
    bool saved_any() const { return saved_any_; }
    // Times "Find Bad Location" found nothing more (the beep).
    int beeps() const { return beeps_; }
    long long current_reading() const { return current_; }
    SiteMapWidget* picture() const { return picture_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void display_reading_data();
    void initialise_site_map();
    void display_site_map();
    void select_reading(long long index);
    void options_changed();
    void map_clicked(double px, double py);
    void save_changes();
    void find_bad_location();
    void zoom_changed(int value);
    void pan_bar_moved(QScrollBar* bar, int value, bool horizontal);
    void wheel_zoom(int steps, double px, double py);

    Database& db_;
    SiteMap& map_;
    Interaction& ui_;
    long long current_ = 0;
    bool saved_any_ = false;
    int beeps_ = 0;

    SiteMapWidget* picture_ = nullptr;
    QScrollBar* scale_ = nullptr;
    QScrollBar* x_centre_ = nullptr;
    QScrollBar* y_centre_ = nullptr;
    QScrollBar* site_ = nullptr;
    QRadioButton* coord_[2] = {};
    QRadioButton* direction_[2] = {};
    QCheckBox* lookup_ = nullptr;
    QLineEdit* line_ = nullptr;
    QLineEdit* station_ = nullptr;
    QLineEdit* local_x_ = nullptr;
    QLineEdit* local_y_ = nullptr;
    QLineEdit* east_ = nullptr;
    QLineEdit* north_ = nullptr;
    QLineEdit* elev_ = nullptr;
    QLineEdit* app_res_ = nullptr;
    QLineEdit* electrode_[6] = {};  // Tx C1, Tx C2, Tx Y, Rx P1, Rx P2, Rx Y
    QLabel* position_ = nullptr;
    QLabel* panel_[3] = {};
    QPushButton* save_ = nullptr;
};

// "Data Locations": loads the survey's readings (as the data selection
// narrows them) and surveyed points once and shows the site map modally.
// A failure to read them is reported and nothing is shown. True when a
// reading was corrected (what is drawn from the readings wants redrawing).
bool open_site_map(LocationsApp& app);

}  // namespace korvel::ui
