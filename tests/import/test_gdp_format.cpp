// GDP raw files without a database: blocks, field rules, the checks of each
// block, the conventions and the two scans.

#include "import/gdp_format.h"
#include "processing/chargeability.h"
#include "scripted_interaction.h"
#include "shell/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

using testing::ScriptedInteraction;

// Joins a name to the test data directory.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// A failed load marks the test failed but does not stop it; the GdpFile is still returned as
// load_gdp_file left it.
GdpFile load(const std::string& name, ScriptedInteraction& ui) {
    GdpFile f;
    EXPECT_EQ(load_gdp_file(data(name), f, ui), 0) << name;
    return f;
}

// Checks one block the way the importer would. A block that points at its header (header >= 0) has
// that header checked first, so the data block is checked with the a spacing its header gives. The
// result of check_gdp_block goes out through status when a pointer is given.
GdpBlockValues check(const GdpFile& f, size_t index, int convention = 0, int* status = nullptr) {
    GdpDecodeContext c;
    c.gdp32 = f.gdp32;
    c.coordinate_convention = convention;
    const GdpBlock& b = f.blocks.at(index);
    if (b.header >= 0) {
        GdpBlockValues h;
        // header is a signed index, negative for none, hence the cast before indexing.
        check_gdp_block(f.blocks[static_cast<size_t>(b.header)], c, h);
        c.header_a_spacing = h.a_spacing;
    }
    GdpBlockValues v;
    // The values are returned whatever the status; their messages hold the reasons for a failure.
    const int s = check_gdp_block(b, c, v);
    if (status) *status = s;
    return v;
}

// A damaged file's phase of -1.9e62 mrad once kept the reference
// correction turning for ever (found by the fuzzer).
TEST(GdpLoad, APhaseFarOutOfRangeIsCheckedInTime) {
    ScriptedInteraction ui;
    const GdpFile f = load("cr_huge_phase.raw", ui);
    ASSERT_EQ(f.blocks.size(), 2u);
    int status = 0;
    const GdpBlockValues v = check(f, 1, 0, &status);
    // The check has to finish at all. A failing status must come with a message, and a passing one
    // without.
    EXPECT_EQ(status < 0, !v.messages.empty());
}

TEST(GdpNumber, SuffixesScaleAndOthersAreRefused) {
    struct Case {
        const char* text;
        bool number;
        double value;
    };
    // M scales by 1e-3, K by 1e3 and u by 1e-6, so 12.5M is 0.0125. Spaces around the number are
    // allowed. An unknown suffix, a bare suffix, empty text and two decimal points are refused.
    for (const Case& c : {Case{"12.5M", true, 0.0125}, Case{"3K", true, 3000}, Case{"7u", true, 7e-6},
                          Case{" -4.5 ", true, -4.5}, Case{"7X", false, 0}, Case{"M", false, 0},
                          Case{"", false, 0}, Case{"1.2.3M", false, 0}}) {
        EXPECT_EQ(is_gdp_number(c.text), c.number) << c.text;
        if (c.number) {
            // gdp_value is checked only for text that is_gdp_number accepts.
            EXPECT_NEAR(gdp_value(c.text), c.value, 1e-12) << c.text;
        }
    }
}

TEST(GdpNumber, FrequencyIsTheNumberBeforeHz) {
    // The number before Hz is read past any leading spaces.
    EXPECT_DOUBLE_EQ(gdp_label_frequency("0.125Hz"), 0.125);
    EXPECT_DOUBLE_EQ(gdp_label_frequency("  128Hz"), 128);
    EXPECT_DOUBLE_EQ(gdp_label_frequency("  0.5Hz"), 0.5);
    // The time base in ms is a quarter of the period: 0.125 Hz is 8000 ms, giving 2000, and 0.5 Hz
    // is 2000 ms, giving 500.
    EXPECT_EQ(gdp_time_base(0.125), 2000);
    EXPECT_EQ(gdp_time_base(0.5), 500);
}

TEST(GdpLoad, BlocksKindsNodesAndFileLists) {
    ScriptedInteraction ui;
    const GdpFile f = load("mixed_kinds.raw", ui);
    // The orphan data block is reported and dropped; the calibration block
    // before the header stays listed but unticked.
    EXPECT_EQ(ui.messages(),
              (std::vector<std::string>{"Data block 0002 was encountered before a header block and will be ignored"}));
    ASSERT_EQ(f.blocks.size(), 5u);
    EXPECT_EQ(f.blocks[0].kind, GdpBlockKind::calibration);
    EXPECT_FALSE(f.blocks[0].ticked);
    EXPECT_EQ(f.blocks[1].kind, GdpBlockKind::header);
    EXPECT_TRUE(f.blocks[1].ticked);
    // The header's node text gives the block ID, mode, array and spacing.
    EXPECT_EQ(f.blocks[1].node_text, "0003 TDIP D-D 25.0M");
    EXPECT_EQ(f.blocks[1].key, "blk0002");
    // The data block points back at its header by that header's index in blocks.
    EXPECT_EQ(f.blocks[2].header, 1);
    EXPECT_EQ(f.blocks[2].node_text, "0004 TDIP D-D 0.125Hz");
    // The data block's node text ends with its frequency label in place of a spacing.
    EXPECT_EQ(f.blocks[2].key, "rec00020003");
    EXPECT_EQ(f.blocks[3].kind, GdpBlockKind::sync_header);
    EXPECT_FALSE(f.blocks[3].ticked);
    // The sync header and the block after it are both kept out by their node text alone.
    EXPECT_TRUE(gdp_node_excluded(f.blocks[3].node_text));
    EXPECT_TRUE(gdp_node_excluded(f.blocks[4].node_text));
    EXPECT_FALSE(f.gdp32);
    EXPECT_TRUE(f.has_dd && f.has_tdip);
    EXPECT_FALSE(f.has_grd || f.has_cr || f.has_pd);
    // The file's one frequency label is collected as read.
    EXPECT_EQ(f.frequency_labels, (std::vector<std::string>{"0.125Hz"}));
    // Times from line 2: 15 August 1997 09:05.
    EXPECT_NEAR(f.blocks[2].time, *make_day_number(1997, 8, 15, 9, 5, 0), 1e-9);
}

TEST(GdpLoad, ShortIdsWidenAndAFileWithoutIdIsRefused) {
    ScriptedInteraction ui;
    const GdpFile f = load("dd_td_skip.raw", ui);
    ASSERT_EQ(f.blocks.size(), 2u);
    // The short ID in this file is widened to four digits.
    EXPECT_EQ(f.blocks[0].line(1), "0001");
    EXPECT_EQ(f.blocks[1].block_number, 2);

    GdpFile none;
    // A file with no block ID is refused with -1.
    EXPECT_EQ(load_gdp_file(data("no_id.raw"), none, ui), -1);
    EXPECT_EQ(ui.messages().back(), "No block ID was found");
}

TEST(GdpLoad, UndatedBlocksFollowFiveMinutesApart) {
    ScriptedInteraction ui;
    GdpFile f;
    // load_gdp_lines takes the file's lines from memory, so small cases need no fixture.
    ASSERT_EQ(load_gdp_lines({"0001", "TDIP3.2  xx", "OPER", "0002", "TDIP3.2  yy", "Tx", "0003", "TDIP"}, f, ui), 0);
    ASSERT_EQ(f.blocks.size(), 3u);
    // 0.0034722222 days is five minutes (5 / 1440), the step between blocks that carry no date.
    EXPECT_NEAR(f.blocks[2].time - f.blocks[1].time, 0.0034722222, 1e-9);
}

TEST(GdpCheck, HeaderBlockFields) {
    ScriptedInteraction ui;
    const GdpFile f = load("dd_td.raw", ui);
    const GdpBlockValues h = check(f, 0);
    EXPECT_TRUE(h.messages.empty()) << ::testing::PrintToString(h.messages);
    EXPECT_TRUE(h.header);
    EXPECT_EQ(h.mode, "TDIP");
    EXPECT_EQ(h.operator_id, "JRS");
    EXPECT_EQ(h.transmitter_id, "T30");
    EXPECT_DOUBLE_EQ(h.a_spacing, 25);
    EXPECT_EQ(h.job_number, "J123");
    EXPECT_EQ(h.line_name, "100.0N");
    EXPECT_EQ(h.spread, 1);
    // Three header channels; the filter and signal-to-noise checked next are those of the second.
    ASSERT_EQ(h.header_channels.size(), 3u);
    EXPECT_EQ(h.header_channels[1].filter, "60Hz notch");
    EXPECT_EQ(h.header_channels[1].signal_to_noise, 44);
    EXPECT_EQ(h.eprom, "V1.23A");
    EXPECT_NEAR(h.date_time, *make_day_number(1997, 8, 15, 9, 0, 0), 1e-9);
}

TEST(GdpCheck, TimeDomainDataBlock) {
    ScriptedInteraction ui;
    const GdpFile f = load("dd_td.raw", ui);
    const GdpBlockValues v = check(f, 1);
    EXPECT_TRUE(v.messages.empty()) << ::testing::PrintToString(v.messages);
    // 0.125 Hz, 64 cycles, 2.5 A. Tx 100 and Rx 175 are 75 apart, three spacings of 25, and the
    // smallest N level is 2.
    EXPECT_DOUBLE_EQ(v.frequency, 0.125);
    EXPECT_EQ(v.cycles, 64);
    EXPECT_DOUBLE_EQ(v.current, 2.5);
    EXPECT_DOUBLE_EQ(v.tx, 100);
    EXPECT_DOUBLE_EQ(v.rx, 175);
    EXPECT_EQ(v.n_min, 2);
    ASSERT_EQ(v.channels.size(), 3u);
    const GdpChannel& c = v.channels[0];
    EXPECT_NEAR(c.magnitude, 125, 1e-9);
    EXPECT_DOUBLE_EQ(c.dc_phase, -12.5);
    EXPECT_DOUBLE_EQ(c.apparent_resistivity, 150.2);
    EXPECT_EQ(c.gain, 3);
    EXPECT_EQ(c.attenuator, "IN");
    EXPECT_NEAR(c.contact_resistance, 2.4, 1e-12);
    EXPECT_NEAR(c.sp, -0.0123, 1e-12);
    // log2(125 / 0.000068665) = 20.8 -> 21, + 3 - 3, at most 16.
    EXPECT_EQ(c.resolution_bits, 16);
    // Decay windows are indexed from 1, as in the receiver's window table.
    EXPECT_FLOAT_EQ(c.windows[1], 20.0f);
    EXPECT_FLOAT_EQ(v.channels[2].windows[13], 21.0f - 13.2f);
}

TEST(GdpCheck, Gdp16SkipMarkKeepsTheChannelList) {
    ScriptedInteraction ui;
    const GdpFile f = load("dd_td_skip.raw", ui);
    const GdpBlockValues v = check(f, 1);
    EXPECT_TRUE(v.messages.empty()) << ::testing::PrintToString(v.messages);
    ASSERT_EQ(v.channels.size(), 3u);
    EXPECT_FALSE(v.channels[0].rejected);
    // The skipped channel stays in the list, marked rejected, so channel 3 is still the third
    // entry and keeps its number.
    EXPECT_TRUE(v.channels[1].rejected);
    EXPECT_EQ(v.channels[2].channel, 3);
    // The decay lines stay aligned with the channels.
    EXPECT_FLOAT_EQ(v.channels[2].windows[1], 21.0f);
}

TEST(GdpCheck, ComplexResistivityGdp32WithReferenceChannel) {
    ScriptedInteraction ui;
    const GdpFile f = load("cr_two_freq.raw", ui);
    EXPECT_TRUE(f.gdp32);
    // Labels keep their leading spaces as read.
    EXPECT_EQ(f.frequency_labels, (std::vector<std::string>{"  0.5Hz", "  4.0Hz"}));
    EXPECT_EQ(f.blocks[3].kind, GdpBlockKind::calibration);
    const GdpBlockValues v = check(f, 1);
    EXPECT_TRUE(v.messages.empty()) << ::testing::PrintToString(v.messages);
    // Five harmonics are read per channel, harmonic_phase[0] .. [4].
    EXPECT_EQ(v.harmonics, 5);
    ASSERT_EQ(v.channels.size(), 3u);
    // The reference channel: N level -1, left out of the smallest N level,
    // its phase -(3000) + 3141.
    EXPECT_TRUE(v.channels[2].reference);
    EXPECT_EQ(v.channels[2].n_level, -1);
    EXPECT_EQ(v.n_min, 1);
    // The reference phase of 3000, negated and raised by 3141, gives 141.
    EXPECT_DOUBLE_EQ(v.channels[2].dc_phase, 141);
    EXPECT_NEAR(v.channels[0].harmonic_magnitude[0], 100, 1e-9);
    EXPECT_DOUBLE_EQ(v.channels[0].harmonic_phase[0], 10);
    EXPECT_DOUBLE_EQ(v.channels[0].harmonic_phase[4], 14);
    // EM coupling is the absolute difference of -20 and 10, which is 30.
    EXPECT_DOUBLE_EQ(v.channels[0].em_coupling, std::fabs(-20.0 - 10.0));
    // -(-12) + 3141 for the reference channel's first harmonic.
    EXPECT_DOUBLE_EQ(v.channels[2].harmonic_phase[0], 3153 - 6282);
}

TEST(GdpCheck, ConventionsAndTheNLevelCheck) {
    double tx = 100, rx = 175;
    // For dipole-dipole, convention 1 moves both points back half a spacing, 12.5. The gap of 75
    // stays three spacings, which gives N 2.
    apply_coordinate_convention(1, true, 25, tx, rx);
    EXPECT_DOUBLE_EQ(tx, 87.5);
    EXPECT_DOUBLE_EQ(rx, 162.5);
    EXPECT_EQ(gdp_implied_n_level(true, 25, tx, rx), 2);
    tx = 100, rx = 175;
    apply_coordinate_convention(1, false, 25, tx, rx);  // pole-dipole: only Rx moves
    EXPECT_DOUBLE_EQ(tx, 100);
    EXPECT_DOUBLE_EQ(rx, 162.5);
    tx = 200, rx = 100;
    // Rx moves a full spacing away from Tx, 100 to 75, while Tx stays.
    apply_coordinate_convention(3, true, 25, tx, rx);  // closest, Tx above Rx
    EXPECT_DOUBLE_EQ(tx, 200);
    EXPECT_DOUBLE_EQ(rx, 75);

    ScriptedInteraction ui;
    const GdpFile f = load("dd_td.raw", ui);
    // The file's N levels fit conventions 0 to 2. Under convention 3 they no longer match the Tx
    // and Rx.
    for (int convention : {0, 1, 2}) EXPECT_TRUE(check(f, 1, convention).messages.empty()) << convention;
    const GdpBlockValues closest = check(f, 1, 3);
    EXPECT_EQ(closest.messages,
              (std::vector<std::string>{"The specified N levels are not consistent with the Tx and Rx locations. "
                                        "Check that the Coordinate convention has been specified correctly"}));
}

TEST(GdpCheck, FaultsGiveTheirMessages) {
    ScriptedInteraction ui;
    const GdpFile f = load("dd_faults.raw", ui);
    int status = 0;
    const GdpBlockValues bad = check(f, 1, 0, &status);
    EXPECT_EQ(status, -1);
    // A bad magnitude stops the data block with status -1 and one message quoting the text.
    EXPECT_EQ(bad.messages, (std::vector<std::string>{"Magnitude 1 is invalid : 12x5M"}));
    // The fault lies inside a channel line: that cell of the channel grid.
    EXPECT_EQ(bad.faulty_channel_cells, (std::vector<std::pair<int, int>>{{0, 3}}));
    // Block 2 is cut short of its decay lines.
    const GdpBlockValues short_block = check(f, 2, 0, &status);
    EXPECT_EQ(short_block.messages,
              (std::vector<std::string>{"Data block does not have enough lines of decay data"}));

    GdpFile lines;
    // The header lines carry a bad mode, date, time, voltage, array and spacing.
    ASSERT_EQ(load_gdp_lines({"0001", "XXXX3.2  97-13-15 25:00:00   abcV Q-Q", "OPER JRS   TX:  T30  A-SP      -5M"},
                             lines, ui),
              0);
    const GdpBlockValues h = check(lines, 0);
    // The header check reports each bad field here, in the order of the line, not just the first.
    EXPECT_EQ(h.messages, (std::vector<std::string>{"Operation mode is invalid : XXXX", "Reading date is invalid : 97-13-15",
                                                    "Reading time is invalid : 25:00:00",
                                                    "Reading voltage is invalid : abcV",
                                                    "Reading array type is invalid : Q-Q",
                                                    "Array spacing is invalid : -5M"}));
}

TEST(GdpCheck, TwoDigitYears) {
    ScriptedInteraction ui;
    GdpFile f;
    ASSERT_EQ(load_gdp_lines({"0001", "TDIP3.2  05-08-15 09:00:00   12.0V D-D", "OPER"}, f, ui), 0);
    // A two-digit year of 05 reads as 2005, and 99 reads as 1999.
    EXPECT_NEAR(check(f, 0).date, *make_day_number(2005, 8, 15), 1e-9);
    ASSERT_EQ(load_gdp_lines({"0001", "TDIP3.2  99-08-15 09:00:00   12.0V D-D", "OPER"}, f, ui), 0);
    EXPECT_NEAR(check(f, 0).date, *make_day_number(1999, 8, 15), 1e-9);
}

TEST(GdpWindows, TableOfTheReceiver) {
    const WindowTable w = gdp_time_windows();
    // 14 windows in all, of which 1 to 13 are used. The first delay, Mx range and 19 ordinates are
    // this receiver's fixed values.
    EXPECT_EQ(w.count(), 14);
    EXPECT_EQ(w.first(), 1);
    EXPECT_EQ(w.last(), 13);
    EXPECT_FLOAT_EQ(w.first_delay(), 58.35f);
    EXPECT_FLOAT_EQ(w.mx_start(), 451.38f);
    EXPECT_FLOAT_EQ(w.mx_end(), 1097.32f);
    EXPECT_EQ(w.ordinates().size(), 19u);
}

TEST(GdpScans, FrequenciesAndChannels) {
    ScriptedInteraction ui;
    std::vector<std::string> labels;
    ASSERT_EQ(scan_gdp_frequencies(data("cr_two_freq.raw"), labels, ui), 0);
    EXPECT_EQ(labels, (std::vector<std::string>{"  0.5Hz", "  4.0Hz"}));
    // A missing file gives -1 and a message.
    EXPECT_EQ(scan_gdp_frequencies(data("missing.raw"), labels, ui), -1);
    EXPECT_EQ(ui.messages().back(), "Error scanning file for frequencies");

    // The channel list ends before the decay lines, whose values would
    // otherwise read as channels 20, 18, ...
    int highest = 0;
    // highest is an out-parameter set to the largest channel in the channel list.
    ASSERT_EQ(scan_gdp_channels(data("grad_td.raw"), highest, ui), 0);
    EXPECT_EQ(highest, 3);
}

}  // namespace
}  // namespace korvel
