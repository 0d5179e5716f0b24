#pragma once
// "Import Data Locations": the location file, its column settings and a
// preview of its first lines; "Import Data Locations" runs the core import
// (checks, one transaction, progress) and "Done" closes the form. While the
// import runs the form's buttons are off, Esc stops the import (nothing of
// it is kept) and the form cannot be closed.

#include <QDialog>

#include <chrono>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace korvel {
class Database;
class Interaction;
}  // namespace korvel

namespace korvel::ui {

class ImportLocationsForm : public QDialog {
    Q_OBJECT
public:
    // abort is the run's Esc flag, polled by the import while it yields.
    ImportLocationsForm(Database& db, Interaction& ui, bool& abort, QWidget* parent = nullptr);

    static void run(Database& db, Interaction& ui, bool& abort, QWidget* parent);

    // The file chooser ("..." or a double click on the file name).
    void choose_file();
    // "Import Data Locations".
    void import_clicked();
    bool importing() const { return importing_; }
    // How often at most the import turns the event loop (and looks for Esc).
    std::chrono::milliseconds yield_interval{100};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLineEdit* box(const char* name, const char* text, const char* tip);
    void set_working(bool working);

    Database& db_;
    Interaction& ui_;
    bool& abort_;
    bool importing_ = false;
    QLineEdit* file_ = nullptr;
    QLineEdit* first_line_ = nullptr;
    QLineEdit* local_x_ = nullptr;
    QLineEdit* local_y_ = nullptr;
    QLineEdit* map_x_ = nullptr;
    QLineEdit* map_y_ = nullptr;
    QLineEdit* elevation_ = nullptr;
    QCheckBox* geosoft_line_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* select_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace korvel::ui
