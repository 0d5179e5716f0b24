/*
 * Tests the fixed vocabulary that configure_for_data_type builds for a survey: the output, mask
 * and repeat-type combo entries with their numeric codes, the time-channel menu group, and the
 * threshold and count labels. Survey sets the run state the way opening a database does, then
 * configures. Each test reads the resulting form controls by name and the menu items by group. The
 * checks show how receiver model, array type, data type, window range and chosen mask channel
 * change the lists, while positions and codes stay fixed.
 */
#include "shell/interaction.h"
#include "shell/shell_state.h"
#include "shell/vocabulary.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

std::vector<std::string> texts(const EntryList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.text);
    return out;
}

std::vector<int> codes(const EntryList& list) {
    std::vector<int> out;
    for (const auto& e : list) out.push_back(e.code);
    return out;
}

// A survey configured the way opening a database does it.
struct Survey {
    ShellState shell;
    korvel::testing::ScriptedInteraction ui;

    // reset_run_state comes first, so each survey starts from the no-database state. The run
    // fields are then set before configure_for_data_type reads them. The window range is a first
    // window, a last window and a flag, which the receiver test shows offers the Mx item.
    Survey(const char* data_type, const char* array, const char* receiver, WindowRange windows,
           int mask_channel = kMaskChannelUnset) {
        reset_run_state(shell, ui);
        shell.run.database_open = true;
        shell.run.new_database = false;
        shell.run.survey_data_type = data_type;
        shell.run.survey_array_type = array;
        shell.run.survey_receiver_model = receiver;
        shell.run.mask_channel = mask_channel;
        configure_for_data_type(shell, windows, "25", ui);
    }
    const ControlState& c(const std::string& name) const { return shell.form.at(name); }
};

}  // namespace

TEST(FixedLists, Ipr12TimeDomainSurvey) {
    // With windows 1 to 14 on an IPR-12, the mask channel defaults to 12. Window n appears as "M
    // n" with code 19 + n, so M1 is code 20 at index 10 and M14 is code 33 at index 23.
    Survey s("Time Domain", "Dipole-Dipole", "IPR-12", {1, 14, true});
    EXPECT_EQ(s.shell.run.mask_channel, 12);
    EXPECT_EQ(s.shell.run.mask_channel_label, "M12");

    const auto& vars = s.c("Combo_outputvariable_0").entries;
    ASSERT_EQ(vars.size(), 26u);
    EXPECT_EQ(vars[0], (ListEntry{"M12 (mV/V)", 0}));
    EXPECT_EQ(vars[6], (ListEntry{"Chargeability Std Dev (mV/V)", 16}));
    EXPECT_EQ(vars[7], (ListEntry{"Vp (mV)", 15}));
    EXPECT_EQ(vars[8], (ListEntry{"Mx (mV/V)", 17}));
    EXPECT_EQ(vars[9], (ListEntry{"Mu (mV/V)", 18}));
    EXPECT_EQ(vars[10], (ListEntry{"M1 (mV/V)", 20}));
    EXPECT_EQ(vars[23], (ListEntry{"M14 (mV/V)", 33}));
    // the decay-curve checks come last, so a saved variable list keeps its positions
    EXPECT_EQ(vars[24], (ListEntry{"Decay Misfit (%)", 65}));
    EXPECT_EQ(vars[25], (ListEntry{"Decay Deviation (%)", 66}));
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(s.c("Combo_outputvariable_" + std::to_string(i)).entries, vars);

    // The fourth output list is shorter, 17 entries, and starts with Total Chargeability.
    const auto& list3 = s.c("Combo_outputvariable_3").entries;
    EXPECT_EQ(texts(list3)[0], "Total Chargeability (mV/V)");
    EXPECT_EQ(list3[3], (ListEntry{"M1 (mV/V)", 20}));
    EXPECT_EQ(list3.size(), 17u);

    EXPECT_EQ(s.c("Combo_maskvariable").entries,
              (EntryList{{"Apparent Resistivity (ohm.m)", 3}, {"M12 (mV/V)", 19},
                         {"Total Chargeability (mV/V)", 4}}));
    EXPECT_EQ(texts(s.c("Combo_repeattype").entries),
              (std::vector<std::string>{"Apparent Resistivity", "M12", "Total Chargeability", "Vp",
                                        "Time Decay Plot", "App Res vs Tx Current"}));
    EXPECT_EQ(codes(s.c("Combo_repeattype").entries), (std::vector<int>{0, 1, 2, 3, 5, 4}));

    // There are sixteen items: the fourteen channels, then Mx and Mu. Only the mask channel M12 is
    // checked.
    const auto& menu = s.shell.menus.group(kGroupTimeChannel);
    ASSERT_EQ(menu.size(), 16u);
    EXPECT_EQ(menu[11].caption, "M12");
    EXPECT_TRUE(menu[11].checked);
    EXPECT_EQ(menu[14].caption, "Mx");
    EXPECT_EQ(menu[15].caption, "Mu");
    int checked = 0;
    for (const auto& m : menu) checked += m.checked;
    EXPECT_EQ(checked, 1);

    EXPECT_EQ(s.c("Label_threshold_8").text, "Min Number of Windows");
    EXPECT_TRUE(s.c("Label_bits_0").visible);
    EXPECT_EQ(s.c("Label_failcount_3").text, "M12");
    EXPECT_FALSE(s.c("Label_failcount_4").visible);
    EXPECT_TRUE(s.shell.menus.enabled("menu_time_channels"));
    EXPECT_FALSE(s.shell.menus.visible("menu_decoupling_method"));
    EXPECT_TRUE(s.shell.menus.visible("menu_select_time_channel"));
}

TEST(FixedLists, ReceiverDecidesMaskChannelAndMxName) {
    struct Case { const char* receiver; bool mx_width; int channel; const char* label; const char* mx; size_t menu_items; };
    // Ten windows give ten channel items plus Mu, plus one Mx item (Newmont M for GDP receivers)
    // when it is offered. ELREC 6 and HUNTEC MK IV default the mask to channel 8 and GDP receivers
    // to 12. The receiver name is matched after trimming blanks.
    const Case cases[] = {
        {"ELREC 6", false, 8, "M8", "Mx (mV/V)", 11},          // no Mx item without an Mx window
        {"ELREC 6", true, 8, "M8", "Mx (mV/V)", 12},
        {"HUNTEC MK IV", false, 8, "M8", "Mx (mV/V)", 11},
        {"GDP-32", false, 12, "M12", "Newmont M (mV/V)", 12},  // GDP always offers its Newmont M
        {"  GDP-16   ", false, 12, "M12", "Newmont M (mV/V)", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.receiver);
        Survey s("Time Domain", "Dipole-Dipole", c.receiver, {1, 10, c.mx_width});
        EXPECT_EQ(s.shell.run.mask_channel, c.channel);
        EXPECT_EQ(s.shell.run.mask_channel_label, c.label);
        EXPECT_EQ(s.c("Combo_outputvariable_0").entries[8], (ListEntry{c.mx, 17}));
        EXPECT_EQ(s.shell.menus.group(kGroupTimeChannel).size(), c.menu_items);
    }
}

TEST(FixedLists, ChosenMaskChannelIsCheckedAndNamed) {
    // The mask variable codes seen here are 8 for M1, 5 for Newmont M and 6 for Mu, against 19 for
    // M12 in the IPR-12 test. The checked menu item is the first channel, the slot right after the
    // ten channels, or the last item for Mu.
    Survey first("Time Domain", "Dipole-Dipole", "IPR-12", {1, 14, true}, 1);
    EXPECT_TRUE(first.shell.menus.group(kGroupTimeChannel)[0].checked);
    EXPECT_EQ(first.c("Combo_maskvariable").entries[1], (ListEntry{"M1 (mV/V)", 8}));

    Survey newmont("Time Domain", "Dipole-Dipole", "GDP-32", {1, 10, false}, kMaskChannelMx);
    EXPECT_EQ(newmont.shell.run.mask_channel_label, "Newmont M");
    EXPECT_EQ(newmont.c("Combo_maskvariable").entries[1], (ListEntry{"Newmont M (mV/V)", 5}));
    EXPECT_TRUE(newmont.shell.menus.group(kGroupTimeChannel)[10].checked);

    Survey mu("Time Domain", "Dipole-Dipole", "IPR-12", {1, 14, true}, kMaskChannelMu);
    EXPECT_EQ(mu.c("Combo_maskvariable").entries[1], (ListEntry{"Mu (mV/V)", 6}));
    EXPECT_TRUE(mu.shell.menus.group(kGroupTimeChannel).back().checked);
}

TEST(FixedLists, StationIdOnlyForRip) {
    // Station ID, code 29, is added only for the RIP array. It is last of 18 in a
    // complex-resistivity list, and third from last in time domain, ahead of the two decay checks.
    Survey rip("Complex Resistivity", "RIP", "GDP-32", {});
    const auto& vars = rip.c("Combo_outputvariable_0").entries;
    ASSERT_EQ(vars.size(), 18u);
    EXPECT_EQ(vars[17], (ListEntry{"Station ID", 29}));
    EXPECT_TRUE(rip.shell.menus.visible("menu_flip_polarity"));
    EXPECT_TRUE(rip.shell.menus.enabled("menu_flip_polarity"));

    Survey rip_td("Time Domain", "RIP", "IPR-12", {1, 14, true});
    const auto& rip_td_vars = rip_td.c("Combo_outputvariable_2").entries;
    EXPECT_EQ(rip_td_vars[rip_td_vars.size() - 3], (ListEntry{"Station ID", 29}));

    Survey dd("Complex Resistivity", "Dipole-Dipole", "GDP-32", {});
    for (const auto& e : dd.c("Combo_outputvariable_0").entries) EXPECT_NE(e.text, "Station ID");
    EXPECT_FALSE(dd.shell.menus.visible("menu_flip_polarity"));
}

TEST(FixedLists, ComplexResistivitySurvey) {
    // Complex resistivity has no time channels, so the time-channel group is empty and its menus
    // are hidden or disabled. The fourth output list becomes the choice of phase.
    Survey s("Complex Resistivity", "Gradient Array", "GDP-32", {});
    const auto& vars = s.c("Combo_outputvariable_0").entries;
    ASSERT_EQ(vars.size(), 17u);
    EXPECT_EQ(vars[3], (ListEntry{"SEM (mrad)", 16}));
    EXPECT_EQ(vars[9], (ListEntry{"Harmonic 3  : Magnitude (mV)", 20}));
    EXPECT_EQ(vars[16], (ListEntry{"Harmonic 9  : Phase (mrad)", 28}));
    EXPECT_EQ(s.c("Combo_outputvariable_3").entries,
              (EntryList{{"Raw Phase", 0}, {"Decoupled Phase", 1}}));
    EXPECT_EQ(codes(s.c("Combo_maskvariable").entries), (std::vector<int>{4, 6, 5}));
    EXPECT_EQ(codes(s.c("Combo_repeattype").entries), (std::vector<int>{0, 1, 2, 4, 5, 3}));
    EXPECT_TRUE(s.shell.menus.group(kGroupTimeChannel).empty());
    EXPECT_FALSE(s.shell.menus.visible("menu_select_time_channel"));
    EXPECT_FALSE(s.shell.menus.enabled("menu_time_channels"));
    EXPECT_TRUE(s.shell.menus.visible("menu_import_locations"));  // gradient array
    EXPECT_EQ(s.c("Label_threshold_9").text, "Min Rx Volts (V)");
    // The count headings "Raw" and "DC" are each followed by the phase sign.
    for (const char* sign : {"Label_failcount_4", "Label_failcount_6"}) {
        EXPECT_EQ(s.c(sign).text, "\u03A6") << sign;
        EXPECT_TRUE(s.c(sign).visible) << sign;
    }
    EXPECT_EQ(s.c("Text_aspacing").text, "25");
}

TEST(FixedLists, VariableNamesByCode) {
    // Names are indexed by the same codes as the combo entries. Index 0 is the mask label, and
    // with windows 1 to 3, M1 to M3 sit at 20 to 22, the last of 23.
    const auto td = time_variable_names("M12", {1, 3, false});
    ASSERT_EQ(td.size(), 23u);
    EXPECT_EQ(td[0], "M12");
    EXPECT_EQ(td[19], "Number of Wi");
    EXPECT_EQ(td[22], "M3");
    const auto cr = complex_variable_names();
    ASSERT_EQ(cr.size(), 29u);
    EXPECT_EQ(cr[7], "Instrument Voltage");
    EXPECT_EQ(cr[19], "MAG_1");
    EXPECT_EQ(cr[28], "PHI_9");
}
