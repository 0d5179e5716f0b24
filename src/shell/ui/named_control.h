#pragma once
// A widget given its control name: the working form binds the form state to
// widgets by these names, so every frame builds its controls through this.

#include <QString>
#include <QWidget>

#include <string>

namespace korvel::ui {

template <class W>
W* named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}
template <class W>
W* named(W* w, const char* name) {
    return named(w, QString::fromUtf8(name));
}
template <class W>
W* named(W* w, const std::string& name) {
    return named(w, QString::fromStdString(name));
}

}  // namespace korvel::ui
