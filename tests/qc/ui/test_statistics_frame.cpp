// The statistics frame on an opened survey: figures, the line and date
// selection, and the selection handed to the recalculations.
#include "app/application.h"
#include "app/composition.h"
#include "database/engine.h"
#include "database/schema.h"
#include "qc/ui/statistics_commands.h"
#include "qc/ui/statistics_frame.h"
#include "scripted_interaction.h"
#include "shell/date_time.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

// Same pattern as the section test: a fresh Application for each test, scripted file answers and
// collected messages.
class TestStatisticsFrame : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<Application> app_;
    korvel::testing::ScriptedInteraction answers_;

    StatisticsFrame* frame() { return statistics_frame(*app_); }
    // A missing item reads as an empty string, so missing cells and empty cells compare the same.
    QString cell(QTableWidget* grid, int r, int c) {
        auto* item = grid->item(r, c);
        return item ? item->text() : QString();
    }
    QString label(const char* name) { return app_->main_form().findChild<QLabel*>(name)->text(); }
    // Searches column 0 for an exact caption, leading space included; returns -1 when none
    // matches.
    int row_of(const QString& caption) {
        for (int r = 0; r < frame()->statistics_grid()->rowCount(); ++r)
            if (cell(frame()->statistics_grid(), r, 0) == caption) return r;
        return -1;
    }

    // A time-domain survey of two lines: 100 read on 4 March, 200 on 4 and 6 March.
    QString make_survey() {
        // Removed first because the temporary directory lasts as long as the test object.
        const QString file = dir_.filePath("hill.mdb");
        QFile::remove(file);
        create_database_tables(file.toStdString(), "Dipole-Dipole");
        Database db;
        db.open(file.toStdString());
        add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
        db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyRxModel) "
                   "VALUES (1, 'V4.01', 'Time Domain', 'Dipole-Dipole', 'IPR-12')");
        int id = 1;
        for (const char* line : {"100", "200"})
            db.execute("INSERT INTO [Line List Table] (ID, Line, MachineEPROM, aSpacing, ArrayType, DataType) "
                       "VALUES (?, ?, 'V6', 25, 'Dipole-Dipole', 'Time Domain')",
                       {Value(id++), Value(line)});
        // Every reading is on level 1; reading times come from make_day_number, whose result is
        // dereferenced.
        struct R { const char* line; double pp; double res; double day; };
        const R readings[] = {{"100", 0, 10, *make_day_number(2024, 3, 4, 10)},
                              {"100", 25, 30, *make_day_number(2024, 3, 4, 11)},
                              {"200", 0, 100, *make_day_number(2024, 3, 4, 12)},
                              {"200", 50, 300, *make_day_number(2024, 3, 6, 9)}};
        id = 1;
        for (const R& r : readings) {
            db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity, "
                       "ReadingDateTime, FieldMask, TransmitterCurrent) VALUES (?, ?, ?, 1, ?, ?, 'RAW', 1.5)",
                       {Value(id), Value(r.line), Value(r.pp), Value(r.res), Value(r.day)});
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, Mask_B, "
                       "Mask_C, Mask_D) VALUES (?, ?, ?, 1, 'RAW', 'RAW', 'RAW', 'RAW', 'RAW')",
                       {Value(id), Value(r.line), Value(r.pp)});
            ++id;
        }
        return file;
    }

    void open(const QString& file) {
        answers_.files({file.toStdString()});
        app_->main_form().action("menu_open_database")->trigger();
        QVERIFY2(answers_.messages().empty(), answers_.messages().empty() ? "" : answers_.messages()[0].c_str());
    }

private slots:
    void init() {
        app_ = std::make_unique<Application>();
        connect_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        app_->set_interaction(&answers_);
    }
    void cleanup() {
        app_->set_interaction(nullptr);
        if (app_->survey.db.is_open()) app_->close_database();
        app_.reset();
        answers_ = korvel::testing::ScriptedInteraction{};
    }

    void boxesAreBlankBeforeASurveyOpens() {
        // Statistics mode with no survey open leaves the count label empty and the grid without
        // rows.
        app_->set_working_mode(kModeStatistics);
        QCOMPARE(label("Label_Num_data"), QString());
        QCOMPARE(frame()->statistics_grid()->rowCount(), 0);
    }

    void openingShowsTheFiguresAndASelectionNarrowsThem() {
        open(make_survey());
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_store_3"));
        // Captions carry a leading space, and row_of must match it exactly.
        const int app_res = row_of(" App. Resistivity (ohm-m)");
        QVERIFY(app_res >= 0);
        QTableWidget* grid = frame()->statistics_grid();
        // The headings are the grid's fixed header, not a row that scrolls
        // away; the standard error says it is a percentage of the mean.
        QCOMPARE(grid->horizontalHeaderItem(5)->text(), QString("Std Dev / Mean (%)"));
        QVERIFY(!grid->horizontalHeader()->isHidden());
        QCOMPARE(row_of(""), -1);
        QCOMPARE(cell(grid, app_res, 1), "10.00");
        QCOMPARE(cell(grid, app_res, 2), "300.00");
        QCOMPARE(cell(grid, app_res, 3), "110.00");
        // No Vp values were inserted, so its mean shows N/A.
        QCOMPARE(cell(grid, row_of(" Vp (mV)"), 3), "N/A");
        QCOMPARE(label("Label_Num_data"), "4");

        // Select Data: the day table, then line 200 left out and Done
        app_->main_form().show();
        // The form is shown and exposed so column widths are laid out before they are measured.
        QVERIFY(QTest::qWaitForWindowExposed(&app_->main_form()));
        QTest::mouseClick(app_->main_form().findChild<QPushButton*>("Command_selectlines"), Qt::LeftButton);
        QApplication::processEvents();
        // The line and date lists beside the grid do not squeeze its figures.
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 1; c < grid->columnCount(); ++c)
                QVERIFY2(grid->columnWidth(c) >= grid->fontMetrics().horizontalAdvance(cell(grid, r, c)) + 6,
                         qPrintable(QString("row %1 column %2: %3").arg(r).arg(c).arg(cell(grid, r, c))));
        QTableWidget* days = frame()->dates_grid();
        QCOMPARE(days->rowCount(), 3);
        QCOMPARE(cell(days, 1, 0), "04-Mar-2024");
        QCOMPARE(cell(days, 1, 1), "3");
        QCOMPARE(cell(days, 1, 2), "25.0");
        QListWidget* included = frame()->included();
        QCOMPARE(included->count(), 2);
        emit included->itemDoubleClicked(included->item(1));
        QCOMPARE(frame()->excluded()->count(), 1);
        QCOMPARE(frame()->excluded()->item(0)->text(), "200");
        QTest::mouseClick(app_->main_form().findChild<QPushButton*>("Command_done_select_lines"), Qt::LeftButton);
        QVERIFY(answers_.messages().empty());
        QCOMPARE(cell(grid, app_res, 2), "30.00");
        QCOMPARE(cell(grid, app_res, 3), "20.00");
        QCOMPARE(label("Label_Num_data"), "2");

        // the recalculations work on the same readings
        const ReadingSelection s = app_->reading_selection();
        QCOMPARE(app_->survey.db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE " + s.where, s.values),
                 2LL);
    }

    void screenshots() {
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        // Skipped unless KORVEL_SCREENSHOTS names a folder; the two grabs show the figures and
        // then the selection lists.
        if (folder.isEmpty()) QSKIP("KORVEL_SCREENSHOTS not set");
        // KORVEL_SURVEY names a real survey (e.g. one korvel-batch imported); else the test survey.
        const QString survey = qEnvironmentVariable("KORVEL_SURVEY");
        app_->main_form().resize(1200, 760);
        open(survey.isEmpty() ? make_survey() : survey);
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/statistics.png"));
        QTest::mouseClick(app_->main_form().findChild<QPushButton*>("Command_selectlines"), Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/statistics_selection.png"));
    }
};

QTEST_MAIN(TestStatisticsFrame)
#include "test_statistics_frame.moc"
