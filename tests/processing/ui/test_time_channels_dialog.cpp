#include "processing/time_channels.h"
#include "processing/ui/time_channels_dialog.h"
#include "scripted_interaction.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace korvel;

class TestTimeChannelsDialog : public QObject {
    Q_OBJECT
private slots:
    void width_editor_and_done();
    void cancel_keeps_table();
};

namespace {
TimeChannelsEditor make_editor() {
    return TimeChannelsEditor(TimeChannelsMode::edit,
                              WindowTable::from_widths({0, 20, 40, 80}, 50, 0, 0, 85, 865), 2000);
}
}  // namespace

void TestTimeChannelsDialog::width_editor_and_done() {
    testing::ScriptedInteraction ui;
    TimeChannelsEditor editor = make_editor();
    ui::TimeChannelsDialog dialog(editor, ui);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("Time Channel Information"));
    auto* grid = dialog.findChild<QTableWidget*>("Grid_timechan");
    auto* edit = dialog.findChild<QLineEdit*>("Text_edit");
    QVERIFY(grid && edit);
    QVERIFY(!dialog.findChild<QLineEdit*>("Text_ontime")->isEnabled());
    QCOMPARE(grid->horizontalHeaderItem(3)->text(), QString(" Width"));
    QCOMPARE(grid->item(2, 1)->text(), QString("70"));

    // A zero width does not open the editor; a positive one does.
    grid->setCurrentCell(0, 3);
    QVERIFY(!edit->isVisible());
    grid->setCurrentCell(1, 3);
    QVERIFY(edit->isVisible());
    edit->setText("30");
    QTest::keyClick(edit, Qt::Key_Escape);  // Escape restores the cell's value
    QCOMPARE(edit->text(), QString("20"));
    edit->setText("30");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!edit->isVisible());
    QCOMPARE(grid->item(1, 3)->text(), QString("30"));
    QCOMPARE(grid->item(2, 1)->text(), QString("80"));
    QCOMPARE(grid->item(3, 2)->text(), QString("200"));

    // The first delay moves every row.
    dialog.findChild<QLineEdit*>("Text_firstdelay")->setText("10");
    QCOMPARE(grid->item(1, 1)->text(), QString("10"));

    dialog.findChild<QPushButton*>("Command4")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(editor.table().ordinates(), (std::vector<float>{0, 30, 40, 80, 10, 0, 0, 85, 865}));
}

void TestTimeChannelsDialog::cancel_keeps_table() {
    testing::ScriptedInteraction ui;
    TimeChannelsEditor editor = make_editor();
    ui::TimeChannelsDialog dialog(editor, ui);
    dialog.show();
    dialog.findChild<QLineEdit*>("Text_mxstart")->setText("abc");
    dialog.findChild<QPushButton*>("Command4")->click();
    QCOMPARE(ui.messages(), std::vector<std::string>{"The Mu start time is not valid"});
    QVERIFY(dialog.isVisible());
    dialog.findChild<QPushButton*>("Command3")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!editor.accepted());
    QCOMPARE(editor.table().mu_start(), 85.0f);
}

QTEST_MAIN(TestTimeChannelsDialog)
#include "test_time_channels_dialog.moc"
