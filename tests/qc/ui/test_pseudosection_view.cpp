// The colour pseudosection as drawn: colours where stations are, nothing
// where none is, failing stations outlined, the scale, and a click on a
// station naming it while a drag does not.
#include "database/engine.h"
#include "database/line_loader.h"
#include "database/schema.h"
#include "qc/ui/pseudosection_view.h"
#include "scripted_interaction.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

using namespace korvel;
using namespace korvel::ui;

class TestPseudosectionView : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    Database db_;
    LineArrays arrays_;
    LineLoadSurvey survey_;

    // Line 100 of a dipole-dipole survey: six levels, stations every 10 m
    // staggered by level, resistivity rising with depth; station 45/n=1
    // absent, 60/n=2 fails a threshold on resistivity.
    Pseudosection section(int variable = 2, int code = kValueMean) {
        PseudosectionRequest r;
        r.survey = survey_;
        r.variable = variable;
        r.value_code = code;
        r.variable_name = "Apparent Resistivity (ohm.m)";
        return build_pseudosection(arrays_, r);
    }
    int station(const Pseudosection& s, double pp, int n) {
        for (std::size_t k = 0; k < s.stations.size(); ++k)
            if (s.stations[k].x == pp && s.stations[k].n == n) return static_cast<int>(k);
        qFatal("no station at %g, n=%d", pp, n);
    }
    QColor pixel(PseudosectionView& view, QPoint at) {
        return view.plot()->toPixmap(view.plot()->width(), view.plot()->height(), 1.0).toImage().pixelColor(at);
    }
    void click(QWidget* w, QPoint from, QPoint to) {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }

private slots:
    void initTestCase() {
        const std::string file = dir_.filePath("line.mdb").toStdString();
        db_.create(file);
        create_schema(db_, "Dipole-Dipole");
        for (const auto& sql : data_type_column_statements("Time Domain", "Dipole-Dipole")) db_.execute(sql);
        db_.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, ArrayType, DataType) "
                    "VALUES (1, '100', 10, 'Dipole-Dipole', 'Time Domain')");
        long id = 1;
        for (int n = 1; n <= 6; ++n) {
            for (int k = 0; k < 12; ++k) {
                const double pp = 5.0 * n + 10.0 * k + 10;
                if (pp == 45 && n == 1) continue;
                const std::string code = pp == 60 && n == 2 ? "SKPB" : "RAW";
                db_.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, "
                            "ReadingSense, ApparentResistivity) VALUES (?, '100', ?, ?, 'RAW', 1, ?)",
                            {Value(id), Value(pp), Value(n), Value(20.0 * std::pow(2.0, n))});
                db_.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, "
                            "Mask_B, Mask_C, Mask_D) VALUES (?, '100', ?, ?, 'RAW', 'RAW', ?, 'RAW', 'RAW')",
                            {Value(id), Value(pp), Value(n), Value(code)});
                ++id;
            }
        }
        survey_.array_type = "Dipole-Dipole";
        survey_.data_type = "Time Domain";
        korvel::testing::ScriptedInteraction ui;
        QCOMPARE(load_survey_line(db_, arrays_, survey_, "100", "", ui), 0);
    }

    void drawsStationsLeavesHolesAndOutlinesFailures() {
        PseudosectionView view;
        view.resize(900, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.show_section(section());
        const Pseudosection& s = view.section();
        if (qEnvironmentVariableIsSet("KORVEL_SHOTS")) view.grab().save(qEnvironmentVariable("KORVEL_SHOTS") + "/pseudo_small.png");
        const QColor background = view.palette().color(QPalette::Base);
        // A station with a value is coloured (beside the dot at its centre);
        // shallow and deep differ.
        const QPoint beside(0, 8);
        const QColor shallow = pixel(view, view.station_pixel(station(s, 35, 1)) + beside);
        const QColor deep = pixel(view, view.station_pixel(station(s, 70, 6)) + beside);
        QVERIFY(shallow != background);
        QVERIFY(deep != background);
        QVERIFY(shallow != deep);
        // Each measured point is marked by a dark dot where it was measured.
        QVERIFY(pixel(view, view.station_pixel(station(s, 35, 1))).lightness() < 60);
        QVERIFY(pixel(view, view.station_pixel(station(s, 70, 6))).lightness() < 60);
        // Where the absent station would be, the background shows.
        const QPoint hole(static_cast<int>(view.plot()->xAxis->coordToPixel(45)),
                          static_cast<int>(view.plot()->yAxis->coordToPixel(1)));
        QCOMPARE(pixel(view, hole), background);
        // The failing station is hatched (no used reading) and ringed dark
        // just inside its edge.
        const auto& failing = s.stations[static_cast<std::size_t>(station(s, 60, 2))];
        QVERIFY(!failing.has_value);
        const QPoint edge(static_cast<int>(view.plot()->xAxis->coordToPixel(failing.left)) + 2,
                          view.station_pixel(station(s, 60, 2)).y());
        QVERIFY(pixel(view, edge).lightness() < 60);
    }

    void scaleNamesTheVariableAndIsLogarithmicForResistivity() {
        PseudosectionView view;
        view.show_section(section());
        auto* map = qobject_cast<QCPColorMap*>(view.plot()->plottable(0));
        QVERIFY(map);
        QCOMPARE(map->colorScale()->axis()->label(), QString("Apparent Resistivity (ohm.m)\nMean"));
        QCOMPARE(map->dataScaleType(), QCPAxis::stLogarithmic);
        QCOMPARE(map->dataRange().lower, 40.0);
        QCOMPARE(map->dataRange().upper, 1280.0);
        QVERIFY(view.plot()->yAxis->rangeReversed());
        QCOMPARE(view.plot()->xAxis->label(), QString("Plot point (m)"));
        QCOMPARE(view.plot()->yAxis->label(), QString("N level"));
        view.show_section(section(2, kValueTotal));
        QCOMPARE(map->dataScaleType(), QCPAxis::stLinear);
    }

    // Every note stays whole on a narrow window: broken into lines no wider
    // than the plot, not cut at both ends of one long line.
    void theNoteWrapsWithinThePlot() {
        PseudosectionView view;
        view.resize(520, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Pseudosection s = section();
        s.off_scale = 731;
        view.show_section(s);
        view.plot()->replot();
        const QString note = view.note_text();
        QVERIFY(note.count('\n') >= 2);
        QVERIFY(QString(note).replace('\n', ' ').contains(
            "Grey with a minus: 731 station(s) with a value of zero or below, which the logarithmic scale cannot "
            "place"));
        QFont font = view.font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        const QFontMetrics metrics(font);
        for (const QString& line : note.split('\n'))
            QVERIFY2(metrics.horizontalAdvance(line) < view.plot()->axisRect()->outerRect().width(), qPrintable(line));
        // A wider window takes the notes on fewer lines.
        view.resize(1400, 420);
        QApplication::processEvents();
        QVERIFY(view.note_text().count('\n') < note.count('\n'));
    }

    void clickOpensTheStationAndDragDoesNot() {
        PseudosectionView view;
        view.resize(900, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.show_section(section());
        int opened_n = 0, opened_p = 0, opened = 0;
        view.open_station = [&](int n, int p) { opened_n = n, opened_p = p, ++opened; };
        const int k = station(view.section(), 70, 4);
        const QPoint at = view.station_pixel(k);
        click(view.plot(), at, at);
        QCOMPARE(opened, 1);
        QCOMPARE(opened_n, 4);
        QCOMPARE(arrays_.plot_point(opened_p), 70.0);
        // The status line names the station under the mouse.
        QMouseEvent move(QEvent::MouseMove, at, view.plot()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.plot(), &move);
        QCOMPARE(view.status_text(), QString("Plot point 70.0, n=4: 320.00 ohm-m (1 reading)"));
        click(view.plot(), at, at + QPoint(40, 0));
        QCOMPARE(opened, 1);
        // Outside every station: nothing opens.
        const QPoint hole(static_cast<int>(view.plot()->xAxis->coordToPixel(45)),
                          static_cast<int>(view.plot()->yAxis->coordToPixel(1)));
        click(view.plot(), hole, hole);
        QCOMPARE(opened, 1);
    }
};

QTEST_MAIN(TestPseudosectionView)
#include "test_pseudosection_view.moc"
