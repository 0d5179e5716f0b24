// The repeat graph view: what a RepeatGraph becomes on the plot, the
// pointer panels, printing and saving the picture.
#include "qc/ui/repeat_graph_view.h"
#include "scripted_interaction.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPrinter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>
#include <limits>

using namespace korvel;
using namespace korvel::ui;

namespace {

// Marks a missing window inside a series; the view is expected to keep it as a gap in the line.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three series on the same window times 20, 50 and 110 ms: reading 0, reading 1 with no value at
// 50 ms, and reading -1, which the view draws as the mean.
RepeatGraph decay_graph() {
    RepeatGraph g;
    g.code = kGraphDecay;
    g.kind = GraphKind::decay;
    g.title = "Time Decay Plot ";
    g.caption = "Time(ms) vs Chargeability(mV/V)";
    g.x = {0, 120, 20, "Time(ms)"};
    g.y = {0, 30, 5, "Chargeability(mV/V)"};
    // Each series gives its reading, its x values, its y values and a flag that is false for the
    // decay series.
    g.series.push_back({0, {20, 50, 110}, {10, 6, 3}, false});
    g.series.push_back({1, {20, 50, 110}, {12, kNaN, 5}, false});
    g.series.push_back({-1, {20, 50, 110}, {11, 6, 4}, false});
    return g;
}

// The only series has the flag set, which makes it a parametric curve, and its y axis sets the
// fifth field, which makes the axis run reversed. Its x values fall from 0 to -950 instead of
// rising.
RepeatGraph spectral_graph() {
    RepeatGraph g;
    g.code = kGraphSpectral;
    g.kind = GraphKind::spectral;
    g.title = "Spectral Plot  Line : 200 Plot Point : 75.0 n :  3";
    g.x = {-1000, 0, 200, "Real(uV) - 1000"};
    g.y = {-10, 0, 2, "Imag(uV)", true};
    g.series.push_back({0, {0, -700, -850, -900, -950}, {-10, -4, -2, -1.5, -1}, true});
    return g;
}

}  // namespace

class TestRepeatGraphView : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // Each reading keeps one colour; reading 1's is checked against its fixed RGB value as well.
    void drawsEachSeriesInItsReadingsColourWithGaps() {
        RepeatGraphView view;
        view.resize(640, 420);
        view.show_graph(decay_graph());
        QCustomPlot* plot = view.plot();
        QCOMPARE(plot->graphCount(), 3);
        QCOMPARE(plot->graph(0)->pen().color(), view.reading_colour(0));
        QCOMPARE(plot->graph(1)->pen().color(), view.reading_colour(1));
        QCOMPARE(view.reading_colour(1), QColor(214, 39, 40));
        QCOMPARE(plot->graph(2)->name(), QString("Mean"));
        // the missing window stays a gap
        QVERIFY(std::isnan((plot->graph(1)->data()->begin() + 1)->value));
        QCOMPARE(plot->xAxis->range().lower, 0.0);
        QCOMPARE(plot->xAxis->range().upper, 120.0);
        QCOMPARE(plot->yAxis->label(), QString("Chargeability(mV/V)"));
        // The title sits in the top cell (0, 0) of the plot layout, above the axis rectangle.
        auto* title = static_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0));
        QCOMPARE(title->text(), QString("Time Decay Plot "));

        // without coloured lines every reading is black
        view.set_line_style(false, true, true);
        QCOMPARE(plot->graph(0)->pen().color(), QColor(Qt::black));
        QCOMPARE(plot->graph(1)->pen().style(), Qt::DashLine);
        QVERIFY(plot->graph(0)->scatterStyle().shape() != QCPScatterStyle::ssNone);
    }

    void fitsAndTheReferenceDrawAsCurvesOnLogAxesWhenAsked() {
        RepeatGraphView view;
        view.resize(640, 420);
        RepeatGraph g = decay_graph();
        // Two fits and one reference are added to the three readings; their last field sets the
        // role that changes how each is drawn.
        GraphSeries fit{0, {20, 60, 110}, {10.5, 5, 3.2}, false, SeriesRole::fit};
        GraphSeries fit1{1, {20, 60, 110}, {12.5, 6, 4.8}, false, SeriesRole::fit};
        GraphSeries reference{-1, {20, 50, 110}, {11, 6.5, 3.5}, false, SeriesRole::reference};
        g.series.insert(g.series.end(), {fit, fit1, reference});
        // The sixth axis field asks for log scale on both axes.
        g.x = {10, 1000, 10, "Time(ms)", false, true};
        g.y = {1, 100, 10, "Chargeability(mV/V)", false, true};
        view.show_graph(g);
        QCustomPlot* plot = view.plot();
        // Seven graphs: three readings, two fits, one reference and one empty graph that exists
        // only to give the fits a single legend entry (graph 4).
        QCOMPARE(plot->graphCount(), 7);  // with the fits' one legend entry
        QCOMPARE(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
        QCOMPARE(plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
        // a fit in its reading's colour without markers; the reference dashed
        QCOMPARE(plot->graph(3)->pen().color().rgb(), view.reading_colour(0).rgb());
        QCOMPARE(plot->graph(3)->scatterStyle().shape(), QCPScatterStyle::ssNone);
        QCOMPARE(plot->graph(6)->pen().style(), Qt::DashLine);
        // one legend entry for the fits, drawn neutral since each fit takes
        // its reading's colour, and one for the reference
        QCOMPARE(plot->legend->itemCount(), 5);
        QCOMPARE(plot->graph(4)->name(), QString("Fitted decay (reading's colour)"));
        QVERIFY(plot->graph(4)->data()->isEmpty());
        // The shared fit entry's colour must differ from every reading's, since no single
        // reading's colour would describe all the fits.
        for (int r = 0; r < 3; ++r) QVERIFY(plot->graph(4)->pen().color().rgb() != view.reading_colour(r).rgb());
        QVERIFY(!view.log_log_box()->isHidden());

        // another kind of graph: linear axes again, no log-log choice
        view.show_graph(spectral_graph());
        QCOMPARE(plot->xAxis->scaleType(), QCPAxis::stLinear);
        QVERIFY(view.log_log_box()->isHidden());
    }

    void parametricSeriesAreCurvesOnAReversedImaginaryAxis() {
        RepeatGraphView view;
        view.resize(640, 420);
        view.show_graph(spectral_graph());
        // A parametric series becomes a QCPCurve, not a QCPGraph, so graphCount is 0 while
        // plottableCount is 1.
        QCOMPARE(view.plot()->graphCount(), 0);
        QCOMPARE(view.plot()->plottableCount(), 1);
        auto* curve = qobject_cast<QCPCurve*>(view.plot()->plottable(0));
        QVERIFY(curve);
        QCOMPARE(curve->data()->size(), 5);
        // the curve keeps the harmonics' order, not the order of x
        QCOMPARE((curve->data()->begin() + 1)->key, -700.0);
        QVERIFY(view.plot()->yAxis->rangeReversed());
    }

    // A graph with no series removes every plottable left from the earlier graph and hides the
    // legend.
    void anEmptyGraphClearsThePlot() {
        RepeatGraphView view;
        view.show_graph(decay_graph());
        RepeatGraph empty = decay_graph();
        empty.series.clear();
        view.show_graph(empty);
        QCOMPARE(view.plot()->plottableCount(), 0);
        QVERIFY(!view.plot()->legend->visible());
    }

    void pointerPositionInTheStatusBarPanels() {
        RepeatGraphView view;
        view.resize(640, 420);
        // The view is shown and exposed so coordToPixel works on laid-out axes and the mouse event
        // lands where data (50, 15) is drawn.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.show_graph(decay_graph());
        QCOMPARE(view.status_bar()->objectName(), QString("StatusBar_coords_repeats"));
        const QPointF at(view.plot()->xAxis->coordToPixel(50), view.plot()->yAxis->coordToPixel(15));
        QMouseEvent move(QEvent::MouseMove, at, view.plot()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the move at once, so the pointer panels are up to date when the next
        // line reads them.
        QCoreApplication::sendEvent(view.plot(), &move);
        QCOMPARE(view.pointer_x_text(), QString("50.00"));
        // Turning the data point into whole pixels and back can land just under 15, so both 15.x
        // and 14.9x are accepted; y always shows four decimals.
        QVERIFY(view.pointer_y_text().startsWith("15.") || view.pointer_y_text().startsWith("14.9"));
        QCOMPARE(view.pointer_y_text().section('.', 1).size(), 4);
    }

    void printsAndSavesThePicture() {
        RepeatGraphView view;
        view.resize(640, 420);
        view.show_graph(decay_graph());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir_.filePath("graph.pdf"));
        // The PDF must be written and exceed 1000 bytes, a sign that something was drawn.
        QVERIFY(view.print(printer));
        QVERIFY(QFileInfo(dir_.filePath("graph.pdf")).size() > 1000);

        korvel::testing::ScriptedInteraction script;
        view.set_interaction(&script);
        const QString png = dir_.filePath("decay");  // no extension: ".png" is added
        // The queued name answers the save chooser. The file appears with ".png" added and is
        // twice the plot's width, so the picture is saved at double scale.
        script.files({png.toStdString()});
        QVERIFY(view.save_picture());
        QImage saved(png + ".png");
        QVERIFY(!saved.isNull());
        QCOMPARE(saved.width(), view.plot()->width() * 2);
    }
};

QTEST_MAIN(TestRepeatGraphView)
#include "test_repeat_graph_view.moc"
