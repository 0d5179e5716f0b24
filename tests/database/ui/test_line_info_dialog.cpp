#include "database/line_info.h"
#include "database/line_store.h"
#include "database/survey_header.h"
#include "database/ui/line_info_dialog.h"
#include "scripted_interaction.h"
#include "../survey_tables.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <filesystem>

using namespace korvel;

class TestLineInfoDialog : public QObject {
    Q_OBJECT
private slots:
    void import_mode_for_a_gradient_survey();
    void done_for_every_line_is_offered_while_importing();
    void pole_dipole_hides_the_second_electrode();
    void a_database_error_in_a_button_is_reported();
};

namespace {
template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) qFatal("no child %s", name);
    return c;
}
}  // namespace

void TestLineInfoDialog::import_mode_for_a_gradient_survey() {
    LineList lines;
    lines.current.line = "100";
    lines.current_line = "100";
    lines.current.fixed_tx_x2 = 1000;
    LineFormFlags flags;
    LineInfoForm form(lines, flags, {"Gradient Array", true});
    testing::ScriptedInteraction ui;
    QVERIFY(form.start(ui));
    ui::LineInfoDialog dialog(form, ui);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("Line Identification Information"));
    if (const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS"); !folder.isEmpty())
        QVERIFY(dialog.grab().save(folder + "/line_info.png"));
    QVERIFY(child<QComboBox>(dialog, "Combo_linelist")->isHidden());
    QVERIFY(child<QPushButton>(dialog, "Command_store")->isHidden());
    QVERIFY(child<QFrame>(dialog, "Frame_downhole")->isVisible());
    QVERIFY(child<QLineEdit>(dialog, "Text_fixedtxy2")->isVisible());
    QCOMPARE(child<QLineEdit>(dialog, "Text_line")->text(), QString("100"));
    QCOMPARE(child<QLineEdit>(dialog, "Text_fixedtxx2")->text(), QString("1000.0"));
    // The relabelled first electrode.
    bool x1 = false;
    for (auto* label : dialog.findChildren<QLabel*>()) x1 = x1 || label->text() == "Fixed Tx X1";
    QVERIFY(x1);

    // Done checks the required gradient and down-hole fields first.
    QTest::mouseClick(child<QPushButton>(dialog, "Command_done"), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(ui.messages().back()),
             QString("The fixed transmitter X1 coordinate must be numeric"));
    QVERIFY(dialog.isVisible());
    for (const char* name : {"Text_fixedtxx", "Text_fixedtxy", "Text_fixedtxy2", "Text_fixedtxz", "Text_fixedtxz2",
                             "Text_collarx", "Text_collary", "Text_collarz", "Text_holedip", "Text_holeazimuth"})
        QTest::keyClicks(child<QLineEdit>(dialog, name), "5");
    QTest::mouseClick(child<QPushButton>(dialog, "Command_done"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(lines.current.fixed_tx_x, 5.0);
    QCOMPARE(lines.current.hole_azimuth, 5.0);
    QVERIFY(!flags.cancelled);
}

// Importing a file of many lines, the form offers its header for every
// line; editing, it does not.
void TestLineInfoDialog::done_for_every_line_is_offered_while_importing() {
    LineList lines;
    lines.current_line = "100N";
    LineFormFlags flags;
    flags.offer_every_line = true;
    LineInfoForm form(lines, flags, {"Dipole-Dipole", false});
    testing::ScriptedInteraction ui;
    QVERIFY(form.start(ui));
    ui::LineInfoDialog dialog(form, ui);
    dialog.show();
    auto* every = child<QPushButton>(dialog, "Command_done_every_line");
    QVERIFY(every->isVisible());
    QTest::mouseClick(every, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(flags.every_line);
    QVERIFY(!flags.cancelled);

    LineFormFlags not_offered;
    LineInfoForm plain(lines, not_offered, {"Dipole-Dipole", false});
    QVERIFY(plain.start(ui));
    ui::LineInfoDialog other(plain, ui);
    other.show();
    QVERIFY(child<QPushButton>(other, "Command_done_every_line")->isHidden());
}

void TestLineInfoDialog::pole_dipole_hides_the_second_electrode() {
    LineList lines;
    lines.current_line = "7";
    LineFormFlags flags;
    LineInfoForm form(lines, flags, {"Pole-Dipole", false});
    testing::ScriptedInteraction ui;
    QVERIFY(form.start(ui));
    ui::LineInfoDialog dialog(form, ui);
    dialog.show();
    QVERIFY(child<QLineEdit>(dialog, "Text_fixedtxx")->isVisible());
    QVERIFY(child<QLineEdit>(dialog, "Text_fixedtxx2")->isHidden());
    QVERIFY(child<QFrame>(dialog, "Frame_downhole")->isHidden());
    QTest::keyClicks(child<QLineEdit>(dialog, "Text_fixedtxx"), "250W");
    QTest::mouseClick(child<QPushButton>(dialog, "Command_cancel"), Qt::LeftButton);
    QVERIFY(flags.cancelled);
    QCOMPARE(lines.current.fixed_tx_x, kNullValue);
}

QTEST_MAIN(TestLineInfoDialog)

// A database error inside a button's work is reported in a message and the
// dialog stays open, usable.
void TestLineInfoDialog::a_database_error_in_a_button_is_reported() {
    Database db;
    const std::string path = korvel::testing::fresh_survey_file("korvel_line_info_dialog.mdb", db);
    db.execute("INSERT INTO [Line List Table] (ID, Line, Operator) VALUES (1, '10', 'Kim')");
    SurveyHeader header;
    LineList lines = load_line_list(db, header);
    LineFormFlags flags;
    flags.edit_mode = true;
    LineInfoForm form(lines, flags, {"Dipole-Dipole", false}, &db, &header);
    testing::ScriptedInteraction ui;
    QVERIFY(form.start(ui));
    ui::LineInfoDialog dialog(form, ui);
    dialog.show();
    db.execute("DROP TABLE [Line List Table]");  // the store cannot write
    QTest::keyClicks(child<QLineEdit>(dialog, "Text_operator"), "x");
    QTest::mouseClick(child<QPushButton>(dialog, "Command_store"), Qt::LeftButton);
    QCOMPARE(ui.messages().size(), std::size_t{1});
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(child<QPushButton>(dialog, "Command_cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    db.close();
    std::filesystem::remove(path);
}

#include "test_line_info_dialog.moc"
