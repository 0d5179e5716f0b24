// The GDP scan form's state: ticking and the group menus, editing a block,
// saving the ticked blocks, the time line and the data page.

#include "import/gdp_scan.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedInteraction;

// Resolves a fixture name against the KORVEL_TEST_DATA directory macro.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Collects each block's tick in file order, header block first, for comparison with an expected
// list.
std::vector<bool> ticks(const GdpScanSession& s) {
    std::vector<bool> t;
    for (const auto& b : s.file.blocks) t.push_back(b.ticked);
    return t;
}

class GdpScanTest : public ::testing::Test {
protected:
    // Convention 7 is not a known convention, so the session falls back to 0. Because this is an
    // ASSERT inside a helper, a failed load ends only the helper, not the calling test.
    void load(const std::string& name) { ASSERT_EQ(load_gdp_session(s, data(name), 7, ui), 0); }
    GdpScanSession s;
    ScriptedInteraction ui;
};

// After loading, one frequency entry exists per label, all unticked, and only the menu items for
// the array and type found in the file are marked.
TEST_F(GdpScanTest, LoadSetsTheMenus) {
    load("cr_two_freq.raw");
    EXPECT_EQ(s.coordinate_convention, 0);  // 7 is no convention
    EXPECT_EQ(s.frequency_checked, (std::vector<bool>{false, false}));
    EXPECT_EQ(s.array_checked, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(s.type_checked, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(ticks(s), (std::vector<bool>{true, true, true, false}));  // the calibration block unticked
}

TEST_F(GdpScanTest, TickingHeadersDataNodesAndGroups) {
    load("cr_two_freq.raw");
    // Ticking block 0, the header, sets or clears all of its nodes at once.
    gdp_tick(s, 0, false);
    EXPECT_EQ(ticks(s), (std::vector<bool>{false, false, false, false}));
    gdp_tick(s, 0, true);  // the calibration node stays unticked
    EXPECT_EQ(ticks(s), (std::vector<bool>{true, true, true, false}));
    gdp_tick(s, 1, false);
    gdp_tick(s, 2, false);  // the last ticked data node: the header stays ticked
    EXPECT_EQ(ticks(s), (std::vector<bool>{true, false, false, false}));

    gdp_toggle_frequency(s, 1);  // "4.0Hz" on: its node and its header
    EXPECT_EQ(s.frequency_checked, (std::vector<bool>{false, true}));
    EXPECT_EQ(ticks(s), (std::vector<bool>{true, false, true, false}));
    // No gradient blocks: the click changes nothing, not even the mark.
    EXPECT_FALSE(gdp_toggle_array(s, GdpArrayItem::gradient));
    EXPECT_FALSE(s.array_checked[2]);
    // Turning off the only array present unticks every block, the header included.
    EXPECT_TRUE(gdp_toggle_array(s, GdpArrayItem::dipole_dipole));  // D-D off
    EXPECT_EQ(ticks(s), (std::vector<bool>{false, false, false, false}));
    // All frequencies are marked, but only arrays that have blocks are marked.
    gdp_turn_on_all(s);
    EXPECT_EQ(s.frequency_checked, (std::vector<bool>{true, true}));
    EXPECT_EQ(s.array_checked, (std::array<bool, 3>{true, false, false}));
    gdp_turn_off_all(s);
    EXPECT_EQ(ticks(s), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(s.type_checked[0]);
}

TEST_F(GdpScanTest, SavedEditIsWhatTheCheckReads) {
    load("dd_faults.raw");
    GdpDecodeContext c;
    GdpBlockValues v;
    // The block holds the text "12x5M", so the check fails before the edit.
    EXPECT_EQ(check_gdp_block(s.file.blocks[1], c, v), -1);
    std::string text = s.file.blocks[1].text();
    text.replace(text.find("12x5M"), 5, "125.0");
    // The edited text replaces the block's stored lines, so the next check reads the edit.
    gdp_save_block_text(s, 1, text);
    c.header_a_spacing = 25;
    EXPECT_EQ(check_gdp_block(s.file.blocks[1], c, v), 0) << ::testing::PrintToString(v.messages);
    // The written 125.0 comes back scaled by 1000 from the check.
    EXPECT_NEAR(v.channels[0].magnitude, 125000, 1e-6);
    // The node label is rebuilt from the saved text: block number, type, array and frequency.
    EXPECT_EQ(s.file.blocks[1].node_text, "0002 TDIP D-D 0.125Hz");
}

TEST_F(GdpScanTest, SaveWritesTheTickedBlocksUnderANewName) {
    load("dd_td.raw");
    const fs::path out = fs::temp_directory_path() / ("korvel_gdp_save_" + std::to_string(::getpid()) + ".raw");
    fs::remove(out);
    // Unticks block 0003, so the output keeps only the header and block 0002.
    gdp_tick(s, 2, false);
    ui.files({out.string()});
    save_gdp_file_command(s, ui);
    EXPECT_EQ(ui.messages().back(), "Output Complete");
    EXPECT_TRUE(ui.last_file_request().for_saving);
    EXPECT_FALSE(ui.last_file_request().must_exist);
    GdpScanSession back;
    ASSERT_EQ(load_gdp_session(back, out.string(), 0, ui), 0);
    ASSERT_EQ(back.file.blocks.size(), 2u);
    EXPECT_EQ(back.file.blocks[1].lines, s.file.blocks[1].lines);
    std::ifstream in(out, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // Lines are written with CRLF endings, and two blank lines separate the header from the first
    // block.
    EXPECT_NE(all.str().find("EPROM V1.23A\r\n\r\n\r\n0002\r\n"), std::string::npos);

    // Every node unticked: an empty file, still "Output Complete"; an
    // existing file is overwritten only after Yes.
    gdp_turn_off_all(s);
    // The file now exists, so overwriting it asks first; Yes is answered.
    ui.files({out.string()}).answer(Answer::yes);
    save_gdp_file_command(s, ui);
    EXPECT_EQ(fs::file_size(out), 0u);
    EXPECT_EQ(ui.messages().back(), "Output Complete");
    // The file being read is refused as a target before anything is written.
    ui.files({data("dd_td.raw")});
    save_gdp_file_command(s, ui);
    EXPECT_EQ(ui.messages().back(), "You cannot use the same file name as the file you are reading");
    EXPECT_TRUE(ui.script_done());
    fs::remove(out);
}

TEST_F(GdpScanTest, TimeLine) {
    load("dd_td.raw");
    std::string max = "5";
    // The maximum is passed by reference and raised from "5" to "20" to cover the data. Mode 0
    // gives one label for each data block.
    const GdpTimeline t = gdp_timeline(s, 0, max);
    EXPECT_EQ(max, "20");
    EXPECT_EQ(t.title, "Elapsed Time");
    EXPECT_EQ(t.divisions, 4);
    EXPECT_DOUBLE_EQ(t.axis_max, 20);
    EXPECT_EQ(t.labels, (std::vector<std::string>{"0002", "0003"}));
    EXPECT_NEAR(t.minutes[0], 5, 1e-6);
    max = "22";
    EXPECT_EQ(gdp_timeline(s, 0, max).divisions, 5);
    // Mode 1 starts at minute 0 and hides the maximum.
    const GdpTimeline first = gdp_timeline(s, 1, max);
    EXPECT_FALSE(first.max_visible);
    EXPECT_EQ(first.minutes, (std::vector<double>{0, 5, 10}));
}

TEST_F(GdpScanTest, DataRows) {
    load("cr_two_freq.raw");
    GdpDecodeContext c;
    // The decode flag has to match the receiver that wrote the file: true for this GDP-32 file,
    // false for the time-domain file below.
    c.gdp32 = true;
    GdpBlockValues v;
    ASSERT_EQ(check_gdp_block(s.file.blocks[1], c, v), 0);
    // Six rows, labelled from "0" up to "9"; each row carries a magnitude and a phase.
    const auto rows = gdp_data_rows(v, 0);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].label, "0");
    EXPECT_NEAR(rows[0].value, 200, 1e-9);
    EXPECT_DOUBLE_EQ(rows[0].phase, -20);
    EXPECT_EQ(rows[5].label, "9");

    // Reloading replaces the session. The context and values are reused, so gdp32 has to be reset.
    load("dd_td.raw");
    c.gdp32 = false;
    ASSERT_EQ(check_gdp_block(s.file.blocks[1], c, v), 0);
    const auto decay = gdp_data_rows(v, 0);
    ASSERT_EQ(decay.size(), 13u);
    // The first decay row sits at the middle of its window, 58.35 plus half of 147.9.
    EXPECT_NEAR(decay[0].x, 58.35 + 147.9 / 2, 1e-3);
    EXPECT_FLOAT_EQ(static_cast<float>(decay[0].value), 20.0f);
}

}  // namespace
}  // namespace korvel
