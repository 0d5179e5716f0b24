// The ControlResizer on real widgets (offscreen platform). Each test uses a
// form name of its own: the registries live as long as the process.
#include "control_resizer.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// A form of the given inner size holding one resizer.
struct Form {
    // The resizer is created as a child of this widget, so Qt deletes it when the unique_ptr
    // destroys the widget.
    std::unique_ptr<QWidget> widget;
    ControlResizer* resizer = nullptr;

    Form(const char* name, int width, int height) : widget(std::make_unique<QWidget>()) {
        widget->setObjectName(name);
        widget->resize(width, height);
        resizer = new ControlResizer(widget.get());
    }
    QWidget* add(const char* name, int left, int top, int width, int height, QWidget* container = nullptr) {
        // Every added control is a QLabel, parented to the given container or else to the form
        // itself.
        auto* w = new QLabel(container ? container : widget.get());
        w->setObjectName(name);
        w->setGeometry(left, top, width, height);
        return w;
    }
    // Calls ResizeControls itself after the resize, so each test drives the re-layout explicitly
    // rather than through resize events.
    void resize_to(int width, int height) {
        widget->resize(width, height);
        resizer->ResizeControls();
    }
};

// A line drawn by a widget of its own, its end points in properties.
class LineWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double x1 MEMBER x1)
    Q_PROPERTY(double y1 MEMBER y1)
    Q_PROPERTY(double x2 MEMBER x2)
    Q_PROPERTY(double y2 MEMBER y2)
public:
    using QWidget::QWidget;
    // Read and written through the Q_PROPERTY names; linesControlArraysAndContainers checks them
    // after scaling.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A control whose resize handler asks for a re-layout again, as a host's
// handlers do when a move resizes something.
class ReenteringLabel : public QLabel {
public:
    using QLabel::QLabel;
    ControlResizer* resizer = nullptr;
    QWidget* grow_form = nullptr;
    int calls = 0;
protected:
    // Each resize event counts a call. The first one only grows the form to 3000 wide, because
    // grow_form is then cleared. Every one asks the resizer to re-layout from inside the re-layout
    // that caused it.
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        if (!resizer) return;
        ++calls;
        if (grow_form) {
            grow_form->resize(3000, grow_form->height());
            grow_form = nullptr;
        }
        resizer->ResizeControls();
    }
};

}  // namespace

class TestControlResizer : public QObject {
    Q_OBJECT
private slots:
    void scalesFromTheRegisteredGeometry() {
        Form form("FormScale", 9900, 6000);
        QWidget* ok = form.add("Command_ok", 1000, 500, 2000, 400);
        // The first call only records each control's geometry and the form size, which later calls
        // scale from.
        form.resizer->ResizeControls();  // load: registers, nothing moves
        QCOMPARE(ok->geometry(), QRect(1000, 500, 2000, 400));

        // Left 1000 × 150 / 100 = 1500 and width 2000 → 3000; top and height keep ratio 100.
        form.resize_to(14850, 6000);  // ratio 150 across, 100 down
        QCOMPARE(ok->geometry(), QRect(1500, 500, 3000, 400));

        // Scaling starts again from the registered geometry. Height 6000 → 3000 gives 50 % down,
        // so top 500 → 250 and height 400 → 200, while 150 % across holds.
        form.resize_to(14850, 3000);
        QCOMPARE(ok->geometry(), QRect(1500, 250, 3000, 200));
    }

    void ratiosAreWholePercentagesTruncated() {
        Form form("FormTruncate", 1000, 1000);
        QWidget* c = form.add("Text_value", 1000, 333, 500, 101);
        form.resizer->ResizeControls();
        // Left 1000 × 99 / 100 = 990 and width 500 × 99 / 100 = 495; the height ratio stays 100,
        // so 333 and 101 are kept.
        form.resize_to(996, 1000);  // 99.6 % is taken as 99
        QCOMPARE(c->geometry(), QRect(990, 333, 495, 101));
    }

    void repeatedResizesDoNotAccumulateRounding() {
        Form form("FormRepeat", 1000, 1000);
        QWidget* c = form.add("Label_a", 333, 777, 99, 55);
        form.resizer->ResizeControls();
        // The last width, 1337, gives ratio 133 by truncation. The expected rectangle comes from
        // the registered geometry alone, so the sizes 611, 1500 and 999 in between leave no trace.
        for (int w : {1337, 611, 1500, 999, 1337}) form.resize_to(w, w);
        QCOMPARE(c->geometry(), QRect(333 * 133 / 100, 777 * 133 / 100, 99 * 133 / 100, 55 * 133 / 100));
        // Back at the registered size, everything is back where it was designed.
        form.resize_to(1000, 1000);
        QCOMPARE(c->geometry(), QRect(333, 777, 99, 55));
    }

    void hiddenControlsStayHidden() {
        Form form("FormHidden", 9900, 6000);
        // A left of -74000 is handled as 1000 with -75000 added. The 1000 scales to 1500 and the
        // offset is put back, giving -73500, while the width 3000 scales to 4500.
        QWidget* frame = form.add("Frame_output", -74000, 200, 3000, 2000);
        auto* line = new QFrame(form.widget.get());
        line->setObjectName("Line_hidden");
        line->setFrameShape(QFrame::HLine);
        line->setGeometry(-74000, 100, 2000, 3);
        form.resizer->ResizeControls();

        form.resize_to(14850, 6000);
        QCOMPARE(frame->geometry(), QRect(1500 - 75000, 200, 4500, 2000));
        // The hidden line follows the same rule: -74000 becomes 1500 - 75000, and its width 2000
        // becomes 3000.
        QCOMPARE(line->x(), 1500 - 75000);
        QCOMPARE(line->width(), 3000);

        // Brought on screen by the host, it takes its scaled place.
        frame->move(0, 200);
        form.resize_to(9900 * 2, 6000);
        QCOMPARE(frame->geometry(), QRect(2000, 200, 6000, 2000));
    }

    void minimisedFormIsLeftAlone() {
        Form form("FormMinimised", 1000, 1000);
        QWidget* c = form.add("Label_m", 100, 100, 100, 100);
        form.resizer->ResizeControls();
        // While minimised, resizing moves nothing.
        form.widget->setWindowState(Qt::WindowMinimized);
        form.resize_to(2000, 2000);
        QCOMPARE(c->geometry(), QRect(100, 100, 100, 100));

        form.widget->setWindowState(Qt::WindowNoState);
        // At y 30000 the form is also left alone. Once it is back at 0, 0, doubling gives 200 %
        // and the control becomes 200, 200, 200, 200.
        form.widget->move(0, 30000);  // the minimised position of a child form
        form.resize_to(2000, 2000);
        QCOMPARE(c->geometry(), QRect(100, 100, 100, 100));

        form.widget->move(0, 0);
        form.resize_to(2000, 2000);
        QCOMPARE(c->geometry(), QRect(200, 200, 200, 200));
    }

    void linesControlArraysAndContainers() {
        Form form("FormShapes", 1000, 1000);
        auto* hline = new QFrame(form.widget.get());
        hline->setObjectName("Line_h");
        hline->setFrameShape(QFrame::HLine);
        hline->setGeometry(100, 199, 400, 3);  // from (100, 200) to (500, 200)
        auto* vline = new QFrame(form.widget.get());
        vline->setObjectName("Line_v");
        vline->setFrameShape(QFrame::VLine);
        vline->setGeometry(299, 100, 3, 200);
        auto* drawn = new LineWidget(form.widget.get());
        drawn->setObjectName("Line_drawn");
        drawn->x1 = 10; drawn->y1 = 20; drawn->x2 = 30; drawn->y2 = 40;

        // Two controls of one array, told apart by index.
        QWidget* first = form.add("Option_kind", 100, 600, 100, 20);
        QWidget* second = form.add("Option_kind", 300, 600, 100, 20);
        first->setProperty("controlIndex", 0);
        second->setProperty("controlIndex", 1);
        // A control inside a container is scaled within the container.
        QWidget* box = form.add("Frame_box", 500, 500, 400, 400);
        QWidget* inner = form.add("Text_inner", 40, 40, 100, 20, box);
        // Controls placed by a layout, and Qt's own inner parts, are not touched.
        auto* laid = new QWidget(form.widget.get());
        laid->setObjectName("Frame_laid");
        laid->setGeometry(0, 900, 300, 50);
        auto* layout = new QHBoxLayout(laid);
        auto* in_layout = new QPushButton("x", laid);
        in_layout->setObjectName("Command_laid");
        layout->addWidget(in_layout);
        layout->activate();
        const QRect laid_geometry = in_layout->geometry();
        auto* combo = new QComboBox(form.widget.get());
        combo->setObjectName("Combo_fixed");
        combo->setFixedHeight(22);
        combo->setGeometry(100, 700, 200, 22);

        // The shapes are scaled by 200 % across and 150 % down.
        form.resizer->ResizeControls();
        form.resize_to(2000, 1500);

        // The horizontal line from (100, 200) to (500, 200) becomes (200, 300) to (1000, 300),
        // drawn from y 299 with its thickness of 3 kept. The vertical line's x of 300 becomes 600
        // and its span 100–300 becomes 150–450, again 3 wide.
        QCOMPARE(hline->geometry(), QRect(200, 299, 800, 3));
        QCOMPARE(vline->geometry(), QRect(599, 150, 3, 300));
        // The drawn end points scale like coordinates: x 10 → 20 and 30 → 60, y 20 → 30 and 40 →
        // 60.
        QCOMPARE(drawn->x1, 20.0);
        QCOMPARE(drawn->y1, 30.0);
        QCOMPARE(drawn->x2, 60.0);
        QCOMPARE(drawn->y2, 60.0);
        // Both array members share one name but keep separate entries by controlIndex. The left
        // values 100 and 300 become 200 and 600, and top 600 becomes 900.
        QCOMPARE(first->geometry(), QRect(200, 900, 200, 30));
        QCOMPARE(second->geometry(), QRect(600, 900, 200, 30));
        // Inside the box, 40, 40, 100, 20 scales by the same ratios to 80, 60, 200, 30.
        QCOMPARE(inner->geometry(), QRect(80, 60, 200, 30));
        // The layout-placed button keeps the geometry its layout gave it. The fixed-height combo
        // keeps height 22 while left 100 → 200, top 700 → 1050 and width 200 → 400.
        QCOMPARE(in_layout->geometry(), laid_geometry);
        QCOMPARE(combo->geometry(), QRect(200, 1050, 400, 22));
    }

    void resetMakesTheCurrentLayoutTheReference() {
        Form form("FormReset", 1000, 1000);
        QWidget* c = form.add("Label_r", 100, 100, 100, 100);
        form.resizer->ResizeControls();
        form.resize_to(2000, 2000);
        QCOMPARE(c->geometry(), QRect(200, 200, 200, 200));

        c->move(300, 300);
        QWidget* late = form.add("Label_late", 50, 50, 10, 10);
        // ResetControls takes the current geometry and the 2000 × 2000 form as the new reference.
        // c at 300, 300, 200, 200 then scales by 150 % to 450, 450, 300, 300, and late, registered
        // here, goes from 50 to 75.
        form.resizer->ResetControls();
        form.resize_to(3000, 3000);  // 150 % of the new reference
        QCOMPARE(c->geometry(), QRect(450, 450, 300, 300));
        QCOMPARE(late->geometry(), QRect(75, 75, 15, 15));

        // A form not seen before is registered by ResetControls as by ResizeControls.
        Form fresh("FormResetFirst", 500, 500);
        QWidget* d = fresh.add("Label_d", 10, 10, 10, 10);
        // The new form's 500 × 500 becomes its reference, so 1000 across gives 200 % and Label_d's
        // left and width go from 10 to 20.
        fresh.resizer->ResetControls();
        fresh.resize_to(1000, 500);
        QCOMPARE(d->geometry(), QRect(20, 10, 20, 10));
    }

    void formsOfOneNameShareTheirEntries() {
        {
            Form form("FormAgain", 1000, 1000);
            form.add("Label_x", 100, 100, 100, 100);
            form.resizer->ResizeControls();
        }
        // Loaded again, maybe laid out differently: the first registration holds.
        Form again("FormAgain", 2000, 1000);
        QWidget* c = again.add("Label_x", 555, 100, 100, 100);
        again.resizer->ResizeControls();
        QCOMPARE(c->geometry(), QRect(200, 100, 200, 100));
    }

    void busyFlagStopsReentry() {
        Form form("FormBusy", 1000, 1000);
        QWidget* before = form.add("Label_before", 100, 100, 100, 100);
        auto* c = new ReenteringLabel(form.widget.get());
        c->setObjectName("Label_busy");
        c->setGeometry(300, 100, 100, 100);
        form.widget->show();  // resize events reach shown widgets at once
        form.resizer->ResizeControls();
        // Wired up only after registration, so the handler stays quiet during the first call.
        c->resizer = form.resizer;
        c->grow_form = form.widget.get();
        form.resize_to(1500, 1000);
        // The handler grew the form to 3000 and asked again in the middle of
        // the re-layout; that request was ignored, so both controls took 150 %.
        QVERIFY(c->calls > 0);
        QCOMPARE(before->geometry(), QRect(150, 100, 150, 100));
        QCOMPARE(c->geometry(), QRect(450, 100, 150, 100));
        // The flag is cleared again afterwards.
        form.resizer->ResizeControls();
        QCOMPARE(before->geometry(), QRect(300, 100, 300, 100));
    }

    void mdiChildSpreadsItsControlsOverTheForm() {
        QMdiArea area;
        area.resize(1200, 900);
        auto* form = new QWidget;
        form->setObjectName("FormMdi");
        auto* resizer = new ControlResizer(form);
        auto* c = new QLabel(form);
        c->setObjectName("Label_mdi");
        c->setGeometry(10, 10, 100, 100);
        QMdiSubWindow* sub = area.addSubWindow(form);
        Q_UNUSED(sub);
        form->resize(420, 820);
        resizer->ResizeControls();
        // Registered as if the controls reached across the form: extent
        // 10 + 100 + 100 wide and 10 + 100 + 300 high, the form twice that.
        QCOMPARE(c->geometry(), QRect(10, 10, 100, 100));
        form->resize(840, 1640);
        resizer->ResizeControls();
        QCOMPARE(c->geometry(), QRect(40, 40, 400, 400));
    }

    void aboutShowsTheControlName() {
        QCOMPARE(ControlResizer::aboutText().split('\n').first(), QString("Control Re-Sizer"));
        Form form("FormAbout", 100, 100);
        QString shown;
        // The single-shot timer fires once the message box's modal loop is running. It reads the
        // box's text and accepts it, so About returns and the test does not block.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        form.resizer->About();
        QCOMPARE(shown.split('\n').first(), QString("Control Re-Sizer"));
    }

    void registrationEntryPoints() {
        QCOMPARE(QString(ControlResizer::kClassId), QString("VRNControlResizer.ControlResizer"));
        // Before DllRegisterServer the class is unknown, and creating it by id gives null.
        QVERIFY(!VrnIsClassRegistered("VRNControlResizer.ControlResizer"));
        QVERIFY(VrnCreateRegisteredControl("VRNControlResizer.ControlResizer", nullptr) == nullptr);

        QCOMPARE(DllRegisterServer(), 0L);
        QVERIFY(VrnIsClassRegistered("VRNControlResizer.ControlResizer"));
        QWidget host;
        const int live = ControlResizer::liveInstances();
        QWidget* made = VrnCreateRegisteredControl("VRNControlResizer.ControlResizer", &host);
        QVERIFY(qobject_cast<ControlResizer*>(made) != nullptr);
        QCOMPARE(made->parentWidget(), &host);
        QCOMPARE(ControlResizer::liveInstances(), live + 1);
        // DllCanUnloadNow reports 1 while a control made through the registration is alive.
        QCOMPARE(DllCanUnloadNow(), 1L);
        delete made;
        QCOMPARE(ControlResizer::liveInstances(), live);

        VrnCreateControl factory = nullptr;
        QCOMPARE(DllGetClassObject("VRNControlResizer.ControlResizer", &factory), 0L);
        QVERIFY(factory != nullptr);
        // factory(nullptr) makes an unparented control, which is deleted at once.
        delete factory(nullptr);
        QVERIFY(DllGetClassObject("Other.Control", &factory) != 0);
        QVERIFY(factory == nullptr);

        QCOMPARE(DllUnregisterServer(), 0L);
        QVERIFY(!VrnIsClassRegistered("VRNControlResizer.ControlResizer"));
        // After unregistering, 0 is expected only if no ControlResizer is alive.
        QCOMPARE(DllCanUnloadNow(), ControlResizer::liveInstances() == 0 ? 0L : 1L);
    }

    void keepsItsIconSizeAndStaysInvisible() {
        QWidget form;
        auto* r = new ControlResizer(&form);
        r->resize(300, 10);
        // The resize to 300 × 10 is undone: the control keeps 32 × 32, and showing the form does
        // not make it visible.
        QCOMPARE(r->size(), QSize(32, 32));
        form.show();
        QVERIFY(!r->isVisible());
    }
};

QTEST_MAIN(TestControlResizer)
#include "test_control_resizer.moc"
