// The "Import IP Data" frame of the main window on a new survey: choosing
// an IPR-12 file stores it at once, with its lines, and the frame shows
// what was read.

#include "database/line_info.h"
#include "database/ui/file_menu_commands.h"
#include "database/ui/survey_commands_ui.h"
#include "database/ui/survey_form.h"
#include "database/ui/survey_form_commands.h"
#include "import/ui/import_commands.h"
#include "processing/time_channels.h"
#include "processing/ui/processing_commands.h"
#include "form_driver.h"
#include "scripted_interaction.h"
#include "app/application.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace korvel;
using namespace korvel::ui;

// The widget saved as a screenshot when KORVEL_SCREENSHOTS is set.
bool app_shot(QWidget* widget, const char* name) {
    const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
    return folder.isEmpty() || widget->grab().save(folder + "/" + name);
}

class TestImportCommands : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Application> app_;
    testing::ScriptedInteraction answers_;

    template <class T>
    T* in_form(const char* name) { return testing::survey_form_control<T>(*app_, name); }
    template <class T>
    T* in_main(const char* name) { return testing::main_control<T>(*app_, name); }
    void click(const char* name) { testing::click_survey_form(*app_, name); }

    // A new time-domain dipole-dipole survey with a = 25 m (IPR-12 unless
    // another receiver is given).
    void create_survey(const QString& receiver = {}) {
        answers_.files({dir_.filePath("hill.iph").toStdString()});
        QTimer::singleShot(0, [this, receiver] { testing::fill_new_survey_header(*app_, "Dipole-Dipole", receiver); });
        app_->main_form().action("menu_new_database")->trigger();
        QTest::mouseClick(in_main<QPushButton>("Command_createdatabase"), Qt::LeftButton);
        QVERIFY(app_->run.database_open);
    }

    // Every message shown, one a line, so that a failure shows them.
    QString messages() const {
        QStringList out;
        for (const auto& m : answers_.messages()) out << QString::fromStdString(m);
        return out.join('\n');
    }

    long long count(const std::string& sql) { return app_->survey.db.scalar_long(sql); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    }
    void init() {
        answers_ = testing::ScriptedInteraction{};
        app_ = std::make_unique<Application>();
        connect_shell_commands(*app_);
        connect_file_menu_commands(*app_);
        connect_survey_form_commands(*app_);
        connect_survey_commands(*app_);
        connect_import_commands(*app_);
        connect_processing_commands(*app_);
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

    void selecting_a_time_domain_file_stores_its_lines() {
        create_survey();
        QCOMPARE(messages(), QString());
        auto* store = in_main<QPushButton>("Store_IPdata");
        QVERIFY(!store->isEnabled());

        // The receiver files are shared with the core's tests.
        const std::string file = QDir::cleanPath(KORVEL_TEST_DATA "/../../data/dd_two_lines.dmp").toStdString();
        answers_.files({file});
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);

        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(answers_.line_forms, 2);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 24LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = '100N'"), 18LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = '125'"), 6LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Line List Table]"), 2LL);
        QCOMPARE(app_->lines.lines.size(), size_t{2});
        QVERIFY(!app_->run.new_database);
        // The time-channel form shows the survey's on-time, without a
        // reopen, and its whole table.
        std::string on_time;
        answers_.time_channels([&on_time](TimeChannelsEditor& editor) {
            on_time = editor.on_time_text();
            return false;
        });
        app_->main_form().action("menu_time_channels")->trigger();
        QCOMPARE(answers_.time_channel_forms, 1);
        QCOMPARE(app_->survey_header.base_frequency, 2000.0f);  // the file's 2 s time base
        QCOMPARE(on_time, std::string("2"));

        // The menus of a survey with data, at once ("&Flip Reading Polarity"
        // follows the array type: RIP only).
        for (const char* name : {"menu_import_ip_data", "menu_thresholds", "menu_statistics",
                                 "menu_define_survey", "menu_line_header", "menu_time_channels",
                                 "menu_recalc_resistivity", "menu_recalc_chargeabilities",
                                 "menu_database"})
            QVERIFY2(app_->main_form().action(name)->isEnabled(), name);

        // The frame shows the file, the counters and the survey fixed.
        QVERIFY(in_main<QPlainTextEdit>("Text_filelist")->toPlainText().contains("dd_two_lines.dmp"));
        QCOMPARE(in_main<QLabel>("Label_NumData")->text(), QString("24"));
        QVERIFY(in_main<QGroupBox>("Frame_readstats")->isVisible());
        QVERIFY(!in_main<QComboBox>("Combo_arraytype")->isEnabled());
        QVERIFY(!store->isEnabled());

        // The header file beside the database lists the new lines.
        QFile header(dir_.filePath("hill.iph"));
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(header.readAll());
        QVERIFY2(text.contains("100N") && text.contains("125"), qPrintable(text));

        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/import_stored.png"));
        }
    }

    // Geosoft and Geoterrex files go to their own readers whatever the
    // receiver: the program's own Geosoft file through the definitions form.
    void geosoft_and_geoterrex_files_are_stored() {
        create_survey();
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        const std::string geoterrex = QDir::cleanPath(KORVEL_TEST_DATA "/../../data/dd.gtx").toStdString();
        answers_.files({geoterrex});
        answers_.line_form(done);
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 3LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Ordinate Table]"), 9LL);

        // Line 100N again (appended to, its readings at the same positions
        // replaced), then 200N: the program's own file of a survey with
        // these windows.
        const std::string geosoft =
            QDir::cleanPath(KORVEL_TEST_DATA "/../../data/own_dd_windows_1_3.dat").toStdString();
        answers_.files({geosoft});
        answers_.line_form(done).answer(Answer::yes).answer(Answer::yes).answer(Answer::yes).line_form(done);
        QString form_shown;
        bool shot_saved = false;
        QTimer::singleShot(0, [&form_shown, &shot_saved] {
            QWidget* form = QApplication::activeModalWidget();
            if (!form) return;
            form_shown = form->objectName();
            shot_saved = app_shot(form, "geosoft_definitions_in_import.png");
            if (auto* ok = form->findChild<QPushButton*>("Command_ok")) ok->click();
            else form->close();
        });
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QCOMPARE(form_shown, QString("geosoft_definitions"));
        QVERIFY(shot_saved);
        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 5LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Line List Table]"), 2LL);
        QVERIFY(in_main<QPlainTextEdit>("Text_filelist")->toPlainText().contains("own_dd_windows_1_3.dat"));
    }

    // A click made while the import yields between blocks starts nothing:
    // the windows stay disabled and the command runner refuses a command
    // while another one runs.
    void a_click_during_an_imports_yield_is_refused() {
        create_survey();
        const std::string file = QDir::cleanPath(KORVEL_TEST_DATA "/../../data/dd_two_lines.dmp").toStdString();
        answers_.files({file});
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        // Once the store has begun the survey is no longer new.
        int store_yields = 0;
        bool enabled_in_store = false;
        answers_.on_yield = [&] {
            if (!app_->run.new_database) {
                ++store_yields;
                enabled_in_store = enabled_in_store || app_->main_form().isEnabled();
            }
            QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
            app_->main_form().action("menu_close_database")->trigger();
        };
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        answers_.on_yield = nullptr;

        QVERIFY(store_yields > 0);
        QVERIFY(!enabled_in_store);
        QCOMPARE(messages().count("Finished importing data"), 1);  // no nested import
        QVERIFY(app_->run.database_open);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 24LL);
        QVERIFY(app_->main_form().isEnabled());
        QVERIFY(!app_->command_running());
    }

    // The same for a GDP file: a second click on the scan form's Import while
    // the import yields between blocks starts no nested import.
    void a_click_on_the_gdp_scan_forms_import_during_its_yield_is_refused() {
        create_survey("GDP-16");
        answers_.files({QDir::cleanPath(KORVEL_TEST_DATA "/../../data/dd_td.raw").toStdString()}).input("Centre");
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        QPointer<QPushButton> import;  // gone with the form
        QTimer::singleShot(0, [&import] {
            QWidget* form = QApplication::activeModalWidget();
            import = form ? form->findChild<QPushButton*>("Command_done") : nullptr;
            if (import) import->click();
            else if (form) form->close();
        });
        int store_yields = 0;
        bool enabled_in_store = false;
        answers_.on_yield = [&] {
            if (!import || app_->run.new_database) return;  // the check pass, or no form
            ++store_yields;
            enabled_in_store = enabled_in_store || app_->main_form().isEnabled() || import->isEnabled();
            QTest::mouseClick(import, Qt::LeftButton);
            app_->main_form().action("menu_close_database")->trigger();
        };
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        answers_.on_yield = nullptr;

        QVERIFY(store_yields > 0);
        QVERIFY(!enabled_in_store);
        // One completion box, and no nested import.
        QCOMPARE(messages().count("Finished importing data"), 1);
        QCOMPARE(messages().count("Import completed"), 0);
        QVERIFY(app_->run.database_open);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 6LL);
        QVERIFY(app_->main_form().isEnabled());
        QVERIFY(!app_->command_running());
    }

    // A GDP file chosen with the Tx/Rx convention blank: the user is asked
    // for it, as korvel-batch refuses the file without --convention. No
    // answer stores nothing; "Centre" puts the readings on their electrodes.
    void a_gdp_file_without_a_convention_asks_for_one() {
        create_survey("GDP-16");
        const std::string raw = QDir::cleanPath(KORVEL_TEST_DATA "/../../data/dd_td.raw").toStdString();
        answers_.files({raw}).input(std::nullopt);
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("The input coordinate convention has not been specified"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 0LL);
        const auto& shown = answers_.shown();
        QVERIFY(std::any_of(shown.begin(), shown.end(),
                            [](const testing::Shown& d) { return d.title == "Tx/Rx Coordinate Convention"; }));

        answers_.files({raw}).input("Centre");
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        QTimer::singleShot(0, [] {
            QWidget* form = QApplication::activeModalWidget();
            auto* import = form ? form->findChild<QPushButton*>("Command_done") : nullptr;
            if (import) import->click();
            else if (form) form->close();
        });
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 6LL);
        // The first transmitter dipole is centred on 100: its lowest electrode at 87.5.
        QCOMPARE(app_->survey.db.scalar_double("SELECT MIN(C1) FROM [Readings Data Table]"), 87.5);
        QCOMPARE(in_main<QComboBox>("Combo_coord")->currentText(), QString("Coordinate is Centre"));
    }

    // An ELREC file is scanned when chosen and waits for the store button;
    // a Huntec file is stored at once.
    void elrec_file_waits_for_the_store_button() {
        create_survey("ELREC 6");
        QCOMPARE(app_->run.survey_receiver_model, std::string("ELREC 6"));
        auto* store = in_main<QPushButton>("Store_IPdata");
        answers_.files({QDir::cleanPath(KORVEL_TEST_DATA "/../../data/elrec_lines.asc").toStdString()});
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Finished scanning data file"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 0LL);
        QVERIFY(store->isEnabled());

        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        QTest::mouseClick(store, Qt::LeftButton);
        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 5LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Ordinate Table]"), 16LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Header Block Table] WHERE FileID = 1"), 5LL);
        QVERIFY(!store->isEnabled());
        QVERIFY(in_main<QPlainTextEdit>("Text_filelist")->toPlainText().contains("elrec_lines.asc"));
    }

    void huntec_file_is_stored_at_once() {
        create_survey("HUNTEC MK IV");
        answers_.files({QDir::cleanPath(KORVEL_TEST_DATA "/../../data/huntec_dd.dat").toStdString()});
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 4LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Line List Table]"), 2LL);
        QCOMPARE(in_main<QLabel>("Label_NumData")->text(), QString("4"));
    }

    // A check that fails before anything is read leaves the survey empty and
    // the window usable.
    void failed_selection_stores_nothing_data() {
        QTest::addColumn<QString>("spacing");
        QTest::addColumn<bool>("cancel_dialog");
        QTest::addColumn<QString>("message");
        QTest::newRow("dialog cancelled") << "25" << true << "No file was chosen";
        QTest::newRow("a spacing not a number") << "x" << false << "The a Spacing is invalid";
    }
    void failed_selection_stores_nothing() {
        QFETCH(QString, spacing);
        QFETCH(bool, cancel_dialog);
        QFETCH(QString, message);
        create_survey();
        auto* box = in_main<QLineEdit>("Text_aspacing");
        box->clear();
        QTest::keyClicks(box, spacing);
        if (cancel_dialog) answers_.files({});
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QCOMPARE(messages(), message);
        QVERIFY(app_->main_form().isEnabled());
        QVERIFY(!in_main<QPushButton>("Store_IPdata")->isEnabled());
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 0LL);
        QVERIFY(app_->run.new_database);
    }

    // New Database from Receiver File over an open survey: the survey open
    // before is closed and nothing of it follows into the new one (its
    // header file stays as it was), the header comes from the first file,
    // the database goes where the user saves it, and every file chosen is
    // imported.
    void new_database_from_receiver_files_leaves_the_open_survey_and_imports_every_file() {
        create_survey();
        answers_.files({QDir::cleanPath(KORVEL_TEST_DATA "/../../data/dd_two_lines.dmp").toStdString()});
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 24LL);
        QFile first_header(dir_.filePath("hill.iph"));
        QVERIFY(first_header.open(QIODevice::ReadOnly));
        const QByteArray header_before = first_header.readAll();
        first_header.close();

        const std::string receivers = KORVEL_RECEIVER_DATA;
        const std::string site = dir_.filePath("site.mdb").toStdString();
        // Line 0 of each file takes its header; the reciprocal file was
        // recorded with the cable turned end for end: mirror it when
        // offered, and append its measurements to line 0.
        answers_.files({receivers + "/syscal_normal.bin", receivers + "/syscal_reciprocal.bin"})
            .files({site})
            .line_form(done)
            .line_form(done)
            .answer(Answer::yes)
            .answer(Answer::yes);
        app_->main_form().action("menu_new_from_receiver_file")->trigger();

        QVERIFY2(app_->run.database_open, qPrintable(messages()));
        QCOMPARE(app_->run.database_path, site);
        QCOMPARE(QString::fromStdString(app_->run.survey_receiver_model).trimmed(), QString("Syscal Pro"));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 1980LL);
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = '100N'"), 0LL);
        QCOMPARE(app_->lines.lines.size(), size_t{1});
        const QString files = in_main<QPlainTextEdit>("Text_filelist")->toPlainText();
        QVERIFY2(files.contains("syscal_normal.bin") && files.contains("syscal_reciprocal.bin"), qPrintable(files));
        auto* arrays = in_main<QComboBox>("Combo_arraytype");
        QCOMPARE(arrays->currentText(), QString("Electrode Positions"));
        QVERIFY(!arrays->isEnabled());
        QVERIFY(first_header.open(QIODevice::ReadOnly));
        QCOMPARE(first_header.readAll(), header_before);
        QVERIFY(app_->main_form().isEnabled());
    }

    // What the frame's survey controls show, one "name=text(state)" each.
    QString survey_controls() {
        QStringList out;
        for (const char* name : {"Combo_receiver", "Combo_datatype", "Combo_arraytype"}) {
            auto* combo = in_main<QComboBox>(name);
            out << QString("%1=%2(%3,%4)").arg(name, combo->currentText()).arg(combo->count()).arg(combo->isEnabled());
        }
        auto* spacing = in_main<QLineEdit>("Text_aspacing");
        out << QString("Text_aspacing=%1(%2)").arg(spacing->text()).arg(spacing->isEnabled());
        auto* windows = in_main<QLabel>("Text_windows");
        out << QString("Text_windows=%1(%2)").arg(windows->text()).arg(!windows->isHidden());
        out << QString("Combo_coord(%1) Combo_basefrequency(%2)")
                   .arg(!in_main<QComboBox>("Combo_coord")->isHidden())
                   .arg(!in_main<QComboBox>("Combo_basefrequency")->isHidden());
        return out.join(' ');
    }

    // While New Database from Receiver File reads its files the frame shows
    // the survey they make (receiver, array kind, spacing and windows of the
    // first file), offering none of them; the survey reopened shows the
    // same, and a survey opened next shows nothing of it.
    void new_database_from_a_receiver_file_shows_what_the_file_decides() {
        struct Case {
            const char* file;
            QString expected;
        };
        const Case cases[] = {
            {"syscal_normal.bin",
             "Combo_receiver=Syscal Pro(1,0) Combo_datatype=Time Domain(1,0) "
             "Combo_arraytype=Electrode Positions(1,0) Text_aspacing=1(0) "
             "Text_windows=20 windows of 80 ms from 240 ms(1) Combo_coord(0) Combo_basefrequency(0)"},
            {"sting_pole_dipole_3d.stg",
             "Combo_receiver=AGI SuperSting(1,0) Combo_datatype=Resistivity only(1,0) "
             "Combo_arraytype=Electrode Positions(1,0) Text_aspacing=.3048(0) "
             "Text_windows=none (resistivity only)(1) Combo_coord(0) Combo_basefrequency(0)"},
        };
        const std::string receivers = KORVEL_RECEIVER_DATA;
        for (const Case& c : cases) {
            const QString site = dir_.filePath(QString(c.file) + ".mdb");
            QStringList during;
            answers_.files({receivers + "/" + c.file}).files({site.toStdString()});
            for (int i = 0; i < 40; ++i)
                answers_.line_form([this, &during](LineInfoForm& f) {
                    during << survey_controls();
                    return f.done(answers_);
                });
            app_->main_form().action("menu_new_from_receiver_file")->trigger();
            QVERIFY2(app_->run.database_open, qPrintable(messages()));
            QVERIFY(!during.isEmpty());
            QCOMPARE(during.front(), c.expected);
            QCOMPARE(survey_controls(), c.expected);

            app_->main_form().action("menu_close_database")->trigger();
            answers_.files({site.toStdString()});
            app_->main_form().action("menu_open_database")->trigger();
            QVERIFY2(app_->run.database_open, qPrintable(messages()));
            app_->main_form().action("menu_import_ip_data")->trigger();
            QCOMPARE(survey_controls(), c.expected);
            answers_ = testing::ScriptedInteraction{};
        }

        // A survey of a legacy receiver made next offers its choices again.
        create_survey();
        QVERIFY(in_main<QComboBox>("Combo_arraytype")->isEnabled());
        QVERIFY(in_main<QComboBox>("Combo_arraytype")->count() > 1);
        QVERIFY(in_main<QLineEdit>("Text_aspacing")->isEnabled());
        QVERIFY(in_main<QLabel>("Text_windows")->isHidden());
    }

    // The file dialog lists every kind a survey can be made from; a first
    // file of another kind is refused by name before anything is closed.
    void new_database_from_a_file_of_another_kind_keeps_the_open_survey() {
        create_survey();
        const std::string raw = QDir::cleanPath(KORVEL_TEST_DATA "/../../data/dd_td.raw").toStdString();
        answers_.files({raw});
        app_->main_form().action("menu_new_from_receiver_file")->trigger();
        const std::string filter = answers_.last_file_request().filter;
        for (const char* pattern : {"*.bin", "*.txt", "*.csv", "*.Data", "*.stg", "*.dat"})
            QVERIFY2(filter.find(pattern) != std::string::npos, pattern);
        QVERIFY2(messages().contains("this looks like a Zonge GDP file"), qPrintable(messages()));
        QVERIFY(app_->run.database_open);
        QCOMPARE(app_->run.database_path, dir_.filePath("hill.mdb").toStdString());
    }

    void import_options_toggle_and_scale_factor_is_checked() {
        QAction* channels = app_->main_form().action("menu_select_channels");
        channels->trigger();
        QVERIFY(app_->menus.checked("menu_select_channels"));
        QVERIFY(channels->isChecked());
        channels->trigger();
        QVERIFY(!app_->menus.checked("menu_select_channels"));

        answers_.input("2.5");
        app_->main_form().action("menu_scale_coordinates")->trigger();
        QCOMPARE(app_->import.import_scale_factor, 2.5);
        answers_.input("-1");
        app_->main_form().action("menu_scale_coordinates")->trigger();
        QCOMPARE(app_->import.import_scale_factor, 2.5);
        QCOMPARE(answers_.messages().back(), std::string("The scale value must be positive"));
    }
};

QTEST_MAIN(TestImportCommands)
#include "test_import_commands.moc"
