// A survey on a server in the window: opened through File > Open Server
// Survey and from the command line, its lines and statistics shown, and its
// address (never a password) kept in the recent-files list. Needs the test
// server (KORVEL_TEST_PG_URL, started by scripts/test.sh); skipped without.

#include "app/application.h"
#include "database/engine.h"
#include "database/engine/pg_connection.h"
#include "database/server_address.h"
#include "database/ui/file_menu_commands.h"
#include "form_driver.h"
#include "import/batch_import.h"
#include "scripted_interaction.h"
#include "shell/command_line.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"
#include "whole_program.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <unistd.h>

// Qt's queue of window-system events, where the platform puts a real key
// press until the event loop takes it: Qt installs no public header for it,
// so its one entry used here is declared as the Gui library exports it.
class QWindowSystemInterface {
public:
    struct AsynchronousDelivery {};
    template <typename Delivery>
    static bool handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                               const QString& text = QString(), bool repeat = false, ushort count = 1);
};

using namespace korvel;
using namespace korvel::ui;

namespace {

// A key pressed and released as the platform reports it: queued, and
// delivered by the next turn of the event loop that takes user input.
void queue_key(QWindow* window, Qt::Key key) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, type, key,
                                                                                            Qt::NoModifier);
}

// Counts the presses of one key that reach any widget.
class KeyCounter : public QObject {
public:
    KeyCounter(Qt::Key key) : key_(key) {}
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            static_cast<QKeyEvent*>(event)->key() == key_)
            ++presses;
        return false;
    }

private:
    Qt::Key key_;
};

}  // namespace

class TestServerSurveyWindow : public QObject {
    Q_OBJECT

    korvel::testing::WholeProgram program_;
    std::unique_ptr<Application>& app_ = program_.app;
    std::unique_ptr<korvel::testing::ScriptedInteraction>& script_ = program_.script;
    std::string address_;  // the survey this run made on the server

    template <class W>
    W* in_main(const char* name) {
        auto* w = app_->main_form().findChild<W*>(name);
        if (!w) qFatal("no %s in the window", name);
        return w;
    }
    QString lines_shown() { return in_main<QPlainTextEdit>("Text_linelist")->toPlainText(); }
    // The survey as the title and the recent list name it: its name and its
    // server (the test server's socket folder), not the address.
    QString shown_name() const {
        const ServerSurveyFields f = server_survey_fields(address_);
        return QString::fromStdString(f.survey + " on [" + f.host + "]/" + f.database);
    }
    // What a user sees once the survey is open: its files, its lines and
    // its statistics, its name in the title, and its address first in the
    // recent list, the entry showing the name.
    void shows_the_survey() {
        QVERIFY2(script_->messages().empty(), script_->messages().empty() ? "" : script_->messages().back().c_str());
        QVERIFY(app_->run.database_open);
        QCOMPARE(app_->main_form().windowTitle(), "IP DATABASE " + shown_name());
        QVERIFY(in_main<QPlainTextEdit>("Text_filelist")->toPlainText().contains("dd_two_lines.dmp"));
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_store_3"));
        // The dump's two lines, 100.0N and 12.5, as the survey names them.
        QCOMPARE(lines_shown().trimmed(), QString("100N\n125"));
        QCOMPARE(app_->prefs.recent_files.front(), address_);
        QCOMPARE(app_->main_form().action("menu_recent_files_0")->text(), "&1 " + shown_name());
    }

private slots:
    void initTestCase() {
        QVERIFY(program_.prepare());
        const char* url = std::getenv("KORVEL_TEST_PG_URL");
        if (!url) QSKIP("no test server: scripts/test.sh starts one");
        address_ = std::string(url) + (std::string(url).find('?') == std::string::npos ? "?" : "&") + "survey=w" +
                   std::to_string(::getpid());
        const QString data = QDir::cleanPath(KORVEL_TEST_DATA "/../../import/data");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        QCOMPARE(korvel_batch_main({"-q", "--create", (data + "/survey_dd.iph").toStdString(), address_,
                                    (data + "/dd_two_lines.dmp").toStdString()},
                                   out, err),
                 kBatchOk);
        std::fclose(out);
        std::fclose(err);
    }
    void cleanupTestCase() {
        if (!address_.empty()) engine::drop_server_survey(address_);
    }
    void init() { program_.start(); }
    void cleanup() { program_.stop(); }

    void opensThroughTheServerSurveyDialog() {
        const ServerSurveyFields fields = server_survey_fields(address_);
        QVERIFY(!fields.host.empty());
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            const auto type = [dialog](const char* name, const std::string& text) {
                auto* edit = dialog->findChild<QLineEdit*>(name);
                QVERIFY(edit);
                edit->clear();
                QTest::keyClicks(edit, QString::fromStdString(text));
            };
            type("Text_host", fields.host);
            type("Text_port", fields.port);
            type("Text_database", fields.database);
            type("Text_survey", fields.survey);
            type("Text_user", fields.user);
            QTest::mouseClick(dialog->findChild<QPushButton*>("Command_ok"), Qt::LeftButton);
        });
        app_->main_form().action("menu_open_server_survey")->trigger();
        shows_the_survey();
    }

    // korvel URL: the command line names the survey, and main opens it as
    // the dialog does.
    void opensFromTheCommandLine() {
        const CommandLine line = parse_command_line({address_});
        QCOMPARE(int(line.action), int(CommandLine::Action::run));
        QCOMPARE(line.survey_path, address_);
        open_survey_file(*app_, line.survey_path);
        shows_the_survey();
        if (const QString shots = qEnvironmentVariable("KORVEL_SCREENSHOTS"); !shots.isEmpty())
            app_->main_form().grab().save(shots + "/server_survey.png");
    }

    // Closed, the survey comes back from its entry in the recent list (in a
    // later run too, where the entry is made from the preferences file).
    void reopensFromTheRecentList() {
        open_survey_file(*app_, address_);
        app_->main_form().action("menu_close_database")->trigger();
        QVERIFY(!app_->run.database_open);
        QCOMPARE(app_->main_form().windowTitle(), QString("IP DATABASE"));
        program_.stop();
        program_.start();
        QAction* entry = app_->main_form().action("menu_recent_files_0");
        QVERIFY(entry);
        QCOMPARE(entry->text(), "&1 " + shown_name());
        entry->trigger();
        shows_the_survey();
    }

    // One long statement on the server holds the count still: the status
    // bar says the server is working and for how long, the bar turns busy,
    // and both leave with the command.
    void aLongStatementShowsTheServerWorking() {
        open_survey_file(*app_, address_);
        QVERIFY(app_->run.database_open);
        app_->set_interaction(nullptr);  // the window's own status bar and bar
        auto* main = qobject_cast<QMainWindow*>(&app_->main_form());
        QVERIFY(main);
        QString during, before_wait;
        int bar_maximum = -1;
        QTimer::singleShot(500, [&] { before_wait = main->statusBar()->currentMessage(); });
        QTimer::singleShot(1600, [&] {
            during = main->statusBar()->currentMessage();
            if (auto* bar = main->findChild<QProgressBar*>("ProgressBar_work"); bar && bar->isVisible())
                bar_maximum = bar->maximum();
        });
        app_->run_command("test_long_statement", [&] {
            app_->interaction().progress(3, 10, "Import Data");
            app_->survey.db.execute("SELECT pg_sleep(2)");
        });
        QCOMPARE(before_wait, QString("Import Data : 3 of 10"));
        QVERIFY2(QRegularExpression("^Import Data : 3 of 10; the survey server is working \\([12] s\\)$")
                     .match(during)
                     .hasMatch(),
                 qPrintable(during));
        QCOMPARE(bar_maximum, 0);
        QCOMPARE(main->statusBar()->currentMessage(), QString());
        auto* bar = main->findChild<QProgressBar*>("ProgressBar_work");
        QVERIFY(!bar || !bar->isVisible());
    }

    // Esc while one statement runs on the server stops it there (without
    // waiting for it to end) and the command says so.
    // Keys pressed while a statement runs on the server arrive as the
    // platform queues them: Esc gets through to stop it there, at once;
    // any other key is dropped, then and after, since what it would start
    // could touch the survey in the middle of the statement.
    void escStopsALongStatement() {
        open_survey_file(*app_, address_);
        QVERIFY(app_->run.database_open);
        app_->set_interaction(nullptr);
        QWindow* window = app_->main_form().windowHandle();
        QVERIFY(window);
        KeyCounter other(Qt::Key_F5);
        qApp->installEventFilter(&other);
        QTimer::singleShot(400, [&] {
            queue_key(window, Qt::Key_F5);
            queue_key(window, Qt::Key_Escape);
        });
        QString said;  // the command's message, answered by the timer below
        const auto close_message = [&said] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                said = box->text();
                box->accept();
            }
        };
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, close_message);
        answer.start(100);
        QElapsedTimer clock;
        clock.start();
        app_->run_command("test_long_statement", [&] { app_->survey.db.execute("SELECT pg_sleep(20)"); });
        const qint64 took = clock.elapsed();
        answer.stop();
        QTest::qWait(200);  // a key held back until the statement ended would arrive now
        qApp->removeEventFilter(&other);
        QVERIFY2(took < 10000, "the statement ran to its end");
        QVERIFY2(said.startsWith("Cancelled by the user (Esc)"), qPrintable(said));
        QCOMPARE(other.presses, 0);
        QVERIFY(app_->run.database_open);
    }

    // Save Database As on a server survey saves it as a survey file, which
    // opens in its place with the same lines.
    void savesAsASurveyFile() {
        open_survey_file(*app_, address_);
        QTemporaryDir dir;
        const std::string target = dir.filePath("north_copy.mdb").toStdString();
        script_->files({target});
        app_->main_form().action("menu_save_database_as")->trigger();
        QVERIFY2(script_->messages().empty(), script_->messages().empty() ? "" : script_->messages().back().c_str());
        QCOMPARE(app_->run.database_path, target);
        QCOMPARE(app_->main_form().windowTitle(), QString::fromStdString("IP DATABASE " + target));
        QCOMPARE(lines_shown().trimmed(), QString("100N\n125"));
    }

    // An address holding a password is refused before anything is sent,
    // and neither it nor its password reaches the recent list.
    void anAddressWithAPasswordIsRefusedAndNotKept() {
        const auto before = app_->prefs.recent_files;
        std::string with_password = address_;
        const size_t at = with_password.find('@');
        QVERIFY(at != std::string::npos);
        with_password.insert(at, ":secret");
        open_survey_file(*app_, with_password);
        QVERIFY(!app_->run.database_open);
        QVERIFY(!script_->messages().empty());
        QVERIFY2(script_->messages().back().find("holds a password") != std::string::npos,
                 script_->messages().back().c_str());
        QCOMPARE(app_->prefs.recent_files, before);
        for (const std::string& recent : app_->prefs.recent_files) QVERIFY(recent.find("secret") == std::string::npos);
    }
};

QTEST_MAIN(TestServerSurveyWindow)
#include "test_server_survey_window.moc"
