#include "database/ui/survey_form.h"
#include "shell/run_state.h"
#include "scripted_interaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace korvel;

class TestSurveyForm : public QObject {
    Q_OBJECT
private slots:
    void next_previous_and_user_receiver();
    void store_refuses_ipr_with_complex_resistivity();
    void side_files();
    void read_header_file_fills_the_form();
    void close_box_is_refused();
};

namespace {

struct Setup {
    HeaderFileData data;
    HeaderFormState state;
    RunState run;
    testing::ScriptedInteraction ui;
};

template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) qFatal("no child %s", name);
    return c;
}

// The header fixtures are shared with the core tests.
std::string fixture(const char* name) {
    std::string folder = KORVEL_TEST_DATA;
    folder.replace(folder.rfind("/ui/data"), 8, "/data");
    return folder + "/" + name;
}

void click(QWidget& w, const char* name) { QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton); }

}  // namespace

void TestSurveyForm::next_previous_and_user_receiver() {
    Setup s;
    ui::SurveyForm form(s.data, s.state, s.run, s.ui);
    form.show();
    QCOMPARE(form.windowTitle(), QString("Survey Design Utility"));
    QCOMPARE(form.page(), 1);
    QVERIFY(!child<QPushButton>(form, "Command_edit")->isEnabled());
    click(form, "Command_create");
    QCOMPARE(form.page(), 2);
    QVERIFY(!child<QPushButton>(form, "Command_previous")->isEnabled());
    QCOMPARE(child<QComboBox>(form, "Combo_arraytype")->currentText(), QString("Dipole-Dipole"));

    // Nothing chosen yet: the page stays.
    click(form, "Command_next");
    QCOMPARE(form.page(), 2);
    QCOMPARE(QString::fromStdString(s.ui.messages().back()), QString("Survey a Spacing must be numeric"));

    child<QLineEdit>(form, "Text_aspacing")->setText("25");
    child<QComboBox>(form, "Combo_surveymode")->setCurrentIndex(0);
    auto* receiver = child<QComboBox>(form, "Combo_receiver");
    s.ui.input("12345678901234567").input("ABCDEFGHIJKLMNOP");
    receiver->setCurrentIndex(5);
    emit receiver->activated(5);
    QCOMPARE(QString::fromStdString(s.ui.messages().back()),
             QString("You cannot use a model name with more than 16 characters"));
    QCOMPARE(QString::fromStdString(s.state.user_receiver_model), QString("ABCDEFGHIJKLMNOP"));

    click(form, "Command_next");
    QCOMPARE(form.page(), 3);
    QCOMPARE(child<QLabel>(form, "Label_rxmodel")->text(), QString("ABCDEFGHIJKLMNOP"));
    QVERIFY(child<QPushButton>(form, "Command_previous")->isEnabled());
    child<QLineEdit>(form, "Text_days")->setText("many");
    click(form, "Command_next");
    QCOMPARE(form.page(), 3);
    QCOMPARE(QString::fromStdString(s.ui.messages().back()), QString("Survey Production days must be numeric"));
    child<QLineEdit>(form, "Text_days")->setText("12");
    click(form, "Command_next");
    click(form, "Command_next");
    QCOMPARE(form.page(), 5);
    click(form, "Command_next");
    QCOMPARE(form.page(), 6);
    // A user-defined receiver takes window 8.
    QCOMPARE(child<QLabel>(form, "Label_typeb_1")->text(), QString("M8"));

    // An edited threshold must be written first.
    click(form, "Command_editthresholds");
    QCOMPARE(form.page(), 8);
    child<QLineEdit>(form, "Text_threshold_0")->setText("2");
    QVERIFY(s.run.thresholds_changed);
    click(form, "Command_showtypeb");
    click(form, "Command_typebdone");
    QCOMPARE(form.page(), 6);
    click(form, "Command_next");
    QCOMPARE(QString::fromStdString(s.ui.messages().back()), QString("You must write thresholds before continuing"));
    click(form, "Command_done");
    QCOMPARE(QString::fromStdString(s.ui.messages().back()), QString("You must store thresholds before continuing"));
    click(form, "Command_defaultthresholds");
    QVERIFY(!s.run.thresholds_changed);
    QCOMPARE(child<QLineEdit>(form, "Text_threshold_2")->text(), QString(".001"));
    click(form, "Command_next");
    QCOMPARE(form.page(), 7);
    QVERIFY(!child<QPushButton>(form, "Command_next")->isEnabled());
    click(form, "Command_previous");
    QCOMPARE(form.page(), 6);
    click(form, "Command_done");
    QCOMPARE(form.page(), 1);

    // The start page's Done wants the header stored first.
    click(form, "Command_startdone");
    QCOMPARE(QString::fromStdString(s.ui.messages().back()), QString("You must store header file before continuing"));
    QVERIFY(form.isVisible());
}

void TestSurveyForm::store_refuses_ipr_with_complex_resistivity() {
    Setup s;
    ui::SurveyForm form(s.data, s.state, s.run, s.ui);
    click(form, "Command_create");
    child<QComboBox>(form, "Combo_receiver")->setCurrentIndex(0);
    child<QComboBox>(form, "Combo_surveymode")->setCurrentIndex(1);
    click(form, "Command_cancel");
    click(form, "Command_store");
    QCOMPARE(QString::fromStdString(s.ui.messages().back()),
             QString("The IPR-12 does not support the Complex Resistivity operating mode"));
    QVERIFY(s.ui.script_done());
}

void TestSurveyForm::side_files() {
    Setup s;
    s.data.header.hemisphere = "Northern";
    s.data.header.datum = "WGC84";
    ui::SurveyForm form(s.data, s.state, s.run, s.ui);
    click(form, "Command_create");
    s.data.header.hemisphere = "Northern";
    s.data.header.datum = "WGC84";
    s.ui.files({fixture("old_layout.rot")});
    click(form, "Command_readrot");
    QCOMPARE(child<QComboBox>(form, "Combo_projection")->currentText(), QString("AMG"));
    QCOMPARE(child<QLineEdit>(form, "Text_azimuth")->text(), QString("12.5"));
    QCOMPARE(child<QComboBox>(form, "Combo_hemisphere")->currentText(), QString("Northern"));
    QCOMPARE(child<QComboBox>(form, "Combo_datum")->currentText(), QString("WGC84"));

    s.ui.files({fixture("points.xyz")});
    click(form, "Command_selectxyz");
    auto* grid = child<QTableWidget>(form, "Grid_topo");
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->item(1, 1)->text(), QString("LINE"));
    QCOMPARE(grid->item(1, 2)->text(), QString("1000"));
    s.ui.files({fixture("bad_line.xyz")});
    click(form, "Command_selectxyz");
    QCOMPARE(QString::fromStdString(s.ui.messages().back()), QString("Error decoding line number on line  2"));
    QCOMPARE(grid->rowCount(), 1);
    QVERIFY(form.fields().topography.empty());
    // Cancelling the dialog changes nothing.
    s.ui.files({});
    click(form, "Command_selectxyz");
    QCOMPARE(grid->rowCount(), 1);
}

void TestSurveyForm::read_header_file_fills_the_form() {
    Setup s;
    bool read = false;
    ui::SurveyForm form(s.data, s.state, s.run, s.ui);
    form.header_read = [&] { read = true; };
    s.ui.files({fixture("old_v102.iph")});
    click(form, "Command_read");
    QVERIFY(read);
    QCOMPARE(form.page(), 2);
    QCOMPARE(child<QLineEdit>(form, "Text_projectname")->text(), QString("Old Hill"));
    QCOMPARE(child<QComboBox>(form, "Combo_arraytype")->currentText(), QString("Pole-Dipole"));
    QCOMPARE(child<QComboBox>(form, "Combo_receiver")->currentText(), QString("IPR-12"));
    QCOMPARE(child<QLineEdit>(form, "Text_startdate")->text(), QString("01/03/1998"));
    QVERIFY(s.state.header_edited);
    QVERIFY(!s.run.thresholds_changed);
    QVERIFY(child<QPushButton>(form, "Command_store")->isEnabled());

    // A file that is not a header changes nothing.
    const auto before = form.fields().project_name;
    s.ui.files({fixture("letter.txt")});
    click(form, "Command_cancel");
    click(form, "Command_read");
    QCOMPARE(QString::fromStdString(s.ui.messages().back()),
             QString("The file specified was not a survey header file, try again"));
    QCOMPARE(form.fields().project_name, before);
    QCOMPARE(QString::fromStdString(s.data.header.survey_name), QString("Old Hill"));
}

void TestSurveyForm::close_box_is_refused() {
    Setup s;
    ui::SurveyForm form(s.data, s.state, s.run, s.ui);
    form.show();
    form.close();
    QVERIFY(form.isVisible());
    click(form, "Command_startcancel");
    QVERIFY(!form.isVisible());
}

QTEST_MAIN(TestSurveyForm)
#include "test_survey_form.moc"
