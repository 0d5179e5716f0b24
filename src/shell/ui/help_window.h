#pragma once
// The help window: the program's HTML help pages in a browser with a topic
// list, opened by F1 and Help > Search for Help.

#include <QDialog>

class QTextBrowser;
class QListWidget;

namespace korvel::ui {

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent);
    // Shows a page of the help folder ("import.html"); the contents page when empty.
    void show_topic(const QString& page);
    QString current_page() const;
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
    QListWidget* topics_ = nullptr;
};

// The page F1 opens for the frame that shows ("Frame_store_2" -> thresholds).
QString help_page_for_frame(const QString& frame_name);

}  // namespace korvel::ui
