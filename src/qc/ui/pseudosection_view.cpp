#include "qc/ui/pseudosection_view.h"

#include "qc/ui/log_ticker.h"
#include "qc/ui/section_frame.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::ui {

namespace {

constexpr int kMaxRowTicks = 20;
const char* const kHint =
    "Point at a station to read its value, click it to open it in the repeat editor. "
    "Wheel: zoom along the line; drag: pan; double click: the whole line.";

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Viridis: perceptually even, readable in grey and by most colour-blind eyes.
QCPColorGradient viridis() {
    static const char* const stops[] = {"#440154", "#482878", "#3e4989", "#31688e", "#26828e",
                                        "#1f9e89", "#35b779", "#6dcd59", "#b4de2c", "#fde725"};
    QCPColorGradient g;
    g.clearColorStops();
    const int count = static_cast<int>(std::size(stops));
    for (int i = 0; i < count; ++i) g.setColorStopAt(static_cast<double>(i) / (count - 1), QColor(stops[i]));
    g.setColorInterpolation(QCPColorGradient::ciRGB);
    g.setLevelCount(256);
    g.setNanHandling(QCPColorGradient::nhTransparent);
    return g;
}


// The colour section's four class colours, one level each.
QCPColorGradient class_colours() {
    QCPColorGradient g;
    g.clearColorStops();
    for (int k = 0; k < kSectionClasses; ++k)
        g.setColorStopAt(static_cast<double>(k) / (kSectionClasses - 1), section_class_colour(k + 1));
    g.setColorInterpolation(QCPColorGradient::ciRGB);
    g.setLevelCount(kSectionClasses);
    g.setNanHandling(QCPColorGradient::nhTransparent);
    return g;
}

}  // namespace

// Marks every station where it was measured (a dot at its plot point and
// level), outlines the stations with a reading that failed a threshold (dark and
// light rings, legible on every colour of the scale) and hatches stations
// that have readings but no used value.
class FailureMarks : public QCPLayerable {
public:
    FailureMarks(QCustomPlot* plot, const Pseudosection* section)
        : QCPLayerable(plot, QStringLiteral("main")), section_(section) {}

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }

    void draw(QCPPainter* painter) override {
        QCPAxis* x = mParentPlot->xAxis;
        QCPAxis* y = mParentPlot->yAxis;
        QBrush hatch(QColor(90, 90, 90), Qt::BDiagPattern);
        // Values a logarithmic scale cannot place: grey, a minus sign
        // marking the station.
        for (const auto& st : section_->stations) {
            if (!section_->is_off_scale(st)) continue;
            QRectF r(QPointF(x->coordToPixel(st.left), y->coordToPixel(st.y() - 0.5)),
                     QPointF(x->coordToPixel(st.right), y->coordToPixel(st.y() + 0.5)));
            r = r.normalized();
            painter->fillRect(r, kOffScale);
            const double bar = std::min(r.width() * 0.35, 5.0);
            painter->setPen(QPen(kDark, 1.6));
            painter->drawLine(QPointF(r.center().x() - bar, r.center().y()), QPointF(r.center().x() + bar, r.center().y()));
        }
        // The measured points, light-edged so they read on every colour.
        painter->setPen(QPen(QColor(255, 255, 255), 0.8));
        painter->setBrush(kDark);
        for (const auto& st : section_->stations)
            if (!section_->is_off_scale(st))
                painter->drawEllipse(QPointF(x->coordToPixel(st.x), y->coordToPixel(st.y())), 2.2, 2.2);
        for (const auto& st : section_->stations) {
            if (st.has_value && st.failed == 0) continue;
            QRectF r(QPointF(x->coordToPixel(st.left), y->coordToPixel(st.y() - 0.5)),
                     QPointF(x->coordToPixel(st.right), y->coordToPixel(st.y() + 0.5)));
            r = r.normalized();
            if (!st.has_value) {
                painter->fillRect(r, QColor(235, 235, 235));
                painter->fillRect(r, hatch);
            }
            if (st.failed == 0) continue;
            const QRectF ring = r.adjusted(1.5, 1.5, -1.5, -1.5);
            if (ring.width() >= 8 && ring.height() >= 8) {
                painter->setBrush(Qt::NoBrush);
                painter->setPen(QPen(kDark, 2.5));
                painter->drawRect(ring);
                painter->setPen(QPen(kAlarm, 1.2));
                painter->drawRect(ring.adjusted(1.5, 1.5, -1.5, -1.5));
            } else {
                // Too narrow for a ring at this zoom: a dot at the station.
                painter->setPen(QPen(kDark, 1));
                painter->setBrush(kAlarm);
                painter->drawEllipse(r.center(), 3.0, 3.0);
            }
        }
    }

private:
    static constexpr QColor kDark{20, 20, 20};
    static constexpr QColor kAlarm{255, 80, 60};
    static constexpr QColor kOffScale{190, 190, 190};
    const Pseudosection* section_;
};

PseudosectionView::PseudosectionView(QWidget* parent) : QWidget(parent) {
    setObjectName("pseudosection_view");
    plot_ = new QCustomPlot(this);
    plot_->setObjectName("Graph_pseudosection");
    plot_->setMouseTracking(true);
    plot_->setMinimumSize(360, 220);
    plot_->setBackground(palette().color(QPalette::Base));

    QFont title_font = font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.15);
    title_font.setBold(true);
    plot_->plotLayout()->insertRow(0);
    title_ = new QCPTextElement(plot_, QString(), title_font);
    plot_->plotLayout()->addElement(0, 0, title_);

    map_ = new QCPColorMap(plot_->xAxis, plot_->yAxis);
    map_->setInterpolate(false);
    map_->setTightBoundary(false);
    map_->setAntialiased(false);

    scale_ = new QCPColorScale(plot_);
    scale_->setType(QCPAxis::atRight);
    scale_->setBarWidth(16);
    scale_->setRangeDrag(false);
    scale_->setRangeZoom(false);
    plot_->plotLayout()->addElement(1, 1, scale_);
    map_->setColorScale(scale_);
    // The scale hands its gradient to the map, so it is set there.
    scale_->setGradient(viridis());
    auto* group = new QCPMarginGroup(plot_);
    plot_->axisRect()->setMarginGroup(QCP::msTop | QCP::msBottom, group);
    scale_->setMarginGroup(QCP::msTop | QCP::msBottom, group);

    QFont note_font = font();
    note_font.setPointSizeF(note_font.pointSizeF() * 0.9);
    note_ = new QCPTextElement(plot_, QString(), note_font);
    note_->setTextColor(QColor(70, 70, 70));
    plot_->plotLayout()->addElement(2, 0, note_);

    plot_->axisRect()->setupFullAxesBox(true);
    for (QCPAxis* axis : {plot_->yAxis, plot_->yAxis2}) axis->setRangeReversed(true);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->grid()->setPen(QPen(QColor(215, 215, 215), 1, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
    }
    plot_->xAxis->setLabel("Plot point (m)");
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    marks_ = new FailureMarks(plot_, &section_);

    status_ = new QLabel(kHint, this);
    status_->setObjectName("Label_pseudosection_status");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setContentsMargins(6, 2, 6, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(plot_, 1);
    layout->addWidget(status_);

    connect(plot_, &QCustomPlot::mouseMove, this, &PseudosectionView::hover);
    connect(plot_, &QCustomPlot::mousePress, this, &PseudosectionView::press);
    connect(plot_, &QCustomPlot::mouseRelease, this, &PseudosectionView::release);
    // Double click: back to the whole line after zooming or dragging.
    connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
        if (section_.grid_columns > 0) {
            plot_->xAxis->setRange(section_.grid_left, section_.grid_left + section_.grid_columns * section_.grid_step);
            plot_->replot();
        }
    });
    clear();
}

void PseudosectionView::clear() { show_section(Pseudosection{}); }

QString PseudosectionView::note_text() const { return note_->text(); }

void PseudosectionView::wrap_notes() {
    // The note shares the plot's column with the axes, the colour scale
    // beside it; a line wider than that column would be cut at both ends.
    const int scale_width = scale_->outerRect().width() > 0 ? scale_->outerRect().width() : 120;
    const int width = std::max(200, plot_->width() - scale_width - 24);
    const QFontMetrics metrics(note_->font());
    QStringList lines;
    for (const QString& note : notes_) {
        QString line;
        for (const QString& word : note.split(' ', Qt::SkipEmptyParts)) {
            const QString tried = line.isEmpty() ? word : line + ' ' + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(tried) > width) {
                lines << line;
                line = word;
            } else {
                line = tried;
            }
        }
        if (!line.isEmpty()) lines << line;
    }
    note_->setText(lines.join('\n'));
}

void PseudosectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (notes_.isEmpty()) return;
    wrap_notes();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void PseudosectionView::show_section(Pseudosection section, const ColourClasses& classes) {
    section_ = std::move(section);
    const Pseudosection& s = section_;
    const bool empty = s.grid_columns <= 0 || s.grid_rows <= 0;
    // The colour section's classes when it has them, so both views read alike.
    const bool by_class = classes.separates() && !empty;
    if (by_class) {
        // The classes place every value, negative ones included.
        section_.log_scale = false;
        section_.off_scale = 0;
    }
    title_->setText(empty ? "No readings to draw" : qt(s.title));
    plot_->xAxis->setLabel(qt(s.x_label));
    plot_->yAxis->setLabel(qt(s.y_label));
    scale_->axis()->setLabel(qt(s.scale_label) + (by_class ? "\nclasses of the colour section" : QString()));

    auto* data = map_->data();
    if (empty) {
        data->setSize(2, 2);
        data->fill(std::numeric_limits<double>::quiet_NaN());
        notes_.clear();
        note_->setText(QString());
        status_->setText(QString());
        plot_->replot();
        return;
    }
    // Two map rows per level, so that one level still spans a range.
    const int rows = s.grid_rows * 2;
    data->setSize(s.grid_columns, rows);
    data->setRange(QCPRange(s.grid_left + s.grid_step / 2, s.grid_left + (s.grid_columns - 0.5) * s.grid_step),
                   QCPRange(0.75, s.grid_rows + 0.25));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int r = 0; r < s.grid_rows; ++r) {
        for (int j = 0; j < s.grid_columns; ++j) {
            const int k = s.grid_station(j, r);
            double v = nan;
            if (k >= 0) {
                const auto& st = s.stations[static_cast<std::size_t>(k)];
                if (st.has_value && by_class) v = classes.class_of(st.value);
                else if (s.is_off_scale(st)) v = nan;
                else if (st.has_value) v = s.log_scale ? std::max(st.value, s.low) : st.value;
            }
            data->setCell(j, 2 * r, v);
            data->setCell(j, 2 * r + 1, v);
        }
    }
    if (by_class) {
        // The legend is the colour section's: each class by its upper limit.
        map_->setDataScaleType(QCPAxis::stLinear);
        scale_->setDataScaleType(QCPAxis::stLinear);
        scale_->setGradient(class_colours());
        auto ticker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
        for (int k = 0; k < kSectionClasses; ++k)
            ticker->addTick(k + 1, QString::fromUtf8("\u2264 ") +
                                       QString::number(classes.limits[static_cast<std::size_t>(k)], 'g', 6));
        scale_->axis()->setTicker(ticker);
        map_->setDataRange(QCPRange(0.5, kSectionClasses + 0.5));
    } else {
        const QCPAxis::ScaleType type = s.log_scale ? QCPAxis::stLogarithmic : QCPAxis::stLinear;
        map_->setDataScaleType(type);
        scale_->setDataScaleType(type);
        scale_->setGradient(viridis());
        if (s.log_scale)
            scale_->axis()->setTicker(log_ticker(s.low, s.high));
        else
            scale_->axis()->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        map_->setDataRange(QCPRange(s.low, s.high));
    }

    // Level ticks: every level, or every k-th on deep sections.
    auto ticker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
    const int every = std::max(1, (s.grid_rows + kMaxRowTicks - 1) / kMaxRowTicks);
    for (int r = 0; r < s.grid_rows; r += every) ticker->addTick(r + 1, qt(s.row_labels[static_cast<std::size_t>(r)]));
    plot_->yAxis->setTicker(ticker);
    plot_->yAxis2->setTicker(ticker);
    plot_->yAxis->setRange(0.5, s.grid_rows + 0.5);
    plot_->xAxis->setRange(s.grid_left, s.grid_left + s.grid_columns * s.grid_step);

    long failing = 0, unused = 0;
    for (const auto& st : s.stations) {
        failing += st.failed > 0;
        unused += !st.has_value;
    }
    QStringList notes;
    if (failing > 0) notes << QString("Ringed: %1 station(s) with a reading that failed a threshold").arg(failing);
    if (unused > 0) notes << QString("Hatched: %1 station(s) without a used reading").arg(unused);
    if (!by_class && s.off_scale > 0)
        notes << QString("Grey with a minus: %1 station(s) with a value of zero or below, which the logarithmic "
                         "scale cannot place")
                     .arg(s.off_scale);
    if (!by_class && (s.low > s.minimum || s.high < s.maximum))
        notes << QString("Values %1 to %2; colours span %3 to %4, values beyond draw in the end colours")
                     .arg(s.minimum, 0, 'g', 4)
                     .arg(s.maximum, 0, 'g', 4)
                     .arg(s.low, 0, 'g', 4)
                     .arg(s.high, 0, 'g', 4);
    notes_ = notes;
    wrap_notes();
    status_->setText(kHint);
    plot_->replot();
}

QString PseudosectionView::status_text() const { return status_->text(); }

QPoint PseudosectionView::station_pixel(int k) const {
    const auto& st = section_.stations[static_cast<std::size_t>(k)];
    return QPoint(static_cast<int>(std::lround(plot_->xAxis->coordToPixel(st.x))),
                  static_cast<int>(std::lround(plot_->yAxis->coordToPixel(st.y()))));
}

int PseudosectionView::station_under(const QPoint& pixel) const {
    if (!plot_->axisRect()->rect().contains(pixel)) return -1;
    return section_.station_at(plot_->xAxis->pixelToCoord(pixel.x()), plot_->yAxis->pixelToCoord(pixel.y()));
}

void PseudosectionView::hover(QMouseEvent* event) {
    const int k = station_under(event->pos());
    const QString text = k < 0 ? QString(kHint) : qt(describe_station(section_, k));
    status_->setText(text);
    if (k >= 0) QToolTip::showText(event->globalPosition().toPoint(), text, plot_);
    else QToolTip::hideText();
}

void PseudosectionView::press(QMouseEvent* event) { pressed_at_ = event->pos(); }

void PseudosectionView::release(QMouseEvent* event) {
    // A drag pans the section; only a click opens a station.
    if (event->button() != Qt::LeftButton || (event->pos() - pressed_at_).manhattanLength() > 3) return;
    const int k = station_under(event->pos());
    if (k < 0 || !open_station) return;
    const auto& st = section_.stations[static_cast<std::size_t>(k)];
    open_station(st.n, st.p);
}

}  // namespace korvel::ui
