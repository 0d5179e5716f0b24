// "GEOSOFT Data Definitions": the grid of definitions, the Scale editor
// with its check, the Database Name list, the frequency frame of complex
// resistivity, and the definitions saved and loaded through a file.

#include "import/geosoft_definitions.h"
#include "import/ui/geosoft_definitions_dialog.h"
#include "scripted_interaction.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using korvel::GeosoftDefinition;
using korvel::GeosoftDefinitionsEditor;
using korvel::testing::ScriptedInteraction;
using korvel::ui::GeosoftDefinitionsDialog;

namespace {

// Each row's second field is its name. The third field shows in grid column 2. Scale and target
// show in columns 3 and 4, with target 2 shown as "ApparentResistivity" and target 0 as "Ignore".
std::vector<GeosoftDefinition> three_columns() {
    return {{1, "F1", "0.0", 1, 10}, {2, "RES", "47.12", 1, 2}, {3, "MX_DC", "-99999", 1, 0}};
}

}  // namespace

class TestGeosoftDefinitionsDialog : public QObject {
    Q_OBJECT
private slots:
    void grid_shows_the_definitions_and_takes_edits() {
        // With true the frequency frame stays hidden. The test below passes false and gets the
        // frequency frame first.
        GeosoftDefinitionsEditor editor(three_columns(), true);
        ScriptedInteraction ui;
        GeosoftDefinitionsDialog d(editor, ui);
        QCOMPARE(d.windowTitle(), QString("GEOSOFT Data Definitions"));
        QVERIFY(!d.findChild<QFrame*>("Frame_frequency")->isVisibleTo(&d));
        QTableWidget* grid = d.grid();
        QCOMPARE(grid->rowCount(), 3);
        // The header text starts with a space, and the comparison includes it.
        QCOMPARE(grid->horizontalHeaderItem(4)->text(), QString(" Database Name"));
        QCOMPARE(grid->item(1, 2)->text(), QString("47.12"));
        QCOMPARE(grid->item(1, 4)->text(), QString("ApparentResistivity"));

        // A bad scale is refused and the old one kept; a good one is taken.
        auto* scale = d.findChild<QLineEdit*>("Text_scale");
        // open_cell_editor takes a row and a column. Column 3 opens the Text_scale editor and
        // column 4 opens the Combo_dataname list.
        d.open_cell_editor(1, 3);
        QVERIFY(scale->isVisibleTo(&d));
        scale->setText("x");
        // "x" is refused with a single message, and the cell keeps its 1.
        d.close_scale_editor();
        QCOMPARE(ui.messages(), std::vector<std::string>{"Data scale is invalid"});
        QCOMPARE(grid->item(1, 3)->text(), QString("1"));
        d.open_cell_editor(1, 3);
        scale->setText("0.5");
        d.close_scale_editor();
        // 0.5 is exact as a float, so the comparison with 0.5f is exact.
        QCOMPARE(editor.definitions()[1].scale, 0.5f);

        // The list places its choice.
        auto* names = d.findChild<QComboBox*>("Combo_dataname");
        d.open_cell_editor(2, 4);
        QVERIFY(names->isVisibleTo(&d));
        QCOMPARE(names->currentText(), QString("Ignore"));
        // setCurrentIndex alone does not place the choice. Emitting activated runs the same
        // handler as a user's pick. Index 16 becomes target 16, which the grid shows as "Mx".
        names->setCurrentIndex(16);
        emit names->activated(16);
        QCOMPARE(editor.definitions()[2].target, 16);
        QCOMPARE(grid->item(2, 4)->text(), QString("Mx"));
        // The screenshot is taken only when KORVEL_SCREENSHOTS names a folder.
        if (const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS"); !folder.isEmpty()) {
            d.show();
            d.open_cell_editor(1, 4);
            QVERIFY(d.grab().save(folder + "/geosoft_definitions.png"));
        }
    }

    void frequency_frame_comes_first_for_complex_resistivity() {
        GeosoftDefinitionsEditor editor(three_columns(), false);
        ScriptedInteraction ui;
        GeosoftDefinitionsDialog d(editor, ui);
        auto* frequency = d.findChild<QFrame*>("Frame_frequency");
        auto* definitions = d.findChild<QFrame*>("Frame_definitions");
        QVERIFY(frequency->isVisibleTo(&d) && !definitions->isVisibleTo(&d));
        // The frequency frame starts with a base frequency of 0.125.
        QCOMPARE(d.findChild<QLineEdit*>("Text_basefrequency")->text(), QString("0.125"));
        // Zero harmonics is refused with a message and the frame stays. With 3 harmonics and a
        // base of 4, Next shows the definitions and stores both values in the editor.
        d.findChild<QLineEdit*>("Text_numharmonics")->setText("0");
        d.findChild<QPushButton*>("Command_next")->click();
        QCOMPARE(ui.messages(), std::vector<std::string>{"The number of harmonics must be positive"});
        QVERIFY(frequency->isVisibleTo(&d));
        d.findChild<QLineEdit*>("Text_numharmonics")->setText("3");
        d.findChild<QLineEdit*>("Text_basefrequency")->setText("4");
        d.findChild<QPushButton*>("Command_next")->click();
        QVERIFY(!frequency->isVisibleTo(&d) && definitions->isVisibleTo(&d));
        QCOMPARE(editor.base_frequency(), 4.0);
        QCOMPARE(editor.harmonics(), 3);
    }

    void definitions_saved_and_loaded_through_a_file() {
        // The process id in the name keeps concurrent runs from sharing the file.
        const std::string path = QDir::tempPath().toStdString() + "/korvel_defs_" + std::to_string(getpid()) + ".gdf";
        GeosoftDefinitionsEditor editor(three_columns(), true);
        // Row 2's target is set to 17 before saving, so a load that shows 17 proves the file was
        // read.
        editor.set_target(2, 17);
        ScriptedInteraction ui;
        // The scripted answer supplies the path the save file dialog asks for, and the load below
        // uses the same path.
        ui.files({path});
        GeosoftDefinitionsDialog d(editor, ui);
        d.findChild<QPushButton*>("Command_savedefinitions")->click();

        // A new editor from the same three columns still has target 0 in row 2 until the file is
        // loaded; after loading, target 17 shows as "Mu".
        GeosoftDefinitionsEditor fresh(three_columns(), true);
        ScriptedInteraction ui2;
        ui2.files({path});
        GeosoftDefinitionsDialog d2(fresh, ui2);
        d2.findChild<QPushButton*>("Command_loaddefinitions")->click();
        QCOMPARE(fresh.definitions()[2].target, 17);
        QCOMPARE(d2.grid()->item(2, 4)->text(), QString("Mu"));
        // A failed comparison above returns before this line, so the file is left behind in that
        // case.
        std::remove(path.c_str());
    }

    void cancel_and_ok() {
        GeosoftDefinitionsEditor editor(three_columns(), true);
        ScriptedInteraction ui;
        // Clicks one of the dialog's buttons once it shows; whether it showed
        // is asserted after it returns.
        bool shown = false;
        // press arms a zero-delay timer before run is called. run's modal loop then fires it, so
        // the click lands in the open dialog. shown is reset each time, so both runs are checked
        // separately.
        const auto press = [&shown](const char* button) {
            shown = false;
            QTimer::singleShot(0, [&shown, button] {
                auto* d = qobject_cast<GeosoftDefinitionsDialog*>(QApplication::activeModalWidget());
                if (!d) return;
                shown = true;
                d->findChild<QPushButton*>(button)->click();
            });
        };
        press("Command_cancel");
        // run returns false after Cancel and true after OK.
        QVERIFY(!GeosoftDefinitionsDialog::run(editor, ui));
        QVERIFY(shown);
        press("Command_ok");
        QVERIFY(GeosoftDefinitionsDialog::run(editor, ui));
        QVERIFY(shown);
    }
};

QTEST_MAIN(TestGeosoftDefinitionsDialog)
#include "test_geosoft_definitions_dialog.moc"
