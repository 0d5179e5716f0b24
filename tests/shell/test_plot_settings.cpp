/*
 * Tests a settings form that shows axis limits, auto-scale switches and a window range loaded from
 * Preferences, and lets them be edited. The constructor takes the stored preferences, a
 * time-domain flag, the mask channel label and the survey's window range; the flag decides which
 * stored pair some boxes show and what their captions read. leave_box either accepts the text or
 * returns a message and restores the box. changed() reports whether any edit was accepted, and
 * done() rechecks and writes into the output only when it returns true.
 */
#include "shell/plot_settings.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Survey window range 2..14 shared by the time-domain forms; the window cases below reject 1 and
// 15 against its ends.
constexpr WindowRange kWindows{2, 14, true};

TEST(PlotSettingsForm, LoadsTheStoredSettingsOfTheSurveysDataType) {
    Preferences p;
    // In time domain the raw-phase box shows mask_channel's limits (-3), while the complex form
    // further down shows raw_phase's own (-7).
    p.mask_channel = {false, -3, 30};
    p.raw_phase = {true, -7, 7};
    p.total_chargeability = {true, 1, 2};
    // The label M12 becomes the raw-phase switch caption, and in time domain the decoupled-phase
    // switch is captioned Total Chargeability.
    const PlotSettingsForm time(p, true, "M12", kWindows);
    EXPECT_EQ(time.box_text(PlotBox::min_raw_phase), "-3");
    EXPECT_FALSE(time.checked(PlotSwitch::auto_raw_phase));
    EXPECT_EQ(time.switch_caption(PlotSwitch::auto_raw_phase), "Auto Scale M12");
    EXPECT_EQ(time.switch_caption(PlotSwitch::auto_decoupled_phase), "Auto Scale Total Chargeability");
    // windows never set (0 and 0) show the survey's range
    EXPECT_EQ(time.box_text(PlotBox::first_window), "2");
    EXPECT_EQ(time.box_text(PlotBox::last_window), "14");
    // Loading, including filling the window boxes from the survey range, is not counted as an
    // edit.
    EXPECT_FALSE(time.changed());

    // A complex-resistivity form with an empty window range: the window boxes do not apply there,
    // but the spectral switch does.
    const PlotSettingsForm complex(p, false, "", WindowRange{});
    EXPECT_EQ(complex.box_text(PlotBox::min_raw_phase), "-7");
    EXPECT_EQ(complex.switch_caption(PlotSwitch::auto_raw_phase), "Auto Scale Raw Phase");
    EXPECT_EQ(complex.switch_caption(PlotSwitch::auto_decoupled_phase), "Auto Scale Decoupled Phase");
    EXPECT_FALSE(complex.applies(PlotBox::first_window));
    EXPECT_TRUE(complex.applies(PlotSwitch::auto_spectral));
}

TEST(PlotSettingsForm, LeavingABoxChecksItAgainstItsPartner) {
    // time picks the domain, text is what was typed before leaving the box, and message is the
    // expected reply.
    struct Case {
        bool time;
        PlotBox box;
        const char* text;
        const char* message;
    };
    // defaults: appres 0..1000, phase/real/imag -100..100, decay 0..10, others -10..10, windows 2..14
    const Case cases[] = {
        {true, PlotBox::min_appres, "1000", "Minimum appres must be less than maximum"},
        {true, PlotBox::max_appres, "0", "maximum appres must be less than maximum"},
        {false, PlotBox::min_phase, "100", "Minimum phase must be less than maximum"},
        {false, PlotBox::max_phase, "-100", "Maximum phase must be greater than minimum"},
        {false, PlotBox::min_real, "200", "Minimum real must be less than maximum"},
        {false, PlotBox::max_real, "-200", "Maximum real must be greater than minimum"},
        {false, PlotBox::min_imag, "100", "Minimum imag must be less than maximum"},
        {false, PlotBox::max_imag, "-101", "Maximum imag must be greater than minimum"},
        {true, PlotBox::min_decay, "10", "Minimum decay must be less than maximum"},
        {true, PlotBox::max_decay, "0", "Maximum decay must be less than minimum"},
        {true, PlotBox::max_raw_phase, "-10", "Minimum M12 must be less than maximum"},
        {false, PlotBox::min_raw_phase, "10", "Minimum raw phase must be less than maximum"},
        {true, PlotBox::min_decoupled_phase, "11", "Minimum total chargeability must be less than maximum"},
        {false, PlotBox::max_decoupled_phase, "-10", "Minimum decoupled phase must be less than maximum"},
        {true, PlotBox::first_window, "14", "First window must be less than last"},
        {true, PlotBox::first_window, "1", "First window cannot be less than the start window number"},
        {true, PlotBox::last_window, "2", "Last window must be less than first"},
        {true, PlotBox::last_window, "15", "Last window cannot be greater than the end window number"},
        {true, PlotBox::last_window, "12.5", "The specified value is not valid"},
        {true, PlotBox::max_decay, "ten", "The specified value is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plot_box_name(c.box) + std::string(" = ") + c.text);
        // Each case gets a fresh form from defaults, so no earlier accepted edit moves the partner
        // limit being compared against.
        PlotSettingsForm form(Preferences{}, c.time, "M12", kWindows);
        const std::string before = form.box_text(c.box);
        EXPECT_EQ(form.leave_box(c.box, c.text), c.message);
        // A rejected value puts the stored text back and is not counted as an edit.
        EXPECT_EQ(form.box_text(c.box), before);  // back to the stored value
        EXPECT_FALSE(form.changed());
    }

    PlotSettingsForm form(Preferences{}, true, "M12", kWindows);
    EXPECT_EQ(form.leave_box(PlotBox::max_decay, "0"), "Maximum decay must be less than minimum");
    // Leading and trailing blanks are trimmed before the text is compared with the stored "10",
    // which is why this does not count as an edit.
    EXPECT_EQ(form.leave_box(PlotBox::max_decay, " 10 "), "");  // unchanged text: no check, no edit
    EXPECT_FALSE(form.changed());
    // 2.5 is above the minimum of 0, so it is accepted, the box keeps the text as typed, and the
    // form now counts as changed.
    EXPECT_EQ(form.leave_box(PlotBox::max_decay, "2.5"), "");
    EXPECT_EQ(form.box_text(PlotBox::max_decay), "2.5");
    EXPECT_TRUE(form.changed());
}

TEST(PlotSettingsForm, DoneRechecksPairsWithAutoScaleOffThenStores) {
    // a pair that came out of the file equal passes no leave check but fails Done once auto-scale is off
    Preferences stored;
    stored.decay = {true, 5, 5};
    // Both decay limits are 5 and decay auto-scale is on, so the pair is exempt until the switch
    // is turned off.
    PlotSettingsForm form(stored, true, "Mx", kWindows);
    form.set_checked(PlotSwitch::auto_decay, false);
    Preferences out = stored;
    std::string message;
    // The failure leaves out untouched, so nothing is partly stored.
    EXPECT_FALSE(form.done(out, message));
    EXPECT_EQ(message, "Minimum decay must be less than maximum");
    EXPECT_EQ(out, stored);  // nothing stored while the form stays open

    // Turning decay auto-scale back on exempts the equal pair, and the edits below give done
    // something to store.
    form.set_checked(PlotSwitch::auto_decay, true);
    ASSERT_EQ(form.leave_box(PlotBox::first_window, "4"), "");
    form.set_checked(PlotSwitch::include_skipped, false);
    form.set_checked(PlotSwitch::auto_raw_phase, false);
    ASSERT_TRUE(form.done(out, message));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(out.plot_skipped);
    // In time domain the raw-phase switch writes to mask_channel, so raw_phase keeps its stored
    // true.
    EXPECT_FALSE(out.mask_channel.auto_scale);  // time domain: the channel's pair
    EXPECT_TRUE(out.raw_phase.auto_scale);
    EXPECT_EQ(out.first_window, 4);
    // The last window was never edited, but the value filled in from the survey range is stored.
    EXPECT_EQ(out.last_window, 14);

    // complex resistivity: equal real limits from the file fail Done with spectral auto-scale off
    Preferences c;
    c.spectral_imag = {true, 3, 3};
    PlotSettingsForm cform(c, false, "", WindowRange{});
    cform.set_checked(PlotSwitch::auto_spectral, false);
    // The message names imag, so the imag pair is the one checked while spectral auto-scale is
    // off.
    EXPECT_FALSE(cform.done(c, message));
    EXPECT_EQ(message, "Minimum imag must be less than maximum");

    // a time-domain survey without two windows: the window pair does not hold Done back
    for (const WindowRange w : {WindowRange{}, WindowRange{3, 3, false}}) {
        Preferences t;
        PlotSettingsForm tform(t, true, "Mx", w);
        // One switch is changed so that done runs its checks rather than closing at once.
        tform.set_checked(PlotSwitch::include_skipped, false);
        EXPECT_TRUE(tform.done(t, message)) << message;
        EXPECT_FALSE(t.plot_skipped);
    }

    // nothing changed: Done closes without checks
    PlotSettingsForm untouched(c, false, "", WindowRange{});
    EXPECT_TRUE(untouched.done(c, message));
}

}  // namespace
}  // namespace korvel
