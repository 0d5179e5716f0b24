/*
 * Checks the "&Header" command on a survey that is already open. Each test gets a new Application
 * with the shell and survey-form commands connected, and a scripted interaction answers its
 * prompts. The form is modal, so its clicks and checks sit in a zero-delay timer that is queued
 * before the action is triggered. DialogChecks gathers what those checks see, so the result can be
 * asserted once trigger() returns. The header is then read back from the survey database.
 */
#include "database/schema.h"
#include "database/survey_header_store.h"
#include "database/ui/survey_form_commands.h"
#include "dialog_checks.h"
#include "form_driver.h"
#include "scripted_interaction.h"
#include "shell/menu_model.h"
#include "app/application.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

class TestSurveyFormCommands : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Application> app_;
    testing::ScriptedInteraction answers_;

    template <class T>
    T* control(const char* name) { return testing::survey_form_control<T>(*app_, name); }
    void click(const char* name) { testing::click_survey_form(*app_, name); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Set once, before any Application exists, so the configuration Qt writes lands under the
        // temporary directory for the whole run.
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    }

    // Commands are connected before start_up, and the scripted answers are installed only after
    // it.
    void init() {
        app_ = std::make_unique<Application>();
        connect_shell_commands(*app_);
        connect_survey_form_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        app_->set_interaction(&answers_);
    }
    // A test may leave the survey database open, so it is closed before the Application is
    // destroyed.
    void cleanup() {
        if (app_->survey.db.is_open()) app_->survey.db.close();
        app_.reset();
    }

    // "&Header" on an open survey: the design is locked, an edit that was
    // stored in the header file is written into the database on Done.
    void header_edits_the_open_survey() {
        const std::string path = dir_.filePath("north.mdb").toStdString();
        // The tables are made for the same array type that the stored header names.
        create_database_tables(path, "Dipole-Dipole");
        app_->survey.db.open(path);
        SurveyHeader stored;
        stored.survey_name = "North";
        stored.data_type = "Time Domain";
        stored.array_type = "Dipole-Dipole";
        stored.rx_model = "IPR-12";
        stored.a_spacing = 25;
        store_survey_header(app_->survey.db, stored, "4.01", true);
        // What opening the survey leaves in memory.
        app_->survey_header = stored;
        // thresholds_changed starts true so the check inside the form can show that opening the
        // header form clears it.
        RunState& run = app_->run;
        run.header_accepted = true;
        run.database_open = true;
        run.database_path = path;
        run.mask_up_to_date = true;
        run.thresholds_changed = true;
        // Without the open state and a refresh, the action would neither read "&Header" nor be
        // enabled, and the next checks need both.
        apply_database_state(app_->menus, DatabaseState::open);
        app_->refresh();
        QAction* header = app_->main_form().action("menu_define_survey");
        QCOMPARE(header->text(), QString("&Header"));
        QVERIFY(header->isEnabled());

        // The one file prompt the form raises gets north.iph, and header_file_path is compared
        // with it at the end.
        answers_.files({dir_.filePath("north.iph").toStdString()});
        testing::DialogChecks seen;
        QTimer::singleShot(0, [&] {
            seen.ran();
            seen.check(!run.thresholds_changed, "thresholds_changed cleared");
            seen.check(control<QPushButton>("Command_readheader")->isHidden(), "Command_readheader hidden");
            seen.check(!control<QComboBox>("Combo_arraytype")->isEnabled(), "Combo_arraytype disabled");
            seen.check(control<QComboBox>("Combo_receiver")->isEnabled(), "Combo_receiver enabled");
            click("Command_editheader");
            seen.compare(control<QLineEdit>("Text_projectname")->text(), "North", "Text_projectname");
            seen.compare(control<QLineEdit>("Text_aspacing")->text(), "25", "Text_aspacing");
            control<QLineEdit>("Text_contact")->selectAll();
            QTest::keyClicks(control<QLineEdit>("Text_contact"), "A Field");
            // Four Next clicks pass the pages after the contact field before Done is pressed.
            for (int i = 0; i < 4; ++i) click("Command_next");
            click("Command_done");
            click("Command_storeheader");
            click("Command_startdone");
        });
        header->trigger();
        QVERIFY2(seen.passed(), seen.report());
        // script_done shows that every queued answer was used, and the empty message list shows
        // that no message was given during the edit.
        QVERIFY(answers_.script_done());
        QVERIFY(answers_.messages().empty());
        QVERIFY(run.header_accepted);

        SurveyHeader back;
        QVERIFY(load_survey_header(app_->survey.db, back));
        QCOMPARE(back.contact, std::string("A Field"));
        QCOMPARE(back.survey_name, std::string("North"));
        QCOMPARE(run.header_file_path, dir_.filePath("north.iph").toStdString());
        // The threshold pages chose the receiver's channel for the survey.
        QCOMPARE(run.mask_channel, 12);
    }
};

QTEST_MAIN(TestSurveyFormCommands)
#include "test_survey_form_commands.moc"
