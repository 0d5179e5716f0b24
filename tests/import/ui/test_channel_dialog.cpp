// "Select Channels to Store": boxes enabled up to the highest channel,
// ticks taken from and written back to the selection.

#include "import/ui/channel_dialog.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

using korvel::kMaxChannels;
using korvel::ui::ChannelDialog;

class TestChannelDialog : public QObject {
    Q_OBJECT
private slots:
    // The selection is indexed by channel number, so it has kMaxChannels + 1 entries. Every
    // channel is ticked except 3. The dialog gets 6 as the highest channel, so boxes 1 to 6 are
    // enabled. Box 7 and above are disabled and unticked even though their entries are 1.
    void boxes_follow_the_scan_and_the_selection() {
        std::array<int, kMaxChannels + 1> selected{};
        selected.fill(1);
        selected[3] = 0;
        ChannelDialog d(6, selected);
        QCOMPARE(d.windowTitle(), QString("Select Channels to Store"));
        QCOMPARE(d.box(1)->text(), QString("Channel 1"));
        QVERIFY(d.box(1)->isEnabled() && d.box(1)->isChecked());
        QVERIFY(d.box(3)->isEnabled() && !d.box(3)->isChecked());
        QVERIFY(d.box(6)->isEnabled());
        QVERIFY(!d.box(7)->isEnabled() && !d.box(7)->isChecked());
        QVERIFY(!d.box(24)->isEnabled());
        auto* go = d.findChild<QPushButton*>("Command2");
        QVERIFY(go && go->isDefault());
        QCOMPARE(go->text(), QString("Continue"));

        d.box(1)->setChecked(false);
        d.box(3)->setChecked(true);
        // Only channels up to the highest one are written back. Entry 1 becomes 0, entry 3 becomes
        // 1, and entry 7 keeps its 1.
        d.write_back(selected);
        QCOMPARE(selected[1], 0);
        QCOMPARE(selected[3], 1);
        QCOMPARE(selected[6], 1);
        QCOMPARE(selected[7], 1);  // beyond the highest channel: untouched
    }

    void cancel_leaves_the_selection() {
        std::array<int, kMaxChannels + 1> selected{};
        selected.fill(1);
        bool shown = false;
        // The zero-delay timer fires inside choose's modal loop, then unticks box 2 and clicks
        // Command1. choose then returns false and entry 2 keeps its 1. shown proves the dialog
        // opened, so the test cannot pass because the timer found no modal widget.
        QTimer::singleShot(0, [&shown] {
            auto* d = qobject_cast<ChannelDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            shown = true;
            d->box(2)->setChecked(false);
            d->findChild<QPushButton*>("Command1")->click();
        });
        QVERIFY(!ChannelDialog::choose(4, selected));
        QVERIFY(shown);
        QCOMPARE(selected[2], 1);
    }
};

QTEST_MAIN(TestChannelDialog)
#include "test_channel_dialog.moc"
