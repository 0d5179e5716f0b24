/*
 * Presents a modal date picker that starts from the day number in the run state and writes its
 * outcome back into that same run state. Day numbers count days from 30 Dec 1899 through
 * date_of_day_number and day_number_of. The buttons select today, add the typed number of days,
 * clear, cancel or accept, and each ending goes through finish, which records the cancelled flag
 * and any new day number before the dialog closes. pick_date runs the form modally, so the caller
 * reads run.picked_date and run.date_pick_cancelled once it returns.
 */
#include "shell/ui/calendar_form.h"

#include "shell/run_state.h"
#include "shell/shell_state.h"
#include "shell/ui/qt_interaction.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace korvel::ui {

namespace {
const QDate kDayZero(1899, 12, 30);
}

// Any fraction is dropped by rounding down, so 2.75 gives day 2, 1 Jan 1900, and -0.5 gives day
// -1, 29 Dec 1899.
QDate date_of_day_number(double day) {
    return kDayZero.addDays(static_cast<qint64>(std::floor(day)));
}

// The result is always a whole number; 1 Jan 1900 gives 2.0.
double day_number_of(const QDate& date) { return static_cast<double>(kDayZero.daysTo(date)); }

CalendarForm::CalendarForm(QWidget* parent, RunState& run) : QDialog(parent), run_(run) {
    setObjectName("Form_calendar");
    setWindowTitle("Select Expiry Date");
    auto* layout = new QHBoxLayout(this);

    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName("MonthView");
    calendar_->setGridVisible(true);
    // The caller's start date in picked_date becomes the first selection.
    calendar_->setSelectedDate(date_of_day_number(run.picked_date));
    layout->addWidget(calendar_, 1);

    auto* buttons = new QVBoxLayout;
    const auto button = [this, buttons](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // With auto-default off, a focused button does not take over Enter, which stays with Done,
        // the dialog's one default button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    auto* now = button("Command_now", "Today");
    auto* add_row = new QHBoxLayout;
    auto* add = new QPushButton("Add", this);
    add->setObjectName("Command_add_days");
    add->setAutoDefault(false);
    days_ = new QLineEdit("14", this);
    days_->setObjectName("Text_days");
    days_->setToolTip("Number of days to add");
    days_->setMaximumWidth(48);
    days_->setAlignment(Qt::AlignRight);
    add_row->addWidget(add);
    add_row->addWidget(days_);
    buttons->addLayout(add_row);
    auto* clear = button("Command_clear", "Clear");
    buttons->addStretch(1);
    auto* cancel = button("Command_cancel", "Cancel");
    auto* done = button("Command_done", "Done");
    done->setDefault(true);
    layout->addLayout(buttons);

    connect(now, &QPushButton::clicked, this,
            [this] { calendar_->setSelectedDate(QDate::currentDate()); });
    connect(add, &QPushButton::clicked, this, [this] {
        // An empty result makes the click beep and leaves the selection alone; otherwise "14"
        // moves 1 Mar to 15 Mar.
        const auto days = calendar_days_to_add(from_qt(days_->text()));
        if (!days) {
            QApplication::beep();
            return;
        }
        calendar_->setSelectedDate(calendar_->selectedDate().addDays(*days));
    });
    // Clear ends the pick as not cancelled with day number 0, the day-zero date itself.
    connect(clear, &QPushButton::clicked, this, [this] { finish(false, 0.0); });
    connect(cancel, &QPushButton::clicked, this, [this] { finish(true, std::nullopt); });
    connect(done, &QPushButton::clicked, this,
            [this] { finish(false, day_number_of(calendar_->selectedDate())); });
}

void CalendarForm::finish(bool cancelled, std::optional<double> date) {
    // Marks that an outcome is recorded, so a later close event does not turn it into a cancel.
    finished_ = true;
    run_.date_pick_cancelled = cancelled;
    // Cancel passes no date, so picked_date keeps the caller's start date.
    if (date) run_.picked_date = *date;
    if (cancelled)
        reject();
    else
        accept();
}

void CalendarForm::closeEvent(QCloseEvent* event) {
    // The close box counts as "Cancel": the caller keeps its start date.
    if (!finished_) {
        // Only the flag is set; picked_date is left as it was.
        finished_ = true;
        run_.date_pick_cancelled = true;
    }
    QDialog::closeEvent(event);
}

void pick_date(QWidget* parent, RunState& run) {
    // The form lives on the stack for the modal run only.
    CalendarForm form(parent, run);
    form.exec();
}

}  // namespace korvel::ui
