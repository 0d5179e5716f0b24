// "&New Database ..." from the menu to an open, empty survey; "&Line Header"
// and "Delete S&urvey Line" on it.

#include "database/line_info.h"
#include "database/ui/survey_commands_ui.h"
#include "database/ui/survey_form.h"
#include "database/ui/survey_form_commands.h"
#include "database/ui/file_menu_commands.h"
#include "form_driver.h"
#include "scripted_interaction.h"
#include "shell/menu_model.h"
#include "app/application.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

class TestNewDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Application> app_;
    testing::ScriptedInteraction answers_;

    template <class T>
    T* in_form(const char* name) { return testing::survey_form_control<T>(*app_, name); }
    template <class T>
    T* in_main(const char* name) { return testing::main_control<T>(*app_, name); }
    void click(const char* name) { testing::click_survey_form(*app_, name); }

    // A new time-domain IPR-12 survey named "hill" in the temporary folder.
    void create_survey() {
        answers_.files({dir_.filePath("hill.iph").toStdString()});
        QTimer::singleShot(0, [this] { testing::fill_new_survey_header(*app_); });
        app_->main_form().action("menu_new_database")->trigger();
        QVERIFY(answers_.messages().empty());
        QVERIFY(in_main<QGroupBox>("Frame_createdatabase")->isVisible());
        QCOMPARE(in_main<QLineEdit>("Text_databasename")->text(), QString("hill"));
        QCOMPARE(in_main<QLineEdit>("Text_databaselocation")->text(), dir_.path() + "/");
        QTest::mouseClick(in_main<QPushButton>("Command_createdatabase"), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    }
    void init() {
        app_ = std::make_unique<Application>();
        connect_shell_commands(*app_);
        connect_file_menu_commands(*app_);
        connect_survey_form_commands(*app_);
        connect_survey_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        app_->main_form().resize(1000, 700);
        app_->set_interaction(&answers_);
        QFile::remove(dir_.filePath("hill.mdb"));
        QFile::remove(dir_.filePath("hill.iph"));
    }
    void cleanup() {
        if (app_->survey.db.is_open()) app_->survey.db.close();
        app_.reset();
    }

    void new_database_opens_an_empty_survey() {
        create_survey();
        QVERIFY(answers_.messages().empty());
        const std::string path = dir_.filePath("hill.mdb").toStdString();
        QVERIFY(app_->run.database_open);
        QVERIFY(app_->run.new_database);
        QCOMPARE(app_->run.database_path, path);
        QCOMPARE(app_->main_form().windowTitle(), QString::fromStdString("IP DATABASE " + path));
        QVERIFY(!in_main<QGroupBox>("Frame_createdatabase")->isVisible());
        QCOMPARE(app_->form.visible_mode(), kModeImport);
        QVERIFY(app_->main_form().action("menu_import_ip_data")->isEnabled());
        QCOMPARE(app_->survey.db.scalar("SELECT SurveyName FROM [Survey Header]").as_text(), std::string("Hill"));
        QCOMPARE(app_->survey.db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 0LL);
        QVERIFY(app_->lines.empty());

        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/new_database.png"));
        }
    }

    void create_frame_cancel_creates_nothing() {
        answers_.files({dir_.filePath("hill.iph").toStdString()});
        QTimer::singleShot(0, [this] {
            click("Command_newheader");
            QTest::keyClicks(in_form<QLineEdit>("Text_aspacing"), "25");
            in_form<QComboBox>("Combo_surveymode")->setCurrentIndex(0);
            in_form<QComboBox>("Combo_receiver")->setCurrentIndex(1);
            click("Command_done");
            click("Command_storeheader");
            click("Command_startdone");
        });
        app_->main_form().action("menu_new_database")->trigger();
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/create_frame.png"));
        }
        QTest::mouseClick(in_main<QPushButton>("Command_createcancel"), Qt::LeftButton);
        QVERIFY(!in_main<QGroupBox>("Frame_createdatabase")->isVisible());
        QVERIFY(!app_->run.database_open);
        QVERIFY(!QFile::exists(dir_.filePath("hill.mdb")));
    }

    void line_header_and_delete_line() {
        create_survey();
        auto& db = app_->survey.db;
        long long id = 0;
        for (const char* line : {"100", "200"}) {
            ++id;
            db.execute("INSERT INTO [Line List Table] (ID, Line) VALUES (?, ?)", {Value(id), Value(line)});
            db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine) VALUES (?, ?)", {Value(id), Value(line)});
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine) VALUES (?, ?)", {Value(id), Value(line)});
        }
        auto work = survey_work(*app_);
        refresh_line_list(work);
        app_->refresh();

        answers_.line_form([this](LineInfoForm& form) {
            form.fields.line = "150";
            form.field_changed();
            return form.done(answers_);
        });
        app_->main_form().action("menu_line_header")->trigger();
        QCOMPARE(app_->lines.names(), (std::vector<std::string>{"150", "200"}));

        // The second entry of Delete S&urvey Line is line 200.
        app_->main_form().action("menu_delete_line_1")->trigger();
        QVERIFY(app_->run.database_open);
        QCOMPARE(app_->lines.names(), std::vector<std::string>{"150"});
        QCOMPARE(app_->survey.db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 1LL);
        app_->main_form().action("menu_delete_line_0")->trigger();
        QCOMPARE(QString::fromStdString(answers_.messages().back()), QString("Cannot delete last line from database"));
        QVERIFY(answers_.script_done());
    }
};

QTEST_MAIN(TestNewDatabase)
#include "test_new_database.moc"
