// The "Defaults for Plotting Data" form: boxes left with refused values,
// Done's checks, Cancel, and the Plot Axis Limits entry storing the settings.
#include "app/application.h"
#include "scripted_interaction.h"
#include "shell/preferences.h"
#include "shell/ui/main_form.h"
#include "shell/ui/plot_info_form.h"
#include "shell/ui/shell_app.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <sstream>

using namespace korvel;
using namespace korvel::ui;

namespace {

// Runs `act` on the form once it shows modally and sets shown; the caller
// asserts (shown too) after the form has closed.
void when_form_shows(bool& shown, std::function<void(PlotInfoForm&)> act) {
    shown = false;
    QTimer::singleShot(0, [&shown, act] {
        auto* form = qobject_cast<PlotInfoForm*>(QApplication::activeModalWidget());
        if (!form) return;
        shown = true;
        act(*form);
        if (form->isVisible()) form->reject();  // never leave the test hanging
    });
}

void type_and_leave(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);  // editingFinished, as leaving the box
}

void click(PlotInfoForm& form, const char* button) {
    form.findChild<QPushButton*>(button)->click();
}

}  // namespace

class TestPlotInfoForm : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8()); }

    void refusedBoxesReturnAndDoneStores() {
        korvel::testing::ScriptedInteraction ui;
        Preferences prefs;
        QString first_after, decay_caption, raw_caption;
        bool phase_shown = true, decay_box_enabled = true;
        bool shown = false;
        when_form_shows(shown, [&](PlotInfoForm& form) {
            raw_caption = form.check(PlotSwitch::auto_raw_phase)->text();
            decay_caption = form.check(PlotSwitch::auto_decay)->text();
            phase_shown = form.check(PlotSwitch::auto_phase)->isVisibleTo(&form);
            decay_box_enabled = form.box(PlotBox::min_decay)->isEnabled();  // auto-scale on: nothing to type
            type_and_leave(form.box(PlotBox::first_window), "1");
            first_after = form.box(PlotBox::first_window)->text();
            form.check(PlotSwitch::auto_decay)->click();
            type_and_leave(form.box(PlotBox::min_decay), "2");
            type_and_leave(form.box(PlotBox::max_decay), "8");
            type_and_leave(form.box(PlotBox::last_window), "9");
            click(form, "Command_done");
        });
        QVERIFY(edit_plot_settings(nullptr, ui, prefs, true, "M12", WindowRange{2, 14, true}));
        QVERIFY(shown);
        QCOMPARE(raw_caption, QString("Auto Scale M12"));
        QCOMPARE(decay_caption, QString("Auto Scale Time Decay Plot"));
        QVERIFY(!phase_shown);  // complex-resistivity plots are not offered for time domain
        QVERIFY(!decay_box_enabled);
        QCOMPARE(ui.messages(), std::vector<std::string>{"First window cannot be less than the start window number"});
        QCOMPARE(first_after, QString("2"));
        QVERIFY(!prefs.decay.auto_scale);
        QCOMPARE(prefs.decay.minimum, 2.0);
        QCOMPARE(prefs.decay.maximum, 8.0);
        QCOMPARE(prefs.first_window, 2);
        QCOMPARE(prefs.last_window, 9);
    }

    void doneRefusesAndCancelKeepsTheSettings() {
        korvel::testing::ScriptedInteraction ui;
        Preferences prefs;
        prefs.spectral_real = {true, 5, 5};  // equal limits from the file
        const Preferences before = prefs;
        bool open_after_done = false;
        bool shown = false;
        when_form_shows(shown, [&](PlotInfoForm& form) {
            form.check(PlotSwitch::auto_spectral)->click();
            click(form, "Command_done");
            open_after_done = form.isVisible();
            click(form, "Command_cancel");
        });
        QVERIFY(!edit_plot_settings(nullptr, ui, prefs, false, "", WindowRange{}));
        QVERIFY(shown);
        QVERIFY(open_after_done);
        QCOMPARE(ui.messages(), std::vector<std::string>{"Minimum real must be less than maximum"});
        QVERIFY(prefs == before);
    }

    void plotAxisLimitsStoresThePreferences() {
        Application app;
        connect_shell_commands(app);
        app.start_up(dir_.path().toStdString());
        korvel::testing::ScriptedInteraction ui;
        app.set_interaction(&ui);
        int redraws = 0;
        app.on_plot_settings.push_back([&redraws] { ++redraws; });
        bool shown = false;
        when_form_shows(shown, [](PlotInfoForm& form) {
            form.check(PlotSwitch::auto_appres)->click();
            type_and_leave(form.box(PlotBox::max_appres), "250");
            click(form, "Command_done");
        });
        app.main_form().action("menu_plot_axis_limits")->trigger();
        app.set_interaction(nullptr);
        QVERIFY(shown);
        QVERIFY(ui.messages().empty());
        QCOMPARE(redraws, 1);
        QCOMPARE(app.prefs.resistivity.maximum, 250.0);
        std::ifstream in(preferences_path());
        std::stringstream text;
        text << in.rdbuf();
        QVERIFY(text.str().find("Auto-scale Apparent Resistivity plot : no\r\n") != std::string::npos);
        QVERIFY(text.str().find("Maximum Apparent Resistivity Value :  250\r\n") != std::string::npos);
    }
};

QTEST_MAIN(TestPlotInfoForm)
#include "test_plot_info_form.moc"
