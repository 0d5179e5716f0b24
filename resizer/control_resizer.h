#pragma once
// ControlResizer: re-lays out a form's controls when the form is resized.

#include <QWidget>

#if defined(VRNCONTROLRESIZER_BUILD)
#define VRN_RESIZER_EXPORT __attribute__((visibility("default")))
#else
#define VRN_RESIZER_EXPORT
#endif

class VRN_RESIZER_EXPORT ControlResizer : public QWidget {
    Q_OBJECT
public:
    explicit ControlResizer(QWidget* parent = nullptr);
};
