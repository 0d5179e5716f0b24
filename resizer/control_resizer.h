#pragma once
// ControlResizer: a small invisible control that re-lays out the controls of
// the form holding it when the form is resized. The form calls
// ResizeControls() from its load (show) and resize handlers; every control is
// then moved and sized in proportion to the change of the form's inner size
// since the form was first seen.
//
// Class identifier: "VRNControlResizer.ControlResizer".
//
// How a form delivers its controls:
//   - The form is the widget the resizer is created in (its parent), unless
//     setForm() names another one. Forms are told apart by object name (the
//     class name when the object name is empty); a form shown again under the
//     same name reuses its registered geometry.
//   - A control is every descendant widget of the form with an object name
//     that does not begin with "qt_" (Qt's own inner parts), that is not a
//     window of its own, not placed by a layout (the layout already scales it)
//     and not a ControlResizer. Coordinates are relative to the control's own
//     container, as the form's designer placed them.
//   - Controls of one control array share an object name and carry their
//     index in the dynamic property "controlIndex" (int).
//   - Line shapes: a QFrame whose frame shape is HLine or VLine is a line from
//     (X1, Y1) to (X2, Y2) through the middle of its thickness; any other
//     widget with the properties "x1", "y1", "x2", "y2" is a line widget whose
//     end points are set through those properties.
//   - Units are the host's (pixels for Qt forms); the rule numbers below are
//     applied as they stand: a control whose Left is below -6000 when it is
//     registered is hidden off-screen and stays so (its Left is kept 75000
//     lower than its scaled place); a form whose Top is 30000 or more, or that
//     is minimised, is left alone.
//
// The registries of forms and controls and the busy flag are shared by every
// ControlResizer of the process and live until the process ends.

#include <QString>
#include <QWidget>

#if defined(VRNCONTROLRESIZER_BUILD)
#define VRN_RESIZER_EXPORT __attribute__((visibility("default")))
#else
#define VRN_RESIZER_EXPORT
#endif

class QPaintEvent;
class QResizeEvent;

class VRN_RESIZER_EXPORT ControlResizer : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kClassId = "VRNControlResizer.ControlResizer";

    explicit ControlResizer(QWidget* parent = nullptr);
    ~ControlResizer() override;

    // The form whose controls are re-laid out; the parent widget by default.
    void setForm(QWidget* form);
    QWidget* form() const;

    // Shows the about box: "Control Re-Sizer" and the library's version.
    Q_INVOKABLE void About();
    // Moves and sizes the form's controls for its current inner size.
    Q_INVOKABLE void ResizeControls();
    // Makes the current layout the reference for later resizes.
    Q_INVOKABLE void ResetControls();

    // The text of the about box; its first line is "Control Re-Sizer".
    static QString aboutText();
    // Number of ControlResizer objects alive in the process.
    static int liveInstances();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* form_ = nullptr;
    bool form_chosen_ = false;
};

// Component entry points. Registration records the class in the process's
// class registry so that a host can create it by its identifier; the class
// object is a factory function creating the control in a parent widget.
extern "C" {
using VrnCreateControl = QWidget* (*)(QWidget* parent);

// 0 on success. Adds "VRNControlResizer.ControlResizer" to the class registry.
VRN_RESIZER_EXPORT long DllRegisterServer();
// 0 on success. Removes the class from the class registry.
VRN_RESIZER_EXPORT long DllUnregisterServer();
// The factory of the class with the given identifier: 0 and *factory set, or
// a non-zero code (and *factory null) for an identifier this library lacks.
VRN_RESIZER_EXPORT long DllGetClassObject(const char* class_id, VrnCreateControl* factory);
// 0 when no control of this library is alive (the library may be unloaded), else 1.
VRN_RESIZER_EXPORT long DllCanUnloadNow();

// Creates a registered class by identifier in the parent; null when the
// identifier is not registered.
VRN_RESIZER_EXPORT QWidget* VrnCreateRegisteredControl(const char* class_id, QWidget* parent);
// True when the identifier is in the class registry.
VRN_RESIZER_EXPORT bool VrnIsClassRegistered(const char* class_id);
}
