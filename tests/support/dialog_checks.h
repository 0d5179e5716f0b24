#pragma once
// Checks made inside a callback that drives a modal dialog. A QVERIFY there
// would return from the callback before the clicks that close the dialog,
// and the test would hang instead of failing; so the callback records what
// it saw and the test asserts once the dialog has returned:
//
//     DialogChecks seen;
//     QTimer::singleShot(0, [&] { seen.ran(); seen.check(box->isHidden(), "box hidden"); ...; close(); });
//     run_the_dialog();
//     QVERIFY2(seen.passed(), seen.report());

#include <QString>
#include <QStringList>

namespace korvel::testing {

class DialogChecks {
public:
    // The callback ran (a dialog that never showed fails too).
    void ran() { ran_ = true; }
    void check(bool ok, const char* what) {
        if (!ok) failures_ << QString::fromUtf8(what);
    }
    void compare(const QString& actual, const QString& expected, const char* what) {
        if (actual != expected)
            failures_ << QString("%1: \"%2\", expected \"%3\"").arg(QString::fromUtf8(what), actual, expected);
    }
    bool passed() const { return ran_ && failures_.isEmpty(); }
    // For QVERIFY2: what failed, or that the callback never ran.
    const char* report() {
        text_ = (ran_ ? failures_.join("; ") : QString("the dialog callback did not run")).toUtf8();
        return text_.constData();
    }

private:
    bool ran_ = false;
    QStringList failures_;
    QByteArray text_;
};

}  // namespace korvel::testing
