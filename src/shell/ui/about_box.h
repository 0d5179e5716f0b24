#pragma once
// AboutBox: version, system and memory figures; "OK" or any key closes it.

#include <QDialog>

#include <string>

class QLabel;

namespace korvel::ui {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    AboutBox(QWidget* parent, const std::string& version_label);
    QString version_text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* version_ = nullptr;
};

// Shows the box modally, 600 twips in from the main window's client area.
void show_about_box(QWidget* main_window, const std::string& version_label);

}  // namespace korvel::ui
