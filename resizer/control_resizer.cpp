/*
 * Keeps geometry of forms and their controls, as first seen, in process-wide registries, and on
 * each ResizeControls call moves every registered control by the percentage change of its form's
 * inner size since that form was registered. The first call for a form name registers the form and
 * its controls. For a sizable MDI child, that first call also stretches the registered positions
 * to the form's frame. Later calls compute whole-percent horizontal and vertical ratios and apply
 * them to the stored, not current, geometry, so repeated resizes never accumulate rounding.
 * ResetControls makes the current layout the new reference. A mutex-guarded map from class
 * identifier to factory backs the component entry points.
 */
#include "control_resizer.h"

#include <QFrame>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kHiddenLeft = -6000;      // a Left below this is off-screen
constexpr int kHiddenOffset = 75000;    // registered Lefts of hidden controls are kept this much higher
constexpr int kMinimisedTop = 30000;    // a form at or below this Top is minimised
constexpr int kExtentMarginX = 100;     // stretch preparation: room right of the rightmost control
constexpr int kExtentMarginY = 300;     // and below the lowest one
constexpr int kIconSize = 32;

// height and width hold the outer frame size; scale_height and scale_width hold the inner size,
// which is the base of every ratio computed in ResizeControls.
struct FormEntry {
    QString name;
    long top = 0, left = 0, height = 0, width = 0;
    long scale_height = 0, scale_width = 0;
    // Ratios of the last re-layout, so that a form brought back to its
    // registered size also brings its controls back.
    long applied_hr = 100, applied_vr = 100;
};

// Top, Left, Height, Width; for lines Y1, X1, Y2, X2 in the same slots.
struct ControlEntry {
    QString name;
    int index = -1;  // -1: not part of a control array
    QString form_name;
    long top = 0, left = 0, height = 0, width = 0;
};

// busy turns away nested ResizeControls calls; live counts ControlResizer objects and is what
// DllCanUnloadNow reports.
struct Registries {
    std::vector<FormEntry> forms;
    std::vector<ControlEntry> controls;
    bool busy = false;
    int live = 0;
};

// Created on first use and never cleared, so an entry outlives its form and is reused when a form
// of the same name appears again.
Registries& registries() {
    static Registries r;
    return r;
}

// The class registry of the component entry points.
struct ClassRegistry {
    std::mutex lock;
    std::map<std::string, VrnCreateControl> classes;
};

// The lock is taken around each read or write of classes by the entry points below.
ClassRegistry& class_registry() {
    static ClassRegistry r;
    return r;
}

QWidget* create_control_resizer(QWidget* parent) { return new ControlResizer(parent); }

// An empty object name falls back to the class name, so two unnamed forms of one class share a
// single registry entry.
QString form_name_of(const QWidget* form) {
    const QString name = form->objectName();
    return name.isEmpty() ? QString::fromLatin1(form->metaObject()->className()) : name;
}

// A missing or non-integer "controlIndex" yields -1, which is the same as not belonging to a
// control array.
int index_of(const QWidget* control) {
    const QVariant v = control->property("controlIndex");
    bool ok = false;
    const int i = v.isValid() ? v.toInt(&ok) : -1;
    return ok ? i : -1;
}

// Descends into nested layouts, so a widget anywhere in the layout tree counts as held.
bool layout_holds(const QLayout* layout, const QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item == nullptr) continue;
        if (item->widget() == w) return true;
        if (const QLayout* inner = item->layout(); inner && layout_holds(inner, w)) return true;
    }
    return false;
}

// A widget in its parent's layout is skipped because the layout already sizes it; windows,
// resizers, unnamed widgets and Qt's "qt_" parts are skipped too.
bool is_control(const QWidget* w) {
    if (w->isWindow() || qobject_cast<const ControlResizer*>(w) != nullptr) return false;
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) return false;
    const QWidget* parent = w->parentWidget();
    if (parent && parent->layout() && layout_holds(parent->layout(), w)) return false;
    return true;
}

// findChildren is recursive, so each candidate's ancestor chain is walked up to the form. A
// control is dropped when any ancestor below the form is a window.
std::vector<QWidget*> controls_of(QWidget* form) {
    std::vector<QWidget*> out;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!is_control(w)) continue;
        // Only controls of this form, not of a window nested inside it.
        QWidget* p = w->parentWidget();
        bool nested = false;
        while (p && p != form) {
            if (p->isWindow()) nested = true;
            p = p->parentWidget();
        }
        if (!nested && p == form) out.push_back(w);
    }
    return out;
}

enum class LineKind { none, frame_h, frame_v, properties };

// The QFrame test comes first, so an HLine or VLine frame that also carries x1..y2 properties is
// still handled as a frame line.
LineKind line_kind(const QWidget* w) {
    if (const auto* frame = qobject_cast<const QFrame*>(w)) {
        if (frame->frameShape() == QFrame::HLine) return LineKind::frame_h;
        if (frame->frameShape() == QFrame::VLine) return LineKind::frame_v;
    }
    if (w->property("x1").isValid() && w->property("y1").isValid() &&
        w->property("x2").isValid() && w->property("y2").isValid())
        return LineKind::properties;
    return LineKind::none;
}

struct Line {
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Frame lines run through the middle of their thickness. Example: an HLine at geometry (10, 20,
// 100, 4) gives (10, 22) to (110, 22), with the half-thickness truncated by integer division.
Line line_of(const QWidget* w, LineKind kind) {
    const QRect g = w->geometry();
    switch (kind) {
    case LineKind::frame_h:
        return {g.x(), g.y() + g.height() / 2, g.x() + g.width(), g.y() + g.height() / 2};
    case LineKind::frame_v:
        return {g.x() + g.width() / 2, g.y(), g.x() + g.width() / 2, g.y() + g.height()};
    case LineKind::properties:
        return {std::lround(w->property("x1").toDouble()), std::lround(w->property("y1").toDouble()),
                std::lround(w->property("x2").toDouble()), std::lround(w->property("y2").toDouble())};
    case LineKind::none:
        break;
    }
    return {};
}

// A frame keeps its current thickness and is centred on y1 (or x1); its length is |x2 − x1| (or
// |y2 − y1|), at least 1. Example: (10, 22) to (110, 22) with thickness 4 gives setGeometry(10,
// 20, 100, 4). For an HLine, y2 is not used.
void set_line(QWidget* w, LineKind kind, const Line& l) {
    switch (kind) {
    case LineKind::frame_h: {
        const int thickness = w->height();
        const int x = static_cast<int>(std::min(l.x1, l.x2));
        const int width = std::max(1, static_cast<int>(std::labs(l.x2 - l.x1)));
        w->setGeometry(x, static_cast<int>(l.y1) - thickness / 2, width, thickness);
        break;
    }
    case LineKind::frame_v: {
        const int thickness = w->width();
        const int y = static_cast<int>(std::min(l.y1, l.y2));
        const int height = std::max(1, static_cast<int>(std::labs(l.y2 - l.y1)));
        w->setGeometry(static_cast<int>(l.x1) - thickness / 2, y, thickness, height);
        break;
    }
    case LineKind::properties:
        w->setProperty("x1", QVariant::fromValue<double>(l.x1));
        w->setProperty("y1", QVariant::fromValue<double>(l.y1));
        w->setProperty("x2", QVariant::fromValue<double>(l.x2));
        w->setProperty("y2", QVariant::fromValue<double>(l.y2));
        break;
    case LineKind::none:
        break;
    }
}

// The control's current geometry in registry form, with the hidden-control rule.
void measure(const QWidget* w, ControlEntry& e) {
    // For lines, Y1, X1, Y2 and X2 go into top, left, height and width. When X1 is hidden, both X
    // values are raised; for an ordinary control only Left is. Example: a Left of -7000 is stored
    // as 68000.
    const LineKind kind = line_kind(w);
    if (kind != LineKind::none) {
        const Line l = line_of(w, kind);
        e.top = l.y1;
        e.left = l.x1;
        e.height = l.y2;
        e.width = l.x2;
        if (l.x1 < kHiddenLeft) {
            e.left += kHiddenOffset;
            e.width += kHiddenOffset;
        }
        return;
    }
    e.top = w->y();
    e.left = w->x();
    e.height = w->height();
    e.width = w->width();
    if (e.left < kHiddenLeft) e.left += kHiddenOffset;
}

// Linear search; the first entry with the name is returned.
FormEntry* find_form(const QString& name) {
    for (auto& f : registries().forms)
        if (f.name == name) return &f;
    return nullptr;
}

// The entry of a control: same form and name, and the same index where the
// control has one; a control without an index takes the first such entry.
ControlEntry* find_control(const QString& form_name, const QWidget* w) {
    const QString name = w->objectName();
    const int index = index_of(w);
    for (auto& c : registries().controls) {
        if (c.form_name != form_name || c.name != name) continue;
        if (index < 0 || c.index == index) return &c;
    }
    return nullptr;
}

// Reads the frame size for height and width and the inner size for the scale base, so a form's
// title bar and borders never enter the ratios.
void store_form_geometry(const QWidget* form, FormEntry& f) {
    f.top = form->y();
    f.left = form->x();
    f.height = form->frameGeometry().height();
    f.width = form->frameGeometry().width();
    f.scale_height = form->height();
    f.scale_width = form->width();
}

// Appends without a duplicate check; every caller first finds no entry with find_control.
void register_control(const QString& form_name, QWidget* w) {
    ControlEntry e;
    e.name = w->objectName();
    e.index = index_of(w);
    e.form_name = form_name;
    measure(w, e);
    registries().controls.push_back(e);
    // The property is cleared only when the widget's meta-object declares it.
    if (w->metaObject()->indexOfProperty("integralHeight") >= 0) w->setProperty("integralHeight", false);
}

// Whole percentage, truncated: round(current × 100) \ registered.
long ratio_of(long current, long registered) {
    if (registered == 0) return 100;  // a form registered with no size cannot be scaled from
    // Example: an inner width of 450 against a registered 400 gives 45000 / 400 = 112. A width of
    // 399 gives 99, because the result is truncated rather than rounded.
    return (current * 100) / registered;
}

// Example: scaled(112, 200) = 22400 / 100 = 224. Integer division truncates toward zero, including
// for negative coordinates.
long scaled(long ratio, long value) { return (ratio * value) / 100; }

bool is_minimised(const QWidget* form) {
    return form->y() >= kMinimisedTop || form->isMinimized() ||
           (form->window() && form->window()->isMinimized());
}

// Only a form inside a QMdiSubWindow can stretch. A sub-window is fixed when its minimum and
// maximum sizes match or it has the fixed-size dialog hint.
bool stretches_on_register(const QWidget* form) {
    const auto* sub = qobject_cast<const QMdiSubWindow*>(form->parentWidget());
    if (sub == nullptr) return false;
    const bool fixed = sub->minimumSize() == sub->maximumSize() ||
                       sub->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
    return !fixed;
}

// Works from the registered entry, never from current geometry. A control that is hidden now has
// the offset taken back out of its scaled Left (and X2 for lines), so it stays off-screen.
void move_control(QWidget* w, const ControlEntry& e, long hr, long vr) {
    const LineKind kind = line_kind(w);
    if (kind != LineKind::none) {
        Line l{scaled(hr, e.left), scaled(vr, e.top), scaled(hr, e.width), scaled(vr, e.height)};
        if (line_of(w, kind).x1 <= kHiddenLeft) {
            l.x1 -= kHiddenOffset;
            l.x2 -= kHiddenOffset;
        }
        set_line(w, kind, l);
        return;
    }
    long left = scaled(hr, e.left);
    if (w->x() < kHiddenLeft) left -= kHiddenOffset;
    const long top = scaled(vr, e.top);
    const long width = scaled(hr, e.width);
    const long height = scaled(vr, e.height);
    // A control of fixed height (a combo box, say) keeps its height; one of
    // fixed size keeps its size and is only moved.
    const bool fixed_height = w->minimumHeight() == w->maximumHeight();
    const bool fixed_width = w->minimumWidth() == w->maximumWidth();
    // Equal minimum and maximum in both directions means the control is only moved. A fixed height
    // alone keeps the current height but still takes the scaled width.
    if (fixed_height && fixed_width) {
        w->move(static_cast<int>(left), static_cast<int>(top));
    } else if (fixed_height) {
        w->setGeometry(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                       w->height());
    } else {
        w->setGeometry(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                       static_cast<int>(height));
    }
}

// Clears the busy flag on every way out.
struct BusyGuard {
    // The guard is declared after busy is set, so every return below, the minimised case included,
    // clears the flag.
    ~BusyGuard() { registries().busy = false; }
};

}  // namespace

ControlResizer::ControlResizer(QWidget* parent) : QWidget(parent) {
    ++registries().live;
    setObjectName(QStringLiteral("ControlResizer"));
    setFixedSize(kIconSize, kIconSize);
    // Invisible while the form runs; it only acts through its methods.
    hide();
}

ControlResizer::~ControlResizer() { --registries().live; }

void ControlResizer::setForm(QWidget* form) {
    form_ = form;
    form_chosen_ = true;
}

// Once setForm has been called, its value wins even if it is null, and a null form makes
// ResizeControls and ResetControls return at once.
QWidget* ControlResizer::form() const { return form_chosen_ ? form_ : parentWidget(); }

int ControlResizer::liveInstances() { return registries().live; }

QString ControlResizer::aboutText() {
    return QStringLiteral("Control Re-Sizer\n\nVersion 1.0\n\n"
                          "Moves and sizes the controls of a form in proportion to the form's size.");
}

void ControlResizer::About() {
    QMessageBox::information(form(), QStringLiteral("About"), aboutText());
}

void ControlResizer::ResizeControls() {
    Registries& reg = registries();
    QWidget* f = form();
    // A call made while another is running, for instance one reached through the geometry changes
    // below, returns without doing anything.
    if (f == nullptr || reg.busy) return;
    reg.busy = true;
    BusyGuard guard;
    // A minimised form is neither registered nor moved, so its first registration waits for a
    // normal size.
    if (is_minimised(f)) return;

    const QString form_name = form_name_of(f);
    const bool registering_now = find_form(form_name) == nullptr;
    const std::vector<QWidget*> controls = controls_of(f);

    // Stretch preparation: an MDI child with a sizable border spreads its
    // controls over the whole form, measured from how far they reach now.
    const bool stretch = registering_now && stretches_on_register(f);
    long extent_width = 0;
    long extent_height = 0;
    // The extent is the farthest right and bottom any control reaches, plus the margins; lines
    // count both end points.
    if (stretch) {
        for (QWidget* w : controls) {
            const LineKind kind = line_kind(w);
            if (kind != LineKind::none) {
                const Line l = line_of(w, kind);
                extent_width = std::max({extent_width, l.x1 + kExtentMarginX, l.x2 + kExtentMarginX});
                extent_height = std::max({extent_height, l.y1 + kExtentMarginY, l.y2 + kExtentMarginY});
            } else {
                extent_width = std::max<long>(extent_width, w->x() + w->width() + kExtentMarginX);
                extent_height = std::max<long>(extent_height, w->y() + w->height() + kExtentMarginY);
            }
        }
    }

    if (registering_now) {
        FormEntry entry;
        entry.name = form_name;
        store_form_geometry(f, entry);
        reg.forms.push_back(entry);
        for (QWidget* w : controls)
            if (find_control(form_name, w) == nullptr) register_control(form_name, w);
    }
    // The entry exists here, either just pushed or already present. No form is added after this
    // point, so the reference stays valid.
    FormEntry& entry = *find_form(form_name);
    const long hr = ratio_of(f->width(), entry.scale_width);
    const long vr = ratio_of(f->height(), entry.scale_height);

    // Moves are also needed when the ratios return to 100 after a scaled layout; otherwise the
    // controls would stay at their last scaled places.
    const bool was_scaled = entry.applied_hr != 100 || entry.applied_vr != 100;
    entry.applied_hr = hr;
    entry.applied_vr = vr;
    if (hr != 100 || vr != 100 || was_scaled) {
        for (QWidget* w : controls)
            if (const ControlEntry* e = find_control(form_name, w)) move_control(w, *e, hr, vr);
    }

    // Stretches the registered entries, not the widgets. Example: a frame width of 800 over an
    // extent of 400 gives wx = 2, so a Left of 50 becomes 100. Because a fresh registration has
    // ratios of 100, this takes effect at the next ResizeControls call.
    if (stretch && extent_width > 0 && extent_height > 0) {
        const double wx = static_cast<double>(f->frameGeometry().width()) / extent_width;
        const double wy = static_cast<double>(f->frameGeometry().height()) / extent_height;
        for (auto& c : reg.controls) {
            if (c.form_name != form_name) continue;
            c.left = std::lround(c.left * wx);
            c.width = std::lround(c.width * wx);
            c.top = std::lround(c.top * wy);
            c.height = std::lround(c.height * wy);
        }
    }
}

// An unknown form is registered through ResizeControls. A known one is re-measured in place, picks
// up controls that have appeared since, and has its applied ratios reset so that an unchanged size
// moves nothing. Neither the busy flag nor the minimised rule is checked here.
void ControlResizer::ResetControls() {
    QWidget* f = form();
    if (f == nullptr) return;
    const QString form_name = form_name_of(f);
    FormEntry* entry = find_form(form_name);
    if (entry == nullptr) {
        ResizeControls();
        return;
    }
    store_form_geometry(f, *entry);
    entry->applied_hr = entry->applied_vr = 100;
    for (QWidget* w : controls_of(f)) {
        if (ControlEntry* e = find_control(form_name, w)) {
            measure(w, *e);
        } else {
            register_control(form_name, w);
        }
    }
}

void ControlResizer::resizeEvent(QResizeEvent* event) {
    // The control keeps the size of its icon whatever it is given.
    QWidget::resizeEvent(event);
    // Any size other than the icon's is immediately undone.
    if (event->size() != QSize(kIconSize, kIconSize)) resize(kIconSize, kIconSize);
}

void ControlResizer::paintEvent(QPaintEvent*) {
    // The icon: a frame with an arrow out of its corner, shown in form designers.
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().windowText().color());
    p.drawRect(2, 2, 18, 18);
    p.drawLine(12, 12, 29, 29);
    p.drawLine(29, 29, 22, 29);
    p.drawLine(29, 29, 29, 22);
}

extern "C" {

// Overwrites any earlier registration of the identifier; always returns 0.
long DllRegisterServer() {
    ClassRegistry& r = class_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.classes[ControlResizer::kClassId] = &create_control_resizer;
    return 0;
}

// Erasing an identifier that is not registered does nothing; always returns 0.
long DllUnregisterServer() {
    ClassRegistry& r = class_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.classes.erase(ControlResizer::kClassId);
    return 0;
}

// Does not consult the class registry, so the factory is available even before DllRegisterServer.
// A null factory pointer returns 1 without writing anything.
long DllGetClassObject(const char* class_id, VrnCreateControl* factory) {
    if (factory == nullptr) return 1;
    *factory = nullptr;
    if (class_id == nullptr || std::string(class_id) != ControlResizer::kClassId) return 1;
    *factory = &create_control_resizer;
    return 0;
}

// live rises in each constructor and falls in each destructor.
long DllCanUnloadNow() { return registries().live == 0 ? 0 : 1; }

QWidget* VrnCreateRegisteredControl(const char* class_id, QWidget* parent) {
    if (class_id == nullptr) return nullptr;
    VrnCreateControl create = nullptr;
    {
        ClassRegistry& r = class_registry();
        std::lock_guard<std::mutex> hold(r.lock);
        const auto it = r.classes.find(class_id);
        if (it == r.classes.end()) return nullptr;
        create = it->second;
    }
    // The factory is called after the lock is released, so building the widget never holds the
    // registry lock.
    return create(parent);
}

bool VrnIsClassRegistered(const char* class_id) {
    if (class_id == nullptr) return false;
    ClassRegistry& r = class_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // Takes the lock like the other entry points, so the lookup does not overlap a registration or
    // removal.
    return r.classes.count(class_id) != 0;
}

}  // extern "C"
