/*
 * Shows the program's HTML help pages from the :/help resource folder in a text browser, beside a
 * list of topics. Choosing a topic loads its page through show_topic, Back steps through the
 * browser's history, and Close closes the window. help_page_for_frame turns the name of the
 * working-form frame that shows into the page that belongs to it.
 */
#include "shell/ui/help_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

// One line of the topic list: its title, and the page file name kept in the item's UserRole data.
struct Topic {
    const char* title;
    const char* page;
};

// The list shows the topics in this order.
const Topic kTopics[] = {
    {"Contents", "index.html"},
    {"Starting a survey", "survey.html"},
    {"Importing data", "import.html"},
    {"Thresholds and mask flags", "thresholds.html"},
    {"Statistics and sections", "statistics.html"},
    {"Output files", "output.html"},
    {"Preferences", "preferences.html"},
};

}  // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint) {
    setObjectName("HelpWindow");
    setWindowTitle("KORVEL Help");
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(this);
    topics_ = new QListWidget(split);
    topics_->setObjectName("List_topics");
    for (const auto& t : kTopics) {
        auto* item = new QListWidgetItem(t.title, topics_);
        item->setData(Qt::UserRole, QString(t.page));
    }
    browser_ = new QTextBrowser(split);
    browser_->setObjectName("Text_help");
    // Relative links inside a page resolve within the help resource folder.
    browser_->setSearchPaths({":/help"});
    // Links leading outside are handed to the desktop's opener instead of loading in the browser.
    browser_->setOpenExternalLinks(true);
    split->addWidget(topics_);
    split->addWidget(browser_);
    // The browser takes any added width; the list starts at 180 of 740 pixels.
    split->setStretchFactor(1, 1);
    split->setSizes({180, 560});
    layout->addWidget(split, 1);

    auto* row = new QHBoxLayout;
    auto* back = new QPushButton("< Back", this);
    auto* close = new QPushButton("Close", this);
    row->addWidget(back);
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // The current item can be null, for instance when the list loses its selection, so a null is
    // ignored.
    connect(topics_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) show_topic(item->data(Qt::UserRole).toString());
    });
    resize(780, 560);
}

void HelpWindow::show_topic(const QString& page) {
    const QString target = page.isEmpty() ? QStringLiteral("index.html") : page;
    const QUrl url(QStringLiteral("qrc:/help/") + target);
    // Skips setSource when that URL already shows, so choosing the same page does not load it
    // again.
    if (browser_->source() != url) browser_->setSource(url);
}

// Only the last path segment comes back, without any anchor: "qrc:/help/statistics.html#sections"
// gives "statistics.html".
QString HelpWindow::current_page() const { return browser_->source().fileName(); }

// Section and repeat frames share the statistics page but jump to their own anchor; any name not
// listed gets the contents page.
QString help_page_for_frame(const QString& frame_name) {
    if (frame_name == "Frame_open") return "survey.html";
    if (frame_name == "Frame_store_0") return "import.html";
    if (frame_name == "Frame_store_1") return "output.html";
    if (frame_name == "Frame_store_2") return "thresholds.html";
    if (frame_name == "Frame_store_3") return "statistics.html";
    if (frame_name == "Frame_section") return "statistics.html#sections";
    if (frame_name == "Frame_repeat") return "statistics.html#repeats";
    return "index.html";
}

}  // namespace korvel::ui
