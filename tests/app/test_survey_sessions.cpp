// One survey after another in the window: a survey closed before its first
// import takes that import once opened again, whoever made it, and nothing
// of one survey or file is shown or stored in the next.

#include "app/application.h"
#include "whole_program.h"
#include "app/composition.h"
#include "database/line_info.h"
#include "form_driver.h"
#include "import/batch_import.h"
#include "scripted_interaction.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace korvel;
using namespace korvel::ui;

namespace {

QString fixture(const char* name) {
    return QDir::cleanPath(KORVEL_TEST_DATA "/../../import/data/") + "/" + name;
}

// Clicks the named button of the first modal form that shows (the GDP scan
// form opens on a file chosen for a GDP survey).
void click_in_modal_form(const char* button) {
    auto* timer = new QTimer;
    int tries = 0;
    QObject::connect(timer, &QTimer::timeout, [timer, button, tries]() mutable {
        QWidget* form = QApplication::activeModalWidget();
        if (auto* b = form ? form->findChild<QPushButton*>(button) : nullptr) {
            timer->stop();
            timer->deleteLater();
            b->click();
        } else if (++tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

}  // namespace

class TestSurveySessions : public QObject {
    Q_OBJECT

    korvel::testing::WholeProgram program_;
    QTemporaryDir& dir_ = program_.dir;
    std::unique_ptr<Application>& app_ = program_.app;
    std::unique_ptr<korvel::testing::ScriptedInteraction>& script_ = program_.script;

    QString messages() const {
        QStringList out;
        for (const auto& m : script_->messages()) out << QString::fromStdString(m);
        return out.join(" | ");
    }
    long long count(const std::string& sql) { return app_->survey.db.scalar_long(sql); }
    void trigger(const char* action) { app_->main_form().action(action)->trigger(); }
    void click(const char* button) {
        QTest::mouseClick(korvel::testing::main_control<QPushButton>(*app_, button), Qt::LeftButton);
    }
    // Done on the next n line header forms.
    void lines_done(int n) {
        for (int i = 0; i < n; ++i)
            script_->line_form([this](LineInfoForm& f) { return f.done(*script_); });
    }

    // New Database: a time-domain survey with a = 25 m for the receiver.
    QString new_survey(const QString& name, const QString& receiver, const QString& array = "Dipole-Dipole") {
        QFile::remove(dir_.filePath(name + ".mdb"));
        QFile::remove(dir_.filePath(name + ".iph"));
        script_->files({dir_.filePath(name + ".iph").toStdString()});
        QTimer::singleShot(0, [this, receiver, array] {
            korvel::testing::fill_new_survey_header(*app_, array, receiver);
        });
        trigger("menu_new_database");
        click("Command_createdatabase");
        return dir_.filePath(name + ".mdb");
    }

    void open(const QString& path) {
        script_->files({path.toStdString()});
        trigger("menu_open_database");
    }

private slots:
    void initTestCase() { QVERIFY(program_.prepare()); }
    void init() { program_.start(); }
    void cleanup() {
        if (app_->run.database_open) trigger("menu_close_database");
        program_.stop();
    }

    void firstImportAfterReopen_data() {
        QTest::addColumn<QString>("made_by");  // "window" or the header file given to korvel-batch -c
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line_forms");
        QTest::addColumn<long long>("readings");
        QTest::newRow("IPR-12") << "window" << "IPR-12" << "dd_two_lines.dmp" << 2 << 24LL;
        QTest::newRow("ELREC 6") << "window" << "ELREC 6" << "elrec_lines.asc" << 2 << 5LL;
        QTest::newRow("Huntec") << "window" << "HUNTEC MK IV" << "huntec_dd.dat" << 2 << 4LL;
        QTest::newRow("GDP") << "window" << "GDP-16" << "dd_td.raw" << 1 << 6LL;
        QTest::newRow("Geoterrex") << "window" << "IPR-12" << "dd.gtx" << 1 << 3LL;
        QTest::newRow("batch IPR-12") << "survey_dd.iph" << "IPR-12" << "dd_two_lines.dmp" << 2 << 24LL;
        QTest::newRow("batch GDP") << "survey_gdp_td.iph" << "GDP-16" << "dd_td.raw" << 1 << 6LL;
    }

    void firstImportAfterReopen() {
        QFETCH(QString, made_by);
        QFETCH(QString, receiver);
        QFETCH(QString, file);
        QFETCH(int, line_forms);
        QFETCH(long long, readings);

        QString survey;
        if (made_by == "window") {
            survey = new_survey("fresh", receiver);
            QVERIFY(app_->run.database_open);
            trigger("menu_close_database");
            QVERIFY(!app_->run.database_open);
        } else {
            survey = dir_.filePath("fresh.mdb");
            QFile::remove(survey);
            std::FILE* out = std::tmpfile();
            std::FILE* err = std::tmpfile();
            QCOMPARE(korvel_batch_main({"-q", "--create", fixture(qPrintable(made_by)).toStdString(),
                                        survey.toStdString()},
                                       out, err),
                     kBatchOk);
            std::fclose(out);
            std::fclose(err);
        }
        open(survey);
        QVERIFY2(app_->run.database_open, qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 0LL);

        trigger("menu_import_ip_data");
        script_->files({fixture(qPrintable(file)).toStdString()});
        const bool scanned_first = receiver == "ELREC 6";
        if (!scanned_first) lines_done(line_forms);
        if (receiver.startsWith("GDP")) {
            script_->input("Centre");  // the Tx/Rx convention, asked as none is chosen
            click_in_modal_form("Command_done");
        }
        click("Command_selectipfile");
        if (scanned_first) {
            QVERIFY2(messages().endsWith("Finished scanning data file"), qPrintable(messages()));
            lines_done(line_forms);
            click("Store_IPdata");
        }
        const QString done = "Finished importing data";  // every receiver, GDP as the others
        QVERIFY2(messages().endsWith(done), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), readings);
        QVERIFY(script_->script_done());
        QVERIFY(app_->main_form().isEnabled());
    }

    // Survey A, with its thresholds file, a Huntec file stored (whose header
    // names its operator and transmitter); then survey B: its header, its
    // thresholds, the line header offered for its file and the line stored
    // hold nothing of A.
    void nothingOfOneSurveyReachesTheNext() {
        const QString a = new_survey("ridge", "HUNTEC MK IV");
        QVERIFY(app_->run.database_open);
        app_->survey.db.execute("UPDATE [Survey Header] SET SurveyOperatorName = 'Ann', SurveyRxSerial = 'RX-A', "
                                "SurveyTxModel = 'TX-A'");
        app_->survey.db.execute("UPDATE [Mask Definition Table] SET MaskFile = '/surveys/ridge.udt'");
        trigger("menu_close_database");
        open(a);
        QCOMPARE(app_->survey_header.operator_name, std::string("Ann"));
        QCOMPARE(app_->thresholds.file_name, std::string("/surveys/ridge.udt"));
        trigger("menu_import_ip_data");
        script_->files({fixture("huntec_dd.dat").toStdString()});
        lines_done(2);
        click("Command_selectipfile");
        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(count("SELECT COUNT(*) FROM [Line List Table] WHERE Operator = 'SMITH'"), 2LL);
        const std::string a_operator = app_->survey_header.operator_name;
        QVERIFY(!a_operator.empty());

        const QString b = new_survey("vale", "IPR-12");
        QVERIFY(app_->run.database_open);
        QCOMPARE(app_->run.database_path, b.toStdString());
        QCOMPARE(app_->survey_header.operator_name, std::string());
        QCOMPARE(app_->survey_header.rx_serial, std::string());
        QVERIFY(app_->thresholds.file_name.find("ridge") == std::string::npos);
        QVERIFY(app_->form["Label_currentmask"].text.find("ridge") == std::string::npos);
        QVERIFY(app_->survey.db.scalar("SELECT MaskFile FROM [Mask Definition Table]").as_text().find("ridge") ==
                std::string::npos);

        trigger("menu_import_ip_data");
        script_->files({fixture("dd.gtx").toStdString()});
        LineFormFields offered;
        script_->line_form([this, &offered](LineInfoForm& f) {
            offered = f.fields;
            return f.done(*script_);
        });
        click("Command_selectipfile");
        QVERIFY2(messages().endsWith("Finished importing data"), qPrintable(messages()));
        QCOMPARE(offered.operator_name, std::string());
        QCOMPARE(offered.tx_model, std::string());
        QCOMPARE(offered.rx_serial, std::string());
        QCOMPARE(offered.rx_model, std::string("IPR-12"));
        QCOMPARE(offered.job_number, std::string());  // the file names its job after its line
        const auto row =
            app_->survey.db.query("SELECT Operator, TxModel, RxModel, RxSerial, JobNumber FROM [Line List Table]");
        QCOMPARE(row.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(row[0][0].as_text()).trimmed(), QString());
        QCOMPARE(QString::fromStdString(row[0][1].as_text()).trimmed(), QString());
        QCOMPARE(QString::fromStdString(row[0][2].as_text()).trimmed(), QString("IPR-12"));
        QCOMPARE(QString::fromStdString(row[0][3].as_text()).trimmed(), QString());
        QCOMPARE(QString::fromStdString(row[0][4].as_text()).trimmed(), QString("J123"));

        // Opening A again shows A's own values, not B's.
        open(a);
        QCOMPARE(app_->survey_header.operator_name, a_operator);
        open(b);
        QCOMPARE(app_->survey_header.operator_name, std::string());
        QVERIFY(app_->thresholds.file_name.find("ridge") == std::string::npos);
    }
};

QTEST_MAIN(TestSurveySessions)
#include "test_survey_sessions.moc"
