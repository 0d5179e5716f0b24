#pragma once
// Form_calendar: the date picker of the statistics date fields. The caller
// puts the start date in run.picked_date, calls pick_date, and reads
// run.date_pick_cancelled and run.picked_date afterwards.

#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;
class QLineEdit;

namespace korvel {
struct RunState;
}

namespace korvel::ui {

class CalendarForm : public QDialog {
    Q_OBJECT
public:
    CalendarForm(QWidget* parent, RunState& run);
    QCalendarWidget* calendar() const { return calendar_; }
    QLineEdit* days_box() const { return days_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(bool cancelled, std::optional<double> date);

    RunState& run_;
    QCalendarWidget* calendar_ = nullptr;
    QLineEdit* days_ = nullptr;
    bool finished_ = false;
};

void pick_date(QWidget* parent, RunState& run);

// Day numbers (days since 30 Dec 1899) and dates.
QDate date_of_day_number(double day);
double day_number_of(const QDate& date);

}  // namespace korvel::ui
