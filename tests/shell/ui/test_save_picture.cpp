// Saving a graph or any widget as PNG or PDF, and the Save Picture dialog's
// questions and messages.
#include "scripted_interaction.h"
#include "shell/ui/save_picture.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

class TestSavePicture : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    std::string path(const char* name) { return dir_.filePath(name).toStdString(); }

    std::unique_ptr<QCustomPlot> plot() {
        auto p = std::make_unique<QCustomPlot>();
        p->resize(320, 200);
        p->addGraph()->setData({0, 1, 2}, {1, 3, 2});
        p->rescaleAxes();
        return p;
    }

    static QByteArray head(const std::string& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
    }

private slots:
    void writes_the_format_the_extension_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("is_plot");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("plot png") << "plot.png" << true << QByteArray("\x89PNG");
        QTest::newRow("plot pdf") << "plot.pdf" << true << QByteArray("%PDF");
        QTest::newRow("upper case") << "PLOT.PDF" << true << QByteArray("%PDF");
        QTest::newRow("widget png") << "label.png" << false << QByteArray("\x89PNG");
        QTest::newRow("widget pdf") << "label.pdf" << false << QByteArray("%PDF");
    }
    void writes_the_format_the_extension_names() {
        QFETCH(QString, name);
        QFETCH(bool, is_plot);
        QFETCH(QByteArray, signature);
        auto graph = plot();
        QLabel label("Line 100");
        label.resize(160, 40);
        QWidget& widget = is_plot ? static_cast<QWidget&>(*graph) : label;
        const std::string file = path(name.toUtf8().constData());
        QCOMPARE(write_picture(widget, file), std::string());
        QVERIFY(head(file).startsWith(signature));
    }

    void a_plot_png_has_twice_the_screen_pixels() {
        auto graph = plot();
        const std::string file = path("sharp.png");
        QCOMPARE(write_picture(*graph, file), std::string());
        QCOMPARE(QImage(QString::fromStdString(file)).size(), QSize(640, 400));
    }

    void refuses_other_extensions_and_unwritable_places() {
        auto graph = plot();
        const std::string jpg = path("plot.jpg");
        QVERIFY(write_picture(*graph, jpg).find(".png or .pdf") != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(jpg)));
        for (const char* name : {"no such folder/plot.png", "no such folder/plot.pdf"}) {
            const std::string file = path(name);
            QCOMPARE(write_picture(*graph, file), "Could not write the picture file\n" + file);
        }
    }

    void save_picture_dialog() {
        auto graph = plot();
        korvel::testing::ScriptedInteraction ui;
        // A proposed name without extension is offered as PNG; the chosen name is kept.
        std::string proposed = path("line 100");
        const std::string chosen = path("section");
        ui.files({chosen});
        QVERIFY(save_picture(ui, *graph, proposed));
        QCOMPARE(ui.last_file_request().title, std::string("Save Picture"));
        QCOMPARE(ui.last_file_request().default_extension, std::string("png"));
        QVERIFY(ui.last_file_request().for_saving);
        QCOMPARE(proposed, chosen + ".png");
        QVERIFY(head(proposed).startsWith("\x89PNG"));

        // An existing file is kept when the user answers No.
        QFile::resize(QString::fromStdString(proposed), 4);
        ui.files({proposed}).answer(Answer::no);
        QVERIFY(!save_picture(ui, *graph, proposed));
        QCOMPARE(QFileInfo(QString::fromStdString(proposed)).size(), 4);
        QCOMPARE(ui.texts().back(), std::string("That file already exists, overwrite?"));
        QVERIFY(ui.shown().back().default_no);

        // Cancel writes nothing and says nothing; a failed write is told.
        const auto shown = ui.shown().size();
        ui.files({});
        QVERIFY(!save_picture(ui, *graph, proposed));
        QCOMPARE(ui.shown().size(), shown + 1);
        ui.files({path("gone/x.pdf")});
        QVERIFY(!save_picture(ui, *graph, proposed));
        QCOMPARE(ui.messages().back(), "Could not write the picture file\n" + path("gone/x.pdf"));
        QVERIFY(ui.script_done());
    }
};

QTEST_MAIN(TestSavePicture)
#include "test_save_picture.moc"
