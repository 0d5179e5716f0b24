// "GDP File Scan" over a loaded file: the tree and its ticks, the group
// menus, the pages of a block, the template, a resize, and "Import".

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "import/ui/gdp_scan_form.h"
#include "processing/chargeability.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace korvel;
using namespace korvel::ui;

namespace {

// The path starts at the directory holding KORVEL_TEST_DATA, then goes up one level and into data.
std::string fixture(const char* name) {
    // The reader fixtures live beside the core tests.
    return (QFileInfo(KORVEL_TEST_DATA).absolutePath() + "/../data/" + name).toStdString();
}

// Answers every line header dialog with true and leaves the flags untouched, so an import in these
// tests goes on without showing that dialog.
struct DoneHooks : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

// Where the form's pictures go when KORVEL_SCREENSHOTS names a folder.
void screenshot(QWidget* w, const char* name) {
    // Nothing is written unless the variable is set and not empty.
    const QByteArray folder = qgetenv("KORVEL_SCREENSHOTS");
    if (!folder.isEmpty()) w->grab().save(QString(folder) + "/" + name + ".png");
}

}  // namespace

// Each test slot uses these members through context(). init rebuilds the database and the survey
// settings before every slot.
class TestGdpScanForm : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    Database db_;
    RunState run_;
    SurveyHeader header_;
    LineList lines_;
    WindowTable windows_;
    ImportState im_;
    testing::ScriptedInteraction ui_;
    DoneHooks hooks_;

    // Every call builds a new context over the same members, with the yield interval set to zero
    // milliseconds.
    ImportContext context() {
        ImportContext ctx{db_, run_, header_, lines_, windows_, im_, ui_, hooks_};
        ctx.yield_interval = std::chrono::milliseconds(0);
        return ctx;
    }

private slots:
    // init runs before each test. It closes the previous database and creates a new file named
    // with the current milliseconds, so each test gets its own file in the one temporary
    // directory. The a spacing of 50 is what the header item shows as "50.0M".
    void init() {
        db_.close();
        db_.create((dir_.path() + "/s" + QString::number(QDateTime::currentMSecsSinceEpoch()) + ".mdb").toStdString());
        create_schema(db_, "Dipole-Dipole");
        add_data_type_columns(db_, "Complex Resistivity", "Dipole-Dipole");
        run_.survey_receiver_model = "GDP-32";
        run_.survey_data_type = "Complex Resistivity";
        run_.survey_array_type = "Dipole-Dipole";
        im_.survey_a_spacing = 50;
        im_.survey_base_frequency = 0;
    }

    void tree_menus_and_pages() {
        GdpScanSession s;
        // load_gdp_session returns 0 when the file loads.
        QCOMPARE(load_gdp_session(s, fixture("cr_two_freq.raw"), 0, ui_), 0);
        ImportContext ctx = context();
        GdpScanFormDialog form(ctx, s);
        form.show();
        QVERIFY(form.windowTitle().startsWith("GDP File Scan : "));
        QTreeWidget* tree = form.tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* header = tree->topLevelItem(0);
        // The file header is the only top-level item and its blocks are its children. The third
        // child is a calibration block, which starts unticked.
        QCOMPARE(header->text(0), QString("0001 CR D-D 50.0M"));
        QCOMPARE(header->childCount(), 3);
        QCOMPARE(header->child(0)->text(0), QString("0002 CR D-D 0.5Hz"));
        QCOMPARE(header->child(2)->checkState(0), Qt::Unchecked);  // calibration
        // There is one action per frequency in the file: 0.5Hz and the 4.0Hz used below.
        QCOMPARE(form.frequencies_menu()->actions().size(), 2);
        QCOMPARE(form.tabs()->tabText(4), QString("Time Line"));
        // With nothing selected, the block text shows block 0001, the header.
        QVERIFY(form.block_text()->toPlainText().startsWith("0001\n"));
        screenshot(&form, "gdp_scan_raw");

        // Unticking the header unticks its blocks; "4.0Hz" ticks its block
        // and the header again.
        header->setCheckState(0, Qt::Unchecked);
        QCOMPARE(header->child(0)->checkState(0), Qt::Unchecked);
        // Triggering the second action, 4.0Hz, ticks only its own block (child 1) and ticks the
        // header again. The 0.5Hz block (child 0) stays unticked.
        form.frequencies_menu()->actions()[1]->trigger();
        QCOMPARE(header->checkState(0), Qt::Checked);
        QCOMPARE(header->child(1)->checkState(0), Qt::Checked);
        QCOMPARE(header->child(0)->checkState(0), Qt::Unchecked);
        // "&Gradient" in a file without gradient blocks: nothing changes.
        form.action("Gradient")->trigger();
        // The action stays unchecked because no block matches it.
        QVERIFY(!form.action("Gradient")->isChecked());

        // A data block's decoded pages.
        form.select_block(1);
        form.tabs()->setCurrentIndex(1);
        QCOMPARE(form.findChild<QLineEdit*>("Text_frequency")->text(), QString("0.5Hz"));
        QCOMPARE(form.findChild<QLineEdit*>("Text_current_block")->text(), QString("0002"));
        form.tabs()->setCurrentIndex(2);
        screenshot(&form, "gdp_scan_data");
        form.tabs()->setCurrentIndex(4);
        screenshot(&form, "gdp_scan_timeline");

        // The template boxes and a resize with them.
        form.tabs()->setCurrentIndex(0);
        form.findChild<QCheckBox*>("Check_display_template")->setChecked(true);
        const QRect before = form.tree()->geometry();
        form.resize(form.width() + 300, form.height() + 200);
        // The wait lets the layout handle the resize before the tree's width is compared.
        QTest::qWait(50);
        QVERIFY(form.tree()->geometry().width() > before.width());
        QVERIFY(form.findChild<QCheckBox*>("Check_display_template")->isChecked());
        screenshot(&form, "gdp_scan_resized");
    }

    // This test replaces the database from init with a time-domain GDP-16 survey with a = 25. The
    // fixture has one block with a bad spacing and one short block.
    void edit_check_and_import() {
        db_.close();
        db_.create((dir_.path() + "/td.mdb").toStdString());
        create_schema(db_, "Dipole-Dipole");
        add_data_type_columns(db_, "Time Domain", "Dipole-Dipole");
        run_.survey_data_type = "Time Domain";
        run_.survey_receiver_model = "GDP-16";
        im_.survey_a_spacing = 25;
        GdpScanSession s;
        QCOMPARE(load_gdp_session(s, fixture("dd_faults.raw"), 0, ui_), 0);
        ImportContext ctx = context();
        GdpScanFormDialog form(ctx, s);
        form.show();
        QTreeWidgetItem* bad = form.tree()->topLevelItem(0)->child(0);
        // A block that fails its check is drawn in red in the tree.
        QCOMPARE(bad->foreground(0).color(), QColor(Qt::red));
        // On the data page the refused magnitude of channel 1 shows in red.
        form.select_block(1);
        form.findChild<QTabWidget*>("Tab_record")->setCurrentIndex(2);
        auto* channels = form.findChild<QTableWidget*>("Grid_data_channels");
        QVERIFY(channels->isVisibleTo(&form));
        // Only the refused magnitude cell (column 3) of channel 1's row is red; column 2 in the
        // same row is not.
        QCOMPARE(channels->item(0, 3)->foreground().color(), QColor(Qt::red));
        QVERIFY(channels->item(0, 2)->foreground().color() != QColor(Qt::red));
        QVERIFY(form.findChild<QPlainTextEdit*>("Text_errors")->toPlainText().contains("Magnitude 1 is invalid"));
        form.findChild<QTabWidget*>("Tab_record")->setCurrentIndex(0);
        // Edit the faulty block and save the change; it turns black.
        form.select_block(1);
        QString text = form.block_text()->toPlainText();
        // Correcting "12x5M" to "12.5M" enables Save. Saving checks the block again, and it turns
        // black once it passes.
        text.replace("12x5M", "12.5M");
        form.block_text()->setPlainText(text);
        auto* save = form.findChild<QPushButton*>("Command_save_changes");
        QVERIFY(save->isEnabled());
        save->click();
        QCOMPARE(bad->foreground(0).color(), QColor(Qt::black));
        // The short block stays faulty: untick it, then import.
        form.tree()->topLevelItem(0)->child(1)->setCheckState(0, Qt::Unchecked);
        form.findChild<QPushButton*>("Command_done")->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(db_.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 3LL);
        QCOMPARE(ui_.messages().back(), std::string("Finished importing data"));
    }
};

QTEST_MAIN(TestGdpScanForm)
#include "test_gdp_scan_form.moc"
