#pragma once
// "Transform Locations": one point converted between the local grid and map
// coordinates with the survey header's transform (">" local to map, "<" map
// to local), and, when more than two surveyed points are held, the
// transform estimated from them and stored in the survey header.
//
// The upper local box (Text_line, "Local X") holds the local x and the
// lower (Text_station, "Local Y") the local y, so captions and coordinates
// agree; a Geosoft line number is the local x, as the location import
// stores it.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace korvel {
class Database;
class Interaction;
struct SurveyHeader;
}  // namespace korvel

namespace korvel::ui {

class TransformLocationsForm : public QDialog {
    Q_OBJECT
public:
    TransformLocationsForm(Database& db, SurveyHeader& header, Interaction& ui, QWidget* parent = nullptr);

    static void run(Database& db, SurveyHeader& header, Interaction& ui, QWidget* parent);

    void local_to_map();
    void map_to_local();
    void calculate_transform();

private:
    Database& db_;
    SurveyHeader& header_;
    Interaction& ui_;
    QLineEdit* line_ = nullptr;
    QLineEdit* station_ = nullptr;
    QLineEdit* north_ = nullptr;
    QLineEdit* east_ = nullptr;
    QPushButton* calculate_ = nullptr;
};

}  // namespace korvel::ui
