/*
 * Draws a RepeatGraph in a QCustomPlot. show_graph stores the graph, removes the old plottables
 * and items, and restyles both axes through style_axis. It then hands each series to add_series,
 * which passes anything that is not a reading on to add_curve. Line preferences from
 * set_line_style are kept in members and take effect by redrawing the stored graph. Mouse moves
 * over the plot become graph coordinates, which are shown in the two status-bar panels and emitted
 * as pointer_moved. The context menu and save_picture can save only after set_interaction has been
 * given an Interaction.
 */
#include "qc/ui/repeat_graph_view.h"

#include "qc/ui/log_ticker.h"
#include "shell/number_text.h"
#include "shell/ui/printing.h"
#include "shell/ui/save_picture.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace korvel::ui {

namespace {

QColor to_colour(const Rgb& c) { return QColor(c.red, c.green, c.blue); }

QString text(const std::string& s) { return QString::fromStdString(s); }

QVector<double> to_vector(const std::vector<double>& v) { return QVector<double>(v.begin(), v.end()); }

// A reading on a limit of the axes shows its whole marker, not half of it
// cut off by the frame.
template <class Base>
class MarkerClip : public Base {
public:
    using Base::Base;

protected:
    // Widens the clip rectangle by 7 pixels on every side, so a marker centred exactly on an axis
    // limit is drawn whole; the markers used below are at most 10 pixels across.
    QRect clipRect() const override { return Base::clipRect().adjusted(-7, -7, 7, 7); }
};

// Pen styles cycled by reading number when dashed lines are on: reading 7 takes kDashes[7 % 5],
// the dotted line, and reading 5 wraps back to solid.
const Qt::PenStyle kDashes[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};

// Applies one GraphAxis to a QCustomPlot axis: the ticker, scale type, range, direction, label and
// number format. whole_numbers is set only for the x axis of a value graph, giving fixed format
// with no decimals.
void style_axis(QCPAxis* axis, const GraphAxis& a, bool whole_numbers) {
    if (a.logarithmic) {
        // The range is fitted to the values, often inside one decade: ticks
        // that label such a range too.
        axis->setTicker(log_ticker(a.lower, a.upper));
        axis->setScaleType(QCPAxis::stLogarithmic);
    } else {
        auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
        // A step of zero or below is replaced by 1. ssNone keeps exactly this step rather than
        // letting the ticker rescale it to fit the range.
        ticker->setTickStep(a.step > 0 ? a.step : 1);
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
        axis->setTicker(ticker);
        axis->setScaleType(QCPAxis::stLinear);
    }
    axis->setRange(a.lower, a.upper);
    axis->setRangeReversed(a.reversed);
    axis->setLabel(text(a.label));
    // "gb" is QCustomPlot's general format with powers written out, used on log axes; other axes
    // print 6 significant digits.
    axis->setNumberFormat(whole_numbers ? "f" : a.logarithmic ? "gb" : "g");
    axis->setNumberPrecision(whole_numbers ? 0 : 6);
    QFont label = axis->labelFont();
    label.setPointSizeF(label.pointSizeF() + 0.5);
    axis->setLabelFont(label);
    axis->setBasePen(QPen(QColor(90, 90, 90), 1));
    axis->setTickPen(QPen(QColor(90, 90, 90), 1));
    axis->setSubTickPen(QPen(Qt::NoPen));
    axis->setTickLabelColor(QColor(50, 50, 50));
    axis->setLabelColor(QColor(30, 30, 30));
    axis->grid()->setPen(QPen(QColor(225, 225, 225), 1, Qt::SolidLine));
    axis->grid()->setZeroLinePen(QPen(QColor(170, 170, 170), 1));
}

}  // namespace

RepeatGraphView::RepeatGraphView(QWidget* parent) : QWidget(parent) {
    setObjectName("RepeatGraphView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plot_ = new QCustomPlot(this);
    plot_->setObjectName("Plot_repeats");
    plot_->setMinimumSize(320, 220);
    plot_->setBackground(Qt::white);
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The two inserted rows push the axis rect down to row 2, leaving row 0 for the title and row
    // 1 for the caption; show_graph finds both text elements by these cells, so the rows must stay
    // in this order.
    plot_->plotLayout()->insertRow(0);
    plot_->plotLayout()->insertRow(1);
    QFont title_font = font();
    title_font.setPointSizeF(title_font.pointSizeF() + 2);
    title_font.setBold(true);
    auto* title = new QCPTextElement(plot_, "", title_font);
    title->setObjectName("title");
    title->setMargins(QMargins(8, 8, 8, 0));
    plot_->plotLayout()->addElement(0, 0, title);
    QFont caption_font = font();
    auto* caption = new QCPTextElement(plot_, "", caption_font);
    caption->setObjectName("caption");
    caption->setTextColor(QColor(90, 90, 90));
    caption->setMargins(QMargins(8, 2, 8, 4));
    plot_->plotLayout()->addElement(1, 0, caption);
    // The legend stays hidden until show_graph decides there are readings and few enough of them.
    plot_->legend->setVisible(false);
    QFont legend_font = font();
    legend_font.setPointSizeF(legend_font.pointSizeF() - 1);
    plot_->legend->setFont(legend_font);
    plot_->legend->setBrush(QColor(255, 255, 255, 220));
    plot_->legend->setBorderPen(QPen(QColor(200, 200, 200)));
    // The legend beside the axes, where it never covers a reading.
    plot_->axisRect()->insetLayout()->take(plot_->legend);
    auto* side = new QCPLayoutGrid;
    // The legend's grid goes in column 1 of the axis row; the tiny stretch factor leaves nearly
    // all the width to the axis rect in column 0.
    plot_->plotLayout()->addElement(2, 1, side);
    plot_->plotLayout()->setColumnStretchFactor(1, 0.001);
    side->addElement(0, 0, plot_->legend);
    side->addElement(1, 0, new QCPLayoutElement(plot_));  // takes the height below the legend
    // The legend row barely stretches, so the legend keeps its own height at the top while the
    // empty element below takes the rest.
    side->setRowStretchFactor(0, 0.001);
    side->setMargins(QMargins(0, 14, 8, 0));
    plot_->legend->setMargins(QMargins(6, 6, 6, 6));
    // After leaving the inset layout, the legend is kept on QCustomPlot's "legend" layer, so it is
    // drawn above the plottables.
    plot_->legend->setLayer("legend");
    layout->addWidget(plot_, 1);

    status_ = new QStatusBar(this);
    status_->setObjectName("StatusBar_coords_repeats");
    status_->setSizeGripEnabled(false);
    x_panel_ = new QLabel(status_);
    y_panel_ = new QLabel(status_);
    for (QLabel* l : {x_panel_, y_panel_}) {
        l->setMinimumWidth(110);
        l->setFrameShape(QFrame::StyledPanel);
        status_->addWidget(l);
    }
    // The box is shown only for a non-empty decay graph (see show_graph). Toggling it only emits
    // log_log_changed; redrawing is left to whoever listens.
    log_log_ = new QCheckBox("Log-log axes", status_);
    log_log_->setObjectName("Check_decay_log");
    log_log_->setToolTip("Draw the decay plot with logarithmic time and chargeability axes");
    log_log_->setVisible(false);
    status_->addPermanentWidget(log_log_);
    connect(log_log_, &QCheckBox::toggled, this, &RepeatGraphView::log_log_changed);
    layout->addWidget(status_);

    connect(plot_, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { show_pointer(event->position()); });
    connect(plot_, &QWidget::customContextMenuRequested, this, &RepeatGraphView::show_context_menu);
    // Starts from an empty graph, so the title, caption and axes are styled before the first real
    // graph arrives.
    clear();
}

// Redraws the stored graph under the new preferences. A copy is passed because show_graph assigns
// its argument to graph_. With no series there is nothing to restyle.
void RepeatGraphView::set_line_style(bool coloured, bool dashed, bool markers) {
    coloured_ = coloured;
    dashed_ = dashed;
    markers_ = markers;
    if (!graph_.series.empty()) show_graph(RepeatGraph(graph_));
}

QColor RepeatGraphView::reading_colour(int reading) const {
    return to_colour(series_colour(reading, coloured_));
}

void RepeatGraphView::clear() { show_graph(RepeatGraph{}); }

// Rebuilds the plot from scratch on each call. Clearing the plottables and items also removes an
// earlier "No readings to plot" note, so repeated calls don't stack.
void RepeatGraphView::show_graph(const RepeatGraph& graph) {
    graph_ = graph;
    plot_->clearPlottables();
    plot_->clearItems();
    static_cast<QCPTextElement*>(plot_->plotLayout()->element(0, 0))->setText(text(graph.title));
    static_cast<QCPTextElement*>(plot_->plotLayout()->element(1, 0))->setText(text(graph.caption));

    // Only a value graph has readings along x, so only its x axis gets whole-number labels.
    const bool reading_axis = graph.kind == GraphKind::value;
    style_axis(plot_->xAxis, graph.x, reading_axis);
    style_axis(plot_->yAxis, graph.y, false);
    // The top and right axes are shown only as bare lines that box in the plot, with no ticks or
    // labels.
    plot_->xAxis2->setVisible(true);
    plot_->yAxis2->setVisible(true);
    for (QCPAxis* a : {plot_->xAxis2, plot_->yAxis2}) {
        a->setTicks(false);
        a->setTickLabels(false);
        a->setBasePen(QPen(QColor(90, 90, 90), 1));
    }

    log_log_->setVisible(graph.kind == GraphKind::decay && !graph.empty());
    for (const GraphSeries& s : graph.series) add_series(s);
    if (graph.empty()) {
        // Nothing left to plot: the axes stay bare with a word why.
        auto* note = new QCPItemText(plot_);
        note->position->setType(QCPItemPosition::ptAxisRectRatio);
        note->position->setCoords(0.5, 0.5);
        // A graph with no title, such as the one clear() draws, gets an empty note, so a cleared
        // plot shows no message.
        note->setText(graph.title.empty() ? "" : "No readings to plot");
        note->setColor(QColor(120, 120, 120));
    }
    // Only reading series count towards the limit, not fits or references. With 14 or more
    // readings the legend is hidden altogether.
    const auto drawn = std::count_if(graph.series.begin(), graph.series.end(),
                                     [](const GraphSeries& g) { return g.role == SeriesRole::reading; });
    plot_->legend->setVisible(!graph.empty() && drawn <= 13);
    // The maximum is lifted first so that minimumOuterSizeHint is measured without the previous
    // graph's cap; the legend is then capped at that size.
    plot_->legend->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    plot_->legend->setMaximumSize(plot_->legend->minimumOuterSizeHint());  // no taller than its entries
    plot_->replot();
}

bool RepeatGraphView::log_log() const { return log_log_->isChecked(); }

// A reading below 0 is the mean series, drawn thicker, dashed and in the mean colour, always with
// square markers. Other readings take reading_colour and are named from 1, so reading 2 is listed
// as "Reading 3".
void RepeatGraphView::add_series(const GraphSeries& s) {
    if (s.role != SeriesRole::reading) {
        add_curve(s);
        return;
    }
    const bool mean = s.reading < 0;
    const QColor colour = mean ? to_colour(mean_series_colour()) : reading_colour(s.reading);
    QPen pen(colour, mean ? 2.5 : 1.6);
    if (dashed_ && !mean) pen.setStyle(kDashes[s.reading % 5]);
    if (mean) pen.setStyle(Qt::DashLine);

    QCPScatterStyle marker;
    // A points-only graph gets large discs with a darker rim whatever the markers preference.
    // Otherwise markers appear only when the preference is on, or on the mean.
    if (graph_.points_only) {
        marker = QCPScatterStyle(QCPScatterStyle::ssDisc, colour.darker(140), colour, 10);
    } else if (markers_ || mean) {
        marker = QCPScatterStyle(mean ? QCPScatterStyle::ssSquare : QCPScatterStyle::ssCircle, colour,
                                 mean ? colour : QColor(Qt::white), mean ? 6 : 7);
    }
    const QString name = mean ? QString("Mean") : QString("Reading %1").arg(s.reading + 1);

    QCPAbstractPlottable* plottable = nullptr;
    // A parametric series goes in a QCPCurve, which keeps its points in the given order and is
    // always joined by lines. Other series go in a QCPGraph with the data declared already sorted,
    // so their x values must be ascending.
    if (s.parametric) {
        auto* curve = new MarkerClip<QCPCurve>(plot_->xAxis, plot_->yAxis);
        curve->setData(to_vector(s.x), to_vector(s.y));
        curve->setScatterStyle(marker);
        curve->setLineStyle(QCPCurve::lsLine);
        plottable = curve;
    } else {
        auto* g = new MarkerClip<QCPGraph>(plot_->xAxis, plot_->yAxis);
        g->setData(to_vector(s.x), to_vector(s.y), true);
        g->setScatterStyle(marker);
        g->setLineStyle(graph_.points_only ? QCPGraph::lsNone : QCPGraph::lsLine);
        plottable = g;
    }
    plottable->setPen(pen);
    plottable->setName(name);
    plottable->setAntialiased(true);
}

// A fitted decay in its reading's colour, thin and without markers; the
// line's reference decay grey and dashed. Neither has a legend entry of
// its own beyond one "Fitted decay" and one "Line reference"; the fits'
// entry is drawn neutral, since each fit takes its reading's colour.
void RepeatGraphView::add_curve(const GraphSeries& s) {
    // Every role other than fit is drawn as the grey dashed reference with cross markers.
    const bool fit = s.role == SeriesRole::fit;
    QColor colour = fit ? reading_colour(s.reading) : QColor(110, 110, 110);
    if (fit) colour.setAlpha(170);
    QPen pen(colour, fit ? 1.2 : 2.0, fit ? Qt::SolidLine : Qt::DashLine);
    auto* g = new QCPGraph(plot_->xAxis, plot_->yAxis);
    g->setData(to_vector(s.x), to_vector(s.y), true);
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(fit ? QCPScatterStyle() : QCPScatterStyle(QCPScatterStyle::ssCross, colour, 6));
    g->setPen(pen);
    g->setAntialiased(true);
    const QString name = fit ? "Fitted decay (reading's colour)" : "Line reference";
    bool listed = false;
    // Searches only the graphs added before g (graphCount() - 1 leaves g out) for one already
    // carrying this name, so each name gets one legend entry however many curves share it.
    for (int i = 0; i < plot_->graphCount() - 1; ++i) listed = listed || plot_->graph(i)->name() == name;
    if (fit) {
        // The fit itself stays out of the legend; one empty graph stands for
        // every fit there, in a dark neutral pen.
        g->setName(QString());
        g->removeFromLegend();
        if (!listed) {
            // This graph holds no data, so it draws nothing but its legend entry. Later fits find
            // it by name in the search above, so it is made once per redraw.
            auto* entry = new QCPGraph(plot_->xAxis, plot_->yAxis);
            entry->setName(name);
            entry->setPen(QPen(QColor(60, 60, 60), 1.2));
        }
    } else {
        g->setName(name);
        // The first reference keeps its legend entry; later ones with the same name are taken out.
        if (listed) g->removeFromLegend();
    }
}

QString RepeatGraphView::pointer_x_text() const { return x_panel_->text(); }
QString RepeatGraphView::pointer_y_text() const { return y_panel_->text(); }

// Converts widget pixels to axis coordinates, log axes included, then shows x with two decimals
// and y with four.
void RepeatGraphView::show_pointer(const QPointF& p) {
    const double x = plot_->xAxis->pixelToCoord(p.x());
    const double y = plot_->yAxis->pixelToCoord(p.y());
    x_panel_->setText(text(format_number(x, "0.00")));
    y_panel_->setText(text(format_number(y, "0.0000")));
    emit pointer_moved(x, y);
}

// Renders at the plot's on-screen size times scale, so 2.0 gives twice the pixels in each
// dimension.
QImage RepeatGraphView::image(double scale) const {
    return plot_->toPixmap(plot_->width(), plot_->height(), scale).toImage();
}

bool RepeatGraphView::print(QPrinter& printer) const { return print_image(printer, image(2.0)); }

// Without an Interaction nothing is saved and the call returns false.
bool RepeatGraphView::save_picture() {
    if (!ui_) return false;
    return ui::save_picture(*ui_, *plot_, picture_path_);
}

void RepeatGraphView::show_context_menu(const QPoint& position) {
    QMenu menu(this);
    QAction* save = menu.addAction("Save Picture ...");
    // The entry is greyed out without an Interaction. The menu opens at the click point mapped to
    // screen coordinates.
    save->setEnabled(ui_ != nullptr);
    if (menu.exec(plot_->mapToGlobal(position)) == save) save_picture();
}

}  // namespace korvel::ui
