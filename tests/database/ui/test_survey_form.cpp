#include "database/survey_header.h"
#include "database/thresholds.h"
#include "database/ui/survey_form.h"
#include "dialog_checks.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

class TestSurveyForm : public QObject {
    Q_OBJECT
private slots:
    void new_survey_walk_through_every_page();
    void receiver_and_mode_checks_before_storing();
    void transform_file_of_the_older_layout();
    void editing_an_accepted_header();
    void reading_a_header_file();
};

namespace {

// The values a form works on, as the application holds them.
struct Survey {
    RunState run;
    SurveyHeader header;
    Thresholds thresholds;
    std::vector<float> ordinates;
    int stores = 0;

    ui::HeaderFormLinks links() {
        ui::HeaderFormLinks l;
        l.run = &run;
        l.thresholds = &thresholds;
        l.ordinates = &ordinates;
        l.store_header = [this] { ++stores; };
        return l;
    }
};

template <class T>
T* find(QWidget& form, const char* name) {
    T* w = form.findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
}

void click(QWidget& form, const char* name) { QTest::mouseClick(find<QPushButton>(form, name), Qt::LeftButton); }

void type(QWidget& form, const char* name, const QString& text) {
    auto* box = find<QLineEdit>(form, name);
    box->selectAll();
    QTest::keyClicks(box, text);
}

// A list choice as the user makes it.
void choose(QWidget& form, const char* name, const QString& item) {
    auto* box = find<QComboBox>(form, name);
    const int index = box->findText(item);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The side files of the core tests, in tests/database/data.
std::string data_file(const char* name) {
    std::string folder = KORVEL_TEST_DATA;
    folder.resize(folder.size() - std::string("/ui/data").size());
    return folder + "/data/" + name;
}

}  // namespace

void TestSurveyForm::new_survey_walk_through_every_page() {
    Survey s;
    ScriptedInteraction ui;
    ui::SurveyForm form;
    form.prepare(ui, s.header, ui::HeaderFormUse::new_survey, s.links());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QString("Survey Design Utility"));
    QCOMPARE(form.page(), 1);
    QVERIFY(!find<QPushButton>(form, "Command_previous")->isEnabled());
    QCOMPARE(find<QComboBox>(form, "Combo_projection")->currentText(), QString("AMG"));
    // The emptied header picks the last projection and the first datum.
    QCOMPARE(find<QComboBox>(form, "Combo_datum")->currentText(), QString("WGC84"));
    QCOMPARE(find<QComboBox>(form, "Combo_receiver")->currentIndex(), -1);

    click(form, "Command_newheader");
    QCOMPARE(form.page(), 2);
    click(form, "Command_next");
    QCOMPARE(form.page(), 2);

    type(form, "Text_aspacing", "25");
    type(form, "Text_projectname", "Mt Hope");
    choose(form, "Combo_surveymode", "Time Domain");
    // "USER DEFINED" asks again after a name of 17 characters.
    ui.input("ABCDEFGHIJKLMNOPQ").input("ABCDEFGHIJKLMNOP");
    choose(form, "Combo_receiver", "USER DEFINED");
    QVERIFY(ui.script_done());
    QVERIFY(form.session().state.header_edited);
    click(form, "Command_next");
    QCOMPARE(form.page(), 3);
    QCOMPARE(find<QLabel>(form, "Label_rxmodel")->text(), QString("ABCDEFGHIJKLMNOP"));
    QVERIFY(find<QPushButton>(form, "Command_previous")->isEnabled());
    type(form, "Text_productiondays", "many");
    click(form, "Command_next");
    QCOMPARE(form.page(), 3);
    type(form, "Text_productiondays", "12");

    click(form, "Command_next");  // 4
    click(form, "Command_next");  // 5
    click(form, "Command_next");  // 6, threshold pages relabelled for time domain
    QCOMPARE(form.page(), 6);
    QCOMPARE(find<QLabel>(form, "Label_typeb_1")->text(), QString("M8"));
    QCOMPARE(find<QLabel>(form, "Label_threshold_2")->text(), QString("Minimum Vp (mV)"));
    QVERIFY(find<QLineEdit>(form, "Text_threshold_5")->isHidden());
    QVERIFY(find<QLineEdit>(form, "Text_threshold_8")->isHidden());

    // An edited threshold must be written before leaving page 6.
    click(form, "Command_editthresholds");
    QCOMPARE(form.page(), 8);
    type(form, "Text_threshold_0", "3");
    QVERIFY(s.run.thresholds_changed);
    click(form, "Command_showtypeb");
    QCOMPARE(form.page(), 9);
    click(form, "Command_typebdone");
    QCOMPARE(form.page(), 6);
    click(form, "Command_next");
    click(form, "Command_previous");
    click(form, "Command_done");
    QCOMPARE(form.page(), 6);
    click(form, "Command_defaultthresholds");
    QVERIFY(!s.run.thresholds_changed);
    QCOMPARE(find<QLineEdit>(form, "Text_threshold_1")->text(), QString("28"));
    QCOMPARE(find<QLineEdit>(form, "Text_threshold_2")->text(), QString(".001"));
    QCOMPARE(find<QLineEdit>(form, "Text_maskdescription")->text(), QString("Typical Survey Thresholds"));
    click(form, "Command_next");
    QCOMPARE(form.page(), 7);
    QVERIFY(!find<QPushButton>(form, "Command_next")->isEnabled());

    // A marker line without a number stops the topography file.
    ui.files({data_file("bad_line.xyz")});
    click(form, "Command_selectxyz");
    auto* grid = find<QTableWidget>(form, "Grid_topography");
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QString("Local Northing"));
    ui.files({data_file("points.xyz")});
    click(form, "Command_selectxyz");
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->item(1, 1)->text(), QString("LINE"));
    QCOMPARE(grid->item(2, 2)->text(), QString("210.5"));
    ui.files({});  // a cancelled dialog changes nothing
    click(form, "Command_selectxyz");
    QCOMPARE(grid->rowCount(), 3);

    click(form, "Command_done");
    QCOMPARE(form.page(), 1);
    click(form, "Command_startdone");
    QVERIFY(form.isVisible());

    QTemporaryDir dir;
    ui.files({dir.filePath("hope").toStdString()});
    click(form, "Command_storeheader");
    QVERIFY(QFileInfo::exists(dir.filePath("hope.iph")));
    QCOMPARE(s.header.rx_model, std::string("ABCDEFGHIJKLMNOP"));
    QCOMPARE(s.header.topography.size(), std::size_t(3));
    QCOMPARE(s.thresholds.values[1], 28.0);
    click(form, "Command_startdone");
    QVERIFY(!form.isVisible());
    QVERIFY(s.run.header_accepted);

    QCOMPARE(ui.messages(), (std::vector<std::string>{
                                "Survey a Spacing must be numeric",
                                "You cannot use a model name with more than 16 characters",
                                "Survey Production days must be numeric",
                                "You must write thresholds before continuing",
                                "You must write thresholds before continuing",
                                "You must store thresholds before continuing",
                                "Error decoding line number on line  2",
                                "You must store header file before continuing"}));
}

void TestSurveyForm::receiver_and_mode_checks_before_storing() {
    Survey s;
    ScriptedInteraction ui;
    ui::SurveyForm form;
    form.prepare(ui, s.header, ui::HeaderFormUse::new_survey, s.links());
    form.show();
    click(form, "Command_newheader");
    click(form, "Command_cancel");
    click(form, "Command_storeheader");
    choose(form, "Combo_receiver", "IPR-12");
    click(form, "Command_storeheader");
    choose(form, "Combo_surveymode", "Complex Resistivity");
    click(form, "Command_storeheader");
    QCOMPARE(ui.messages(), (std::vector<std::string>{
                                "You must select a receiver type before continuing",
                                "You must select a receiver operating mode before continuing",
                                "The IPR-12 does not support the Complex Resistivity operating mode"}));
    QVERIFY(ui.script_done());
}

void TestSurveyForm::transform_file_of_the_older_layout() {
    Survey s;
    s.run.header_accepted = true;
    s.header.rx_model = "GDP-32";
    s.header.data_type = "Complex Resistivity";
    s.header.map_projection = "UTM";
    s.header.hemisphere = "Northern";
    s.header.datum = "Mars";  // in neither item: shown all the same
    ScriptedInteraction ui;
    ui::SurveyForm form;
    form.prepare(ui, s.header, ui::HeaderFormUse::edit_header, s.links());
    form.show();
    click(form, "Command_editheader");
    QCOMPARE(find<QComboBox>(form, "Combo_datum")->currentText(), QString("Mars"));
    QVERIFY(find<QComboBox>(form, "Combo_datum")->isEditable());
    for (int i = 0; i < 3; ++i) click(form, "Command_next");
    QCOMPARE(form.page(), 5);
    ui.files({data_file("old_layout.rot")});
    click(form, "Command_readtransform");
    QCOMPARE(find<QComboBox>(form, "Combo_projection")->currentText(), QString("AMG"));
    QCOMPARE(find<QLineEdit>(form, "Text_azimuth")->text(), QString("12.5"));
    QCOMPARE(find<QLineEdit>(form, "Text_zone")->text(), QString("54"));
    QCOMPARE(find<QLineEdit>(form, "Text_mapsheets")->text(), QString("SH54-1"));
    QCOMPARE(find<QComboBox>(form, "Combo_hemisphere")->currentText(), QString("Northern"));
    QCOMPARE(s.header.map_projection, std::string("AMG"));
    QVERIFY(form.session().state.header_unsaved);

    // Complex resistivity: every Type A box, item 8 beside item 9's row.
    click(form, "Command_next");
    QCOMPARE(find<QLabel>(form, "Label_typeb_2")->text(), QString("Decoupled Phase"));
    QCOMPARE(find<QLabel>(form, "Label_threshold_9")->text(), QString("Min Rx Volts (V)"));
    QVERIFY(!find<QLineEdit>(form, "Text_threshold_10")->isHidden());
    QVERIFY(ui.messages().empty());
}

void TestSurveyForm::editing_an_accepted_header() {
    Survey s;
    s.run.header_accepted = true;
    s.run.database_open = true;
    s.header.rx_model = "GDP-32";
    s.header.data_type = "Time Domain";
    s.header.a_spacing = 50;
    s.thresholds.values[0] = 2;
    ScriptedInteraction ui;
    QWidget main_window;
    QTemporaryDir dir;
    ui.files({dir.filePath("edited.iph").toStdString()});

    // The user renames the project, stores the header and leaves with Done;
    // what the form showed is asserted once it has closed.
    testing::DialogChecks seen;
    QTimer::singleShot(0, [&] {
        auto* form = main_window.findChild<ui::SurveyForm*>("Form_survey");
        if (!form) return;
        seen.ran();
        seen.check(find<QPushButton>(*form, "Command_readheader")->isHidden(), "Command_readheader hidden");
        seen.check(find<QPushButton>(*form, "Command_newheader")->isHidden(), "Command_newheader hidden");
        click(*form, "Command_editheader");
        seen.check(!find<QLineEdit>(*form, "Text_aspacing")->isEnabled(), "Text_aspacing disabled");
        seen.check(!find<QComboBox>(*form, "Combo_surveymode")->isEnabled(), "Combo_surveymode disabled");
        seen.check(!find<QCheckBox>(*form, "Check_downhole")->isEnabled(), "Check_downhole disabled");
        seen.check(!find<QComboBox>(*form, "Combo_receiver")->isEnabled(), "Combo_receiver disabled");
        seen.check(!find<QLineEdit>(*form, "Text_threshold_0")->isEnabled(), "Text_threshold_0 disabled");
        seen.check(!find<QPushButton>(*form, "Command_nullthresholds")->isEnabled(), "Command_nullthresholds disabled");
        seen.compare(find<QPushButton>(*form, "Command_editthresholds")->text(), "View Thresholds",
                     "Command_editthresholds");
        seen.compare(find<QLineEdit>(*form, "Text_threshold_0")->text(), "2", "Text_threshold_0");
        // The close box does not close it.
        form->close();
        seen.check(form->isVisible(), "still open after the close box");
        type(*form, "Text_projectname", "Renamed");
        click(*form, "Command_cancel");
        click(*form, "Command_startdone");
        click(*form, "Command_storeheader");
        click(*form, "Command_startdone");
    });
    QVERIFY(ui::show_header_form(&main_window, ui, s.header, ui::HeaderFormUse::edit_header, s.links()));
    QVERIFY2(seen.passed(), seen.report());
    QCOMPARE(s.header.survey_name, std::string("Renamed"));
    QCOMPARE(s.stores, 1);
    QCOMPARE(ui.messages(), std::vector<std::string>{"You must store header file before continuing"});

    // The same form comes back, as it was left; Cancel leaves the database alone.
    QString project_name;
    bool shown_again = false;
    QTimer::singleShot(0, [&] {
        auto* form = main_window.findChild<ui::SurveyForm*>("Form_survey");
        if (!form) return;
        shown_again = true;
        project_name = find<QLineEdit>(*form, "Text_projectname")->text();
        click(*form, "Command_startcancel");
    });
    ui::show_header_form(&main_window, ui, s.header, ui::HeaderFormUse::edit_header, s.links());
    QVERIFY(shown_again);
    QCOMPARE(project_name, QString("Renamed"));
    QCOMPARE(s.stores, 1);
    QCOMPARE(main_window.findChildren<ui::SurveyForm*>().size(), 1);
}

void TestSurveyForm::reading_a_header_file() {
    Survey s;
    s.ordinates = {20, 40};
    int emptied = 0;
    ui::HeaderFormLinks links = s.links();
    links.windows_emptied = [&] { ++emptied; };
    ScriptedInteraction ui;
    ui::SurveyForm form;
    form.prepare(ui, s.header, ui::HeaderFormUse::new_survey, links);
    ui.files({data_file("old_v102.iph")});
    click(form, "Command_readheader");
    QCOMPARE(form.page(), 2);
    QCOMPARE(find<QLineEdit>(form, "Text_projectname")->text(), QString("Old Hill"));
    QCOMPARE(find<QComboBox>(form, "Combo_arraytype")->currentText(), QString("Pole-Dipole"));
    QCOMPARE(find<QComboBox>(form, "Combo_receiver")->currentText(), QString("IPR-12"));
    QCOMPARE(find<QLineEdit>(form, "Text_startdate")->text(), QString("01/03/1998"));
    QVERIFY(find<QPushButton>(form, "Command_storeheader")->isEnabled());
    QVERIFY(s.ordinates.empty());
    QCOMPARE(emptied, 1);

    // A file that is not a header changes nothing on the form.
    click(form, "Command_cancel");
    ui.files({data_file("letter.txt")});
    click(form, "Command_readheader");
    QCOMPARE(form.page(), 1);
    QCOMPARE(find<QLineEdit>(form, "Text_projectname")->text(), QString("Old Hill"));
    QCOMPARE(s.header.survey_name, std::string("Old Hill"));
    QCOMPARE(ui.messages(), std::vector<std::string>{"The file specified was not a survey header file, try again"});
}

QTEST_MAIN(TestSurveyForm)
#include "test_survey_form.moc"
