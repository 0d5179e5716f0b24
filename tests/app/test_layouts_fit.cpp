// Every frame and form at its default size shows its texts whole: no label,
// button, check box or option button is narrower than its text. The walk
// goes through the program as a user meets it on a first day: a new survey,
// an import, each output, the thresholds, the section, the repeat editor and
// the statistics with their line selection.
#include "app/application.h"
#include "app/composition.h"
#include "database/ui/line_info_dialog.h"
#include "database/ui/survey_form.h"
#include "form_driver.h"
#include "scripted_interaction.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

namespace {

// The text as drawn: mnemonics gone, "&&" a single "&".
QString shown_text(QString text) {
    // "&&" is swapped for a placeholder so the removal of single '&' mnemonic marks spares it,
    // then it is put back. "Save && E&xit" becomes "Save & Exit".
    text.replace("&&", QChar(0x1));
    text.remove('&');
    text.replace(QChar(0x1), "&");
    return text;
}

// The room a control gives its text, in pixels; -1 for a control this check
// does not measure (wrapped or rich text).
int text_room(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        // Wrapped, rich and pixmap labels are skipped, because their width is not a single line's
        // advance.
        if (l->wordWrap() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()) || !l->pixmap().isNull())
            return -1;
        int indent = l->indent();
        // A negative indent means the default: half the width of an 'x' when the label has a
        // frame, else none.
        if (indent < 0) indent = l->frameWidth() > 0 ? l->fontMetrics().horizontalAdvance('x') / 2 : 0;
        // The room is the contents width less the margin on both sides and the indent.
        return l->contentsRect().width() - 2 * l->margin() - indent;
    }
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (!b) return -1;
    // Buttons ask the style for the contents rectangle of their kind, so the box or circle of a
    // check box or option button is not counted as room for the text.
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
    else if (!qobject_cast<QPushButton*>(b)) return -1;
    return b->style()->subElementRect(contents, &o, b).width();
}

// Each visible control of the window whose text is cut, and why.
QStringList cut_texts(QWidget* window, const QString& where) {
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Hidden controls belong to frames not showing and are skipped.
        if (!w->isVisible()) continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        else continue;
        const int room = text_room(w);
        // Unmeasured controls and blank texts are passed over.
        if (room < 0 || text.trimmed().isEmpty()) continue;
        int need = 0;
        // A text of several lines needs the width of its widest line.
        for (const QString& line : shown_text(text).split('\n')) need = std::max(need, w->fontMetrics().horizontalAdvance(line));
        if (need > room)
            out << QString("%1: %2 \"%3\" needs %4 px, has %5").arg(where, w->objectName(), text).arg(need).arg(room);
    }
    return out;
}

}  // namespace

class TestLayoutsFit : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Created in init and destroyed in cleanup, so each test function starts a new application.
    std::unique_ptr<Application> app_;
    korvel::testing::ScriptedInteraction answers_;
    // Collects every cut text across the walk; it is checked once at the end, so one run reports
    // them all.
    QStringList cut_;

    MainForm& main() { return app_->main_form(); }
    template <class T>
    T* control(const char* name) { return korvel::testing::main_control<T>(*app_, name); }
    void look(const QString& where) {
        // Pending events run first, so layouts have settled before anything is measured.
        QApplication::processEvents();
        cut_ << cut_texts(&main(), where);
    }
    void menu(const char* name) {
        QAction* a = main().action(name);
        // Fails with the action's name if it is missing or disabled.
        QVERIFY2(a && a->isEnabled(), name);
        a->trigger();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Points the configuration folder at the temporary folder, so settings the program writes
        // land there.
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    }
    void init() {
        app_ = std::make_unique<Application>();
        connect_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        // The program's questions and file dialogs are answered from answers_.
        app_->set_interaction(&answers_);
        main().show();
        // Waits until the window is shown, so widget geometry is real before it is measured.
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
    }
    void cleanup() {
        // Detaches the answers before the application goes, then resets them for the next test.
        app_->set_interaction(nullptr);
        if (app_->survey.db.is_open()) app_->close_database();
        app_.reset();
        answers_ = korvel::testing::ScriptedInteraction{};
    }

    void everyFrameShowsItsTextsWhole() {
        look("opening frame");

        // The survey header form, its start page and the design page.
        answers_.files({dir_.filePath("hill.iph").toStdString()});
        int bar_pairs_on_start = -1;
        // The zero timer fires from the event loop while the survey form is up, so it drives the
        // form before the menu call returns.
        QTimer::singleShot(0, [this, &bar_pairs_on_start] {
            auto* form = main().findChild<SurveyForm*>("Form_survey");
            QApplication::processEvents();
            cut_ << cut_texts(form, "survey form start page");
            // One Cancel and one Done on the start page.
            bar_pairs_on_start = 0;
            // Counts visible Cancel and Done buttons; the start page should show one of each, two
            // in all.
            for (auto* b : form->findChildren<QPushButton*>())
                if (b->isVisible() && (b->text() == "Cancel" || b->text() == "Done")) ++bar_pairs_on_start;
            korvel::testing::click_survey_form(*app_, "Command_newheader");
            QApplication::processEvents();
            cut_ << cut_texts(form, "survey form design page");
            using korvel::testing::survey_form_control;
            survey_form_control<QLineEdit>(*app_, "Text_projectname")->setText("Hill");
            QTest::keyClicks(survey_form_control<QLineEdit>(*app_, "Text_aspacing"), "25");
            survey_form_control<QComboBox>(*app_, "Combo_surveymode")->setCurrentIndex(0);
            survey_form_control<QComboBox>(*app_, "Combo_receiver")->setCurrentIndex(0);
            survey_form_control<QComboBox>(*app_, "Combo_arraytype")->setCurrentText("Dipole-Dipole");
            korvel::testing::click_survey_form(*app_, "Command_done");
            korvel::testing::click_survey_form(*app_, "Command_storeheader");
            korvel::testing::click_survey_form(*app_, "Command_startdone");
        });
        menu("menu_new_database");
        QCOMPARE(bar_pairs_on_start, 2);
        // Creating the database opens it and shows the import frame.
        QTest::mouseClick(control<QPushButton>("Command_createdatabase"), Qt::LeftButton);
        QVERIFY(app_->run.database_open);
        look("import frame");
        // The steps start at the first.
        QVERIFY(control<QLabel>("Label_instruction_0")->text().startsWith("1. "));

        const std::string file = QDir::cleanPath(KORVEL_TEST_DATA "/../../import/data/dd_two_lines.dmp").toStdString();
        answers_.files({file});
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        // Two line-information forms are expected, each answered with Done.
        answers_.line_form(done).line_form(done);
        QTest::mouseClick(control<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        // If no readings were stored, the last text the program showed becomes the failure
        // message.
        QVERIFY2(app_->survey.db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") > 0,
                 answers_.texts().empty() ? "" : answers_.texts().back().c_str());
        look("import frame after an import");

        // Each output entry is chosen and its frame measured in turn.
        for (const char* output : {"menu_output_xyz", "menu_output_geosoft", "menu_output_ubc", "menu_output_zonge",
                                   "menu_output_archive", "menu_output_unified", "menu_output_res2dinv"}) {
            menu(output);
            look(output);
        }

        menu("menu_threshold_display");
        look("thresholds");
        // Code 2 is Apparent Resistivity and value 0 is Mean, so the section has a variable and a
        // statistic to show.
        app_->form["Combo_outputvariable_1"].select_code(2);
        app_->form["Combo_outputvalue_1"].selected = 0;
        // Refresh pushes the changed form state into the widgets before the button is clicked.
        app_->refresh();
        QTest::mouseClick(control<QPushButton>("Command_displayresults"), Qt::LeftButton);
        look("section");
        QTest::mouseClick(control<QPushButton>("Command_select_data"), Qt::LeftButton);
        look("section with its selection");
        QTest::mouseClick(control<QPushButton>("Command_select_cancel"), Qt::LeftButton);
        // The station editor hook must be set by now before it is called directly.
        QVERIFY(app_->open_station_editor);
        app_->open_station_editor(1, 1);
        look("repeat editor");
        QTest::mouseClick(control<QPushButton>("Command_done_section"), Qt::LeftButton);

        menu("menu_statistics");
        look("statistics");
        QTest::mouseClick(control<QPushButton>("Command_selectlines"), Qt::LeftButton);
        look("statistics with the line selection");

        // All cut texts are listed one per line, after a leading newline, in the failure message.
        QVERIFY2(cut_.isEmpty(), qPrintable("\n" + cut_.join('\n')));
    }
};

QTEST_MAIN(TestLayoutsFit)
#include "test_layouts_fit.moc"
