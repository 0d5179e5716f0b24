// The processing commands reached through the main window's menus.

#include "database/engine.h"
#include "database/schema.h"
#include "processing/time_channels.h"
#include "processing/ui/processing_commands.h"
#include "scripted_interaction.h"
#include "shell/menu_model.h"
#include "app/application.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

class TestProcessingMenus : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Application> app_;
    testing::ScriptedInteraction script_;

    QAction* action(const char* name) { return app_->main_form().action(name); }
    Database& db() { return app_->survey.db; }

    // A time-domain dipole-dipole survey with one reading, open in the program.
    void open_survey(const std::string& data_type, const std::string& array_type) {
        const std::string path = (dir_.path() + "/survey.mdb").toStdString();
        std::remove(path.c_str());
        db().create(path);
        create_schema(db(), array_type);
        add_data_type_columns(db(), data_type, array_type);
        for (const char* column : {"DC_Method LONG", "DC_Mode LONG", "DC_Power1 SINGLE",
                                   "DC_Power2 SINGLE", "DC_Power3 SINGLE"})
            db().execute(std::string("ALTER TABLE [Mask Definition Table] ADD COLUMN ") + column);
        db().execute("INSERT INTO [Mask Definition Table] (ID, DC_Method, DC_Mode) VALUES (1, 1, 0)");
        db().execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, "
                     "SurveyRxModel, SurveyPlotPointMethod) VALUES (1, ?, ?, 25, 'IPR-12', 'Zonge')",
                     {Value(data_type), Value(array_type)});
        app_->run.database_open = true;
        app_->run.new_database = false;
        app_->run.survey_data_type = data_type;
        app_->run.survey_array_type = array_type;
        app_->run.survey_receiver_model = "IPR-12";
        for (auto& hook : app_->on_database_opened) hook();
        apply_database_state(app_->menus, DatabaseState::open);
        app_->refresh();
    }

private slots:
    void init() {
        app_ = std::make_unique<Application>();
        connect_shell_commands(*app_);
        connect_processing_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        script_ = testing::ScriptedInteraction();
        app_->set_interaction(&script_);
    }
    void cleanup() {
        db().close();
        app_->set_interaction(nullptr);
        app_.reset();
    }

    void recalculateApparentResistivityThroughTheMenu() {
        open_survey("Time Domain", "Dipole-Dipole");
        db().execute("INSERT INTO [Readings Data Table] (ID, C1, C2, P1, P2, NLevel, "
                     "TransmitterCurrent, PrimaryVoltage) VALUES (1, 25, 0, 75, 50, 1, 1, 100)");
        action("menu_recalc_resistivity")->trigger();
        QVERIFY(std::abs(db().scalar_double("SELECT ApparentResistivity FROM [Readings Data Table]") -
                         47.12) < 0.005);
        QCOMPARE(db().scalar_double("SELECT C1 FROM [Readings Data Table]"), 0.0);
        QCOMPARE(db().scalar("SELECT Operation FROM [Processing Details]").as_text(),
                 std::string("Apparent Resistivity"));
        QVERIFY(script_.messages().empty());
    }

    void timeChannelsFormAndChannelMenu() {
        open_survey("Time Domain", "Dipole-Dipole");
        db().execute("INSERT INTO [Readings Data Table] (ID, M1, M2, M3) VALUES (1, 10, 8, 6)");
        // No table yet: Edit -> Time Channels shows an empty grid; give the
        // survey one through the form's rules.
        app_->processing.windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 30, 150);
        script_.time_channels([this](TimeChannelsEditor& e) { return e.done(script_); });
        action("menu_time_channels")->trigger();
        QCOMPARE(db().scalar_long("SELECT COUNT(*) FROM [Readings Ordinate Table]"), 9LL);
        QVERIFY(std::abs(db().scalar_double("SELECT TotalChargeability FROM [Readings Data Table]") -
                         1000.0 / 140.0) < 1e-4);
        // The channel menu follows the table: M1 .. M3, Mx (IPR), Mu.
        QMenu* channels = app_->main_form().menu(kGroupTimeChannel);
        QVERIFY(channels);
        QCOMPARE(app_->menus.group(kGroupTimeChannel).size(), std::size_t(5));
        action("menu_select_time_channel_4")->trigger();
        QCOMPARE(app_->run.mask_channel, kMaskChannelMu);
        QCOMPARE(app_->form["Label_typeB_1"].text, std::string("Mu"));
        QVERIFY(!app_->menus.enabled("menu_output"));
    }

    void decouplingChecksComeFromTheDatabase() {
        open_survey("Complex Resistivity", "Pole-Dipole");
        QVERIFY(action("menu_coggon_decoupling")->isChecked());
        QVERIFY(!action("menu_standard_decoupling")->isChecked());
        QVERIFY(action("menu_convention_zonge")->isChecked());
        db().execute("INSERT INTO [Readings Data Table] (ID, C1, C2, P1, P2, PlotPoint, NLevel) "
                     "VALUES (1, 0, 0, 50, 75, 31.25, 2)");
        action("menu_convention_geosoft")->trigger();
        QVERIFY(action("menu_convention_geosoft")->isChecked());
        QVERIFY(app_->prefs.geosoft_convention);
        QCOMPARE(db().scalar_double("SELECT PlotPoint FROM [Readings Data Table]"), 25.0);
        QCOMPARE(app_->form["Label_minplot"].text, std::string("25"));
        QCOMPARE(db().scalar("SELECT SurveyPlotPointMethod FROM [Survey Header]").as_text(),
                 std::string("Geosoft"));
    }
};

QTEST_MAIN(TestProcessingMenus)
#include "test_processing_menus.moc"
