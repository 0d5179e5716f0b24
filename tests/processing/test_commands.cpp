#include "processing/commands.h"

#include "database/survey_header.h"
#include "shell/menu_model.h"
#include "shell/shell_state.h"
#include "processing/time_channels.h"
#include "survey_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvel {
namespace {

class Commands : public Readings {
protected:
    SurveyHeader survey;
    ProcessingState state;

    std::vector<std::vector<Value>> log() {
        return db.query("SELECT Operation, Parameter_1, Parameter_2, Parameter_3, Parameter_8, "
                        "ProcessingDateTime FROM [Processing Details] ORDER BY ID");
    }
};

TEST_F(Commands, ProcessingLogHoldsEachOperationOnceWithItsParameters) {
    survey.data_type = "Time Domain";
    survey.array_type = "Dipole-Dipole";
    survey.a_spacing = 25;
    add(1, "C1, C2, P1, P2, NLevel, TransmitterCurrent, PrimaryVoltage, M1, M2, M3",
        "25, 0, 75, 50, 1, 1, 100, 10, 8, 6");
    state.windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 85, 865);

    EXPECT_EQ(resistivity_survey_of(survey).array, ArrayType::dipole_dipole);
    EXPECT_FALSE(resistivity_survey_of(survey).complex_resistivity);
    EXPECT_TRUE(recalculate_apparent_resistivity(db, ui, survey, {}, 46000.25).ran);
    EXPECT_TRUE(recalculate_chargeabilities(db, ui, state, {}, 46000.5).ran);
    choose_chargeability_method(state, ChargeabilityMethod::simple_sum);
    state.windows.set_mu_window(30, 150);
    const auto second = recalculate_apparent_resistivity(db, ui, survey, {}, 46001.25);
    EXPECT_TRUE(second.database_changed && second.refresh_summary && second.results_stale);
    recalculate_chargeabilities(db, ui, state, {}, 46001.5);

    const auto rows = log();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].as_text(), "Apparent Resistivity");
    EXPECT_EQ(rows[0][1].as_text(), "0");
    EXPECT_EQ(rows[0][5].as_double(), 46001.25);
    EXPECT_EQ(rows[1][0].as_text(), "Chargeability");
    EXPECT_EQ(rows[1][1].as_text(), "2");
    EXPECT_EQ(rows[1][2].as_text(), "30.000");
    EXPECT_EQ(rows[1][3].as_text(), "150.000");
    EXPECT_EQ(rows[1][4].as_text(), "0");

    EXPECT_NEAR(value(1, "ApparentResistivity"), 47.12, 0.005);
    EXPECT_EQ(value(1, "C1"), 0);
    EXPECT_EQ(value(1, "P1"), 50);
    EXPECT_NEAR(value(1, "TotalChargeability"), 24, 1e-5);
    EXPECT_NEAR(value(1, "Mu"), 14, 1e-5);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_FALSE(ui.busy());
}

TEST_F(Commands, DecoupledPhaseTakesTheCheckMarksAndRecordsThem) {
    add(1, "PHI_1, PHI_3, PHI_5, MAG_1, MAG_3, MAG_5", "-10, -14, -16, 100, 50, 20");
    choose_decoupling_method(state, DecouplingMethod::coggon);
    // The check marks alone change nothing in force.
    EXPECT_EQ(state.decoupling.method, DecouplingMethod::three_point);
    EXPECT_TRUE(recalculate_decoupled_phase_command(db, ui, state, {}, 46000).ran);
    EXPECT_EQ(state.decoupling.method, DecouplingMethod::coggon);
    EXPECT_NEAR(value(1, "DecoupledPhase"), 2.1141 * -10 - 1.7282 * -14 + 0.6141 * -16, 1e-4);
    const auto mask = db.query("SELECT DC_Method, DC_Mode, DC_Power1, DC_Power2, DC_Power3 "
                               "FROM [Mask Definition Table]");
    EXPECT_EQ(mask[0][0].as_long(), 1);
    EXPECT_EQ(mask[0][1].as_long(), 0);
    EXPECT_EQ(mask[0][4].as_double(), 1.5);
    const auto rows = log();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].as_text(), "Decoupled Phase");
    EXPECT_EQ(rows[0][1].as_text(), "1");
    EXPECT_EQ(rows[0][2].as_text(), "0");
}

TEST_F(Commands, FailedDecoupledPhaseLeavesTheSettingsInForce) {
    add(1, "PHI_1, PHI_3, PHI_5, MAG_1, MAG_3, MAG_5", "-10, -14, -16, 100, 50, 20");
    const auto stored = db.query("SELECT * FROM [Mask Definition Table]");
    db.execute("CREATE TRIGGER fail_log BEFORE INSERT ON [Processing Details] BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    choose_decoupling_method(state, DecouplingMethod::coggon);
    EXPECT_FALSE(recalculate_decoupled_phase_command(db, ui, state, {}, 46000).ran);
    EXPECT_EQ(state.decoupling.method, DecouplingMethod::three_point);
    EXPECT_EQ(db.query("SELECT * FROM [Mask Definition Table]"), stored);
    // What a later command recomputes with is what the survey stores.
    db.execute("DROP TRIGGER fail_log");
    db.execute("UPDATE [Readings Data Table] SET PHI_1 = -3100 WHERE ID = 1");
    EXPECT_TRUE(remove_phase_flips(db, ui, state, {}, 46001).database_changed);
    EXPECT_EQ(db.scalar_long("SELECT Parameter_1 FROM [Processing Details] WHERE Operation = 'Decoupled Phase'"), 0);
}

TEST_F(Commands, EscStopsEachRecalculationAndRollsItBack) {
    survey.data_type = "Time Domain";
    survey.array_type = "Dipole-Dipole";
    survey.a_spacing = 25;
    state.windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 85, 865);
    // Every tenth reading has a phase flip, so each command has work on every line.
    db.begin();
    for (int id = 1; id <= 5000; ++id)
        add(id, "SurveyLine, C1, C2, P1, P2, NLevel, TransmitterCurrent, PrimaryVoltage, M1, M2, M3, PHI_1, PHI_3, "
                "PHI_5, MAG_1, MAG_3, MAG_5",
            std::string(id % 2 ? "'100N'" : "'200N'") + ", 25, 0, 75, 50, 1, 1, 100, 10, 8, 6, " +
                (id % 10 ? "-10" : "-3100") + ", -14, -16, 100, 50, 20");
    db.commit();
    auto dump = [&] {
        return std::vector{db.query("SELECT * FROM [Readings Data Table] ORDER BY ID"),
                           db.query("SELECT * FROM [Mask Definition Table] ORDER BY ID")};
    };
    const auto before = dump();
    bool esc = true;  // pressed before the command: the command starts afresh
    ReadingSelection selection;
    selection.stop = &esc;
    selection.yield_interval = std::chrono::milliseconds(0);
    const struct {
        const char* cancelled;
        std::function<CommandOutcome(Interaction&)> run;
    } cases[] = {
        {"Recalculating apparent resistivity cancelled by user",
         [&](Interaction& ui) { return recalculate_apparent_resistivity(db, ui, survey, selection, 46000); }},
        {"Recalculating chargeabilities cancelled by user",
         [&](Interaction& ui) { return recalculate_chargeabilities(db, ui, state, selection, 46000); }},
        {"Recalculating decay curves cancelled by user",
         [&](Interaction& ui) { return recalculate_decay_curves(db, ui, state, selection, 46000); }},
        {"Recalculating decoupled phase cancelled by user",
         [&](Interaction& ui) { return recalculate_decoupled_phase_command(db, ui, state, selection, 46000); }},
        {"Removing phase flips cancelled by user",
         [&](Interaction& ui) { return remove_phase_flips(db, ui, state, selection, 46000); }},
        {"Flipping reading polarity cancelled by user",
         [&](Interaction& ui) { return flip_reading_polarity(db, ui, state, selection, 46000); }},
    };
    for (const auto& c : cases) {
        testing::ScriptedInteraction ui;
        esc = true;
        ui.on_yield = [&] { esc = true; };
        EXPECT_FALSE(c.run(ui).ran) << c.cancelled;
        EXPECT_GT(ui.yields, 0) << c.cancelled;
        EXPECT_EQ(ui.messages(), std::vector<std::string>{c.cancelled});
        EXPECT_EQ(dump(), before) << c.cancelled;
        EXPECT_TRUE(log().empty()) << c.cancelled;
        EXPECT_FALSE(esc);
        EXPECT_FALSE(db.in_transaction());
        // The status bar counted the readings, and the count is gone.
        const auto& shown = ui.progress_reports();
        ASSERT_GE(shown.size(), 3u) << c.cancelled;
        EXPECT_GT(shown[shown.size() - 2].done, 0) << c.cancelled;
        EXPECT_EQ(shown.back().total, 0) << c.cancelled;
        // Without Esc the same command runs to its end (undone for the next).
        ui.on_yield = nullptr;
        db.begin();
        EXPECT_TRUE(c.run(ui).ran) << c.cancelled;
        EXPECT_NE(dump(), before) << c.cancelled;
        db.rollback();
    }
}

TEST_F(Commands, PhaseFlipsAndPolarity) {
    const std::string cols = "PHI_1, PHI_3, PHI_5, MAG_1, MAG_3, MAG_5";
    add(1, cols, "-3100, -10, -12, 100, 50, 20");
    add(2, cols, "-10, -14, -16, 100, 50, 20");
    EXPECT_TRUE(remove_phase_flips(db, ui, state, {}, 46000).database_changed);
    EXPECT_NEAR(value(1, "PHI_3"), 6273.2, 1e-3);
    // The decoupled phase follows with the settings in force (three-point).
    EXPECT_NEAR(value(1, "DecoupledPhase"), 1.875 * 3183.2 - 1.25 * 6273.2 + 0.375 * 6271.2, 1e-2);
    EXPECT_NEAR(value(2, "DecoupledPhase"), -7.25, 1e-5);
    const auto second = remove_phase_flips(db, ui, state, {}, 46001);
    EXPECT_FALSE(second.database_changed);
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"Number of readings changed : 1",
                                                        "No phases were changed"}));

    flip_reading_polarity(db, ui, state, {}, 46002);
    EXPECT_NEAR(value(2, "PHI_1"), 3131.5926, 1e-3);
    flip_reading_polarity(db, ui, state, {}, 46003);
    EXPECT_NEAR(value(2, "PHI_1"), -10, 1e-3);
    EXPECT_NEAR(value(2, "PHI_5"), -16, 1e-3);
    EXPECT_NEAR(value(2, "DecoupledPhase"), -7.25, 1e-3);
    EXPECT_EQ(ui.messages().back(), "Number of readings changed : 2");
    std::vector<std::string> operations;
    for (const auto& row : log()) operations.push_back(row[0].as_text());
    EXPECT_EQ(operations, (std::vector<std::string>{"Remove Phase Flips", "Decoupled Phase",
                                                    "Flip Reading Polarity"}));
}

TEST_F(Commands, PlotPointConvention) {
    survey.array_type = "Dipole-Dipole";
    survey.a_spacing = 25;
    add(1, "C1, C2, P1, P2, PlotPoint, NLevel", "0, 0, 50, 75, 25, 2");
    add(2, "C1, C2, P1, P2, PlotPoint, NLevel", "200, 200, 100, 125, 162.5, 3");

    // The convention in force: nothing at all.
    EXPECT_FALSE(choose_plot_point_convention(&db, ui, state, survey, PlotPointConvention::geosoft, {})
                     .preference_changed);
    // Another array type: the preference changes, the database does not.
    const auto refused =
        choose_plot_point_convention(&db, ui, state, survey, PlotPointConvention::zonge, {});
    EXPECT_TRUE(refused.preference_changed);
    EXPECT_FALSE(refused.database_changed);
    EXPECT_EQ(state.plot_point_convention, PlotPointConvention::zonge);
    EXPECT_EQ(ui.messages(),
              std::vector<std::string>{"This option is not relevant for the current array type"});
    EXPECT_EQ(value(1, "PlotPoint"), 25);

    survey.array_type = "Pole-Dipole";
    const auto applied =
        choose_plot_point_convention(&db, ui, state, survey, PlotPointConvention::geosoft,
                                     {"ID = ?", {"2"}});
    EXPECT_TRUE(applied.database_changed && applied.regenerate_mask && applied.results_stale);
    EXPECT_EQ(value(1, "PlotPoint"), 25);  // outside the selection
    EXPECT_EQ(value(2, "PlotPoint"), 162.5);
    choose_plot_point_convention(&db, ui, state, survey, PlotPointConvention::zonge, {});
    EXPECT_EQ(value(1, "PlotPoint"), 31.25);
    EXPECT_EQ(value(2, "PlotPoint"), 156.25);
    EXPECT_EQ(survey.plot_point_method, "Zonge");
    EXPECT_EQ(db.scalar("SELECT SurveyPlotPointMethod FROM [Survey Header]").as_text(), "Zonge");
    const auto range = choose_plot_point_convention(&db, ui, state, survey,
                                                    PlotPointConvention::geosoft, {});
    ASSERT_TRUE(range.plot_point_range);
    EXPECT_EQ(range.plot_point_range->first, 25);
    EXPECT_EQ(range.plot_point_range->second, 162.5);

    // No database open: only the preference.
    EXPECT_TRUE(choose_plot_point_convention(nullptr, ui, state, survey, PlotPointConvention::zonge, {})
                    .preference_changed);
}

TEST_F(Commands, EditTimeChannelsReplacesTheTableAndRecomputes) {
    state.windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 30, 150);
    state.on_time_ms = 2000;
    store_window_table(db, state.windows.ordinates());
    add(1, "M1, M2, M3", "10, 8, 6");

    // A survey without windows: Done stores nothing.
    ProcessingState empty;
    ui.time_channels([this](TimeChannelsEditor& editor) { return editor.done(ui); });
    EXPECT_FALSE(edit_time_channels(db, ui, empty, {}, 46000).ran);
    EXPECT_EQ(load_ordinates(db).size(), 9u);

    ui.time_channels([](TimeChannelsEditor&) { return false; });  // Cancel
    EXPECT_FALSE(edit_time_channels(db, ui, state, {}, 46000).ran);
    EXPECT_EQ(value(1, "TotalChargeability"), kNullValue);

    ui.time_channels([this](TimeChannelsEditor& editor) {
        EXPECT_FALSE(editor.on_time_enabled());
        editor.commit_width(ui, 3, "0");  // window 3 no longer used
        return editor.done(ui);
    });
    const auto outcome = edit_time_channels(db, ui, state, {}, 46000);
    EXPECT_TRUE(outcome.ran && outcome.rebuild_channel_menus && outcome.database_changed);
    EXPECT_EQ(load_ordinates(db), (std::vector<float>{0, 20, 40, 10, 0, 0, 30, 150}));
    EXPECT_EQ(state.windows.last(), 2);
    EXPECT_NEAR(value(1, "TotalChargeability"), (200.0 + 320.0) / 60.0, 1e-5);
    EXPECT_TRUE(ui.script_done());
}

TEST_F(Commands, LoadOnOpen) {
    store_window_table(db, {1, 3, 5, 7, 9});
    db.execute("UPDATE [Mask Definition Table] SET DC_Method = 1, DC_Mode = 1");
    survey.data_type = "Complex Resistivity";
    load_processing_on_open(db, state, survey, false);
    EXPECT_EQ(state.checked_method, DecouplingMethod::coggon);
    EXPECT_EQ(state.checked_mode, DecouplingMode::real_imaginary);
    EXPECT_EQ(state.windows.last(), 4);
    // What is in force stays until Recalculate -> Decoupled Phase runs.
    EXPECT_EQ(state.decoupling.method, DecouplingMethod::three_point);

    load_processing_on_open(db, state, survey, true);
    EXPECT_EQ(state.checked_method, DecouplingMethod::three_point);
    EXPECT_EQ(state.plot_point_convention, PlotPointConvention::geosoft);
    survey.array_type = "Pole-Dipole";
    survey.plot_point_method = "Zonge";
    load_processing_on_open(db, state, survey, false);
    EXPECT_EQ(state.plot_point_convention, PlotPointConvention::zonge);

    store_window_table(db, {0, 20, 40, 50, 85, 865, 85, 865});
    survey.data_type = "Time Domain";
    survey.base_frequency = 2000;
    load_processing_on_open(db, state, survey, false);
    EXPECT_EQ(state.windows.count(), 3);
    EXPECT_EQ(state.windows.first(), 1);
    EXPECT_EQ(state.on_time_ms, 2000);
}

TEST(SelectTimeChannel, ChoosingRenamesAndTheCheckedItemChangesNothing) {
    // An IPR survey with windows 1 .. 13 in use, as configured on open.
    const WindowTable table = WindowTable::from_widths(
        {0, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20}, 50, 85, 865, 85, 865);
    ShellState shell;
    shell.run.survey_data_type = "Time Domain";
    shell.run.survey_receiver_model = "IPR-12";
    shell.run.mask_channel = default_mask_channel("IPR-12");
    shell.run.mask_channel_label = mask_channel_label(12, "IPR-12");
    const WindowRange windows = window_range(table);
    auto& items = shell.menus.group(kGroupTimeChannel);
    for (const auto& t : time_channel_menu("IPR-12", windows, shell.run.mask_channel))
        items.push_back({t.caption, t.channel, t.checked});
    shell.form["Combo_maskvariable"].set_entries(time_mask_variables("M12", 12, windows), 0);
    shell.form["Combo_repeattype"].set_entries(time_repeat_types("M12"), 0);
    for (int i = 0; i < 3; ++i)
        shell.form["Combo_outputvariable_" + std::to_string(i)].set_entries(
            time_output_variables("M12", "IPR-12", windows, false), 0);
    shell.menus.group(kGroupOutputVariable).push_back({"M12 (mV/V)", 0});
    ASSERT_EQ(items.size(), 15u);
    EXPECT_TRUE(items[11].checked);  // M12

    shell.run.mask_up_to_date = true;
    EXPECT_FALSE(select_time_channel(shell, table, 11));
    EXPECT_EQ(shell.run.mask_channel, 12);
    EXPECT_TRUE(shell.run.mask_up_to_date);

    EXPECT_TRUE(select_time_channel(shell, table, 14));  // "Mu"
    EXPECT_EQ(shell.run.mask_channel, kMaskChannelMu);
    EXPECT_EQ(shell.run.mask_channel_label, "Mu");
    EXPECT_FALSE(shell.run.mask_up_to_date);  // the channel's masks are made again
    EXPECT_TRUE(items[14].checked);
    EXPECT_FALSE(items[11].checked);
    EXPECT_EQ(shell.form["Combo_maskvariable"].entries[1], (ListEntry{"Mu (mV/V)", 6}));
    EXPECT_EQ(shell.form["Combo_repeattype"].entries[1].text, "Mu");
    EXPECT_EQ(shell.form["Label_typeB_1"].text, "Mu");
    EXPECT_EQ(shell.form["Label_failcount_3"].text, "Mu");
    EXPECT_EQ(shell.form["Combo_outputvariable_2"].entries[0].text, "Mu (mV/V)");
    EXPECT_EQ(shell.menus.group(kGroupOutputVariable)[0].caption, "Mu (mV/V)");

    EXPECT_TRUE(select_time_channel(shell, table, 2));  // "M3": statistics index 8 + (3 - 1)
    EXPECT_EQ(shell.form["Combo_maskvariable"].entries[1], (ListEntry{"M3 (mV/V)", 10}));
    EXPECT_TRUE(select_time_channel(shell, table, 13));  // the receiver's own window
    EXPECT_EQ(shell.form["Combo_maskvariable"].entries[1], (ListEntry{"Mx (mV/V)", 5}));
}

}  // namespace
}  // namespace korvel
