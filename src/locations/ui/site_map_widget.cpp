#include "locations/ui/site_map_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace korvel::ui {

namespace {

const QRgb kSurveyed = qRgb(0, 0, 0);
const QRgb kReading = qRgb(0, 0, 255);
const QRgb kTransformed = qRgb(255, 0, 0);
const QColor kGridLine(228, 231, 236);
const QColor kGridText(120, 126, 136);

// A round-ish dot of the given width, written straight into the image:
// a million-reading survey has to draw in milliseconds.
struct Stamp {
    int size;
    unsigned rows[7];  // bit masks of each row
};
constexpr Stamp kDot4{4, {0b0110, 0b1111, 0b1111, 0b0110}};
// A surveyed point is a ring, so a reading drawn on it leaves it in sight.
constexpr Stamp kRing7{7, {0b0011100, 0b0100010, 0b1000001, 0b1000001, 0b1000001, 0b0100010, 0b0011100}};

void stamp(QImage& image, int cx, int cy, const Stamp& s, QRgb colour) {
    const int w = image.width(), h = image.height();
    const int x0 = cx - s.size / 2, y0 = cy - s.size / 2;
    for (int r = 0; r < s.size; ++r) {
        const int y = y0 + r;
        if (y < 0 || y >= h) continue;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int c = 0; c < s.size; ++c) {
            if (!(s.rows[r] >> (s.size - 1 - c) & 1u)) continue;
            const int x = x0 + c;
            if (x >= 0 && x < w) line[x] = colour;
        }
    }
}

// A grid step of 1, 2 or 5 times a power of ten giving about `lines` lines.
double grid_step(double span, int lines) {
    if (!(span > 0)) return 0;
    const double raw = span / lines;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

QString grid_label(double v, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    if (std::fabs(v) < step * 1e-6) v = 0;
    return QString::number(v, 'f', decimals);
}

void draw_grid(const SiteMap& map, QImage& image) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const double w = image.width(), h = image.height();
    const double step_x = grid_step(map.x_span(), std::max(2, static_cast<int>(w / 110)));
    const double step_y = grid_step(map.y_span(), std::max(2, static_cast<int>(h / 80)));
    if (!(step_x > 0) || !(step_y > 0)) return;
    QFont font = p.font();
    font.setPointSizeF(7.5);
    p.setFont(font);
    const QFontMetrics fm(font);
    p.setPen(QPen(kGridLine, 1));
    for (double x = std::ceil(map.min_x() / step_x) * step_x; x < map.max_x(); x += step_x) {
        double px, py;
        map.to_picture(x, map.min_y(), px, py);
        p.drawLine(QPointF(std::round(px) + 0.5, 0), QPointF(std::round(px) + 0.5, h));
    }
    for (double y = std::ceil(map.min_y() / step_y) * step_y; y < map.max_y(); y += step_y) {
        double px, py;
        map.to_picture(map.min_x(), y, px, py);
        p.drawLine(QPointF(0, std::round(py) + 0.5), QPointF(w, std::round(py) + 0.5));
    }
    p.setPen(kGridText);
    for (double x = std::ceil(map.min_x() / step_x) * step_x; x < map.max_x(); x += step_x) {
        double px, py;
        map.to_picture(x, map.min_y(), px, py);
        const QString t = grid_label(x, step_x);
        if (px + 3 + fm.horizontalAdvance(t) > w - 2) continue;  // no label cut at the edge
        p.drawText(QPointF(px + 3, h - 4), t);
    }
    for (double y = std::ceil(map.min_y() / step_y) * step_y; y < map.max_y(); y += step_y) {
        double px, py;
        map.to_picture(map.min_x(), y, px, py);
        if (py > h - fm.height() - 4) continue;  // leave the corner to the x labels
        p.drawText(QPointF(4, py - 3), grid_label(y, step_y));
    }
}

}  // namespace

void render_site_map_layer(SiteMap& map, QImage& image) {
    image.fill(Qt::white);
    draw_grid(map, image);
    for (const MapPoint& pt : map.points()) {
        if (!map.inside(pt.x, pt.y)) continue;
        double px, py;
        map.to_picture(pt.x, pt.y, px, py);
        const int ix = static_cast<int>(px), iy = static_cast<int>(py);
        switch (pt.kind) {
            case PointKind::surveyed: stamp(image, ix, iy, kRing7, kSurveyed); break;
            case PointKind::reading:
            case PointKind::reading_surveyed: stamp(image, ix, iy, kDot4, kReading); break;
            case PointKind::reading_transformed: stamp(image, ix, iy, kDot4, kTransformed); break;
        }
    }
}

void render_selected_reading(const SiteMap& map, const SiteReading& reading, QPainter& p) {
    auto pair_line = [&](const Segment& s, const QColor& colour, int width) {
        double x1, y1, x2, y2;
        map.to_picture(s.x1, s.y1, x1, y1);
        map.to_picture(s.x2, s.y2, x2, y2);
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
        // The electrodes themselves, so a short pair is still seen.
        p.setPen(QPen(colour.darker(140), 1));
        p.setBrush(colour);
        for (const QPointF& e : {QPointF(x1, y1), QPointF(x2, y2)}) p.drawRect(QRectF(e.x() - 3, e.y() - 3, 6, 6));
        p.setBrush(Qt::NoBrush);
    };
    p.setRenderHint(QPainter::Antialiasing, true);
    pair_line(map.transmitter_pair(reading), QColor(255, 0, 0), 1);
    pair_line(map.receiver_pair(reading), QColor(0, 255, 0), 3);
}

void render_site_map_key(const SiteMap& map, QPainter& p) {
    const bool transformed = map.options().coords == SiteCoords::transformed;
    struct Item {
        QColor colour;
        const char* text;
        bool line;
        int width;
    };
    std::vector<Item> items = {{QColor(0, 0, 0), "Surveyed point", false, 2}};
    if (transformed) {
        if (map.options().use_imported) items.push_back({QColor(0, 0, 255), "Reading at surveyed point", false, 4});
        items.push_back({QColor(255, 0, 0), "Reading (transformed)", false, 4});
    } else {
        items.push_back({QColor(0, 0, 255), "Reading", false, 4});
    }
    items.push_back({QColor(255, 0, 0), "Transmitter C1-C2", true, 1});
    items.push_back({QColor(0, 200, 0), "Receiver P1-P2", true, 3});
    QFont font = p.font();
    font.setPointSizeF(8);
    p.setFont(font);
    const QFontMetrics fm(font);
    int text_w = 0;
    for (const Item& i : items) text_w = std::max(text_w, fm.horizontalAdvance(i.text));
    const int row = fm.height() + 2, pad = 6;
    const QRect box(p.device()->width() - text_w - 3 * pad - 22, pad, text_w + 2 * pad + 22,
                    static_cast<int>(items.size()) * row + pad);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(190, 194, 200), 1));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(box, 3, 3);
    int y = box.top() + pad / 2 + row / 2 + 1;
    for (const Item& i : items) {
        const int x = box.left() + pad;
        if (i.line) {
            p.setPen(QPen(i.colour, i.width, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(x, y, x + 18, y);
        } else {
            if (i.width == 2) {
                p.setPen(QPen(i.colour, 1));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(x + 9, y), 3.5, 3.5);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(i.colour);
                p.drawEllipse(QPointF(x + 9, y), 2.5, 2.5);
            }
        }
        p.setPen(QColor(40, 44, 52));
        p.drawText(QPoint(x + 24, y + fm.ascent() / 2 - 1), i.text);
        y += row;
    }
    p.setBrush(Qt::NoBrush);
}

SiteMapWidget::SiteMapWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("Picture_site_map");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 240);
    setCursor(Qt::CrossCursor);
}

void SiteMapWidget::set_selected(long long index) {
    selected_ = index;
    update();  // only the pairs change: the layer is kept
}

void SiteMapWidget::invalidate() {
    layer_valid_ = false;
    update();
}

bool SiteMapWidget::lay_out(int zoom_step) {
    if (!map_) return false;
    const bool fresh = map_->layout(std::max(1, width()), std::max(1, height()), zoom_step);
    invalidate();
    return fresh;
}

void SiteMapWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!map_) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    if (!layer_valid_ || layer_.size() != size()) {
        layer_ = QImage(size(), QImage::Format_RGB32);
        render_site_map_layer(*map_, layer_);
        layer_valid_ = true;
        ++layer_draws_;
    }
    p.drawImage(0, 0, layer_);
    if (selected_ >= 0 && selected_ < map_->reading_count()) render_selected_reading(*map_, map_->reading(selected_), p);
    render_site_map_key(*map_, p);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(160, 164, 170));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SiteMapWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

void SiteMapWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    press_pos_ = last_pos_ = event->position();
}

void SiteMapWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (map_ && map_->x_scale() > 0) {
        double x, y;
        map_->from_picture(pos.x(), pos.y(), x, y);
        emit pointer_moved(x, y);
    }
    if (!pressed_ || !map_) return;
    if (!dragging_ && (pos - press_pos_).manhattanLength() > 4) {
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
        map_->pan_by_pixels(pos.x() - last_pos_.x(), pos.y() - last_pos_.y());
        last_pos_ = pos;
        emit dragged();
    }
}

void SiteMapWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        setCursor(Qt::CrossCursor);
        return;
    }
    emit clicked(event->position().x(), event->position().y());
}

void SiteMapWidget::wheelEvent(QWheelEvent* event) {
    // One zoom step per notch (120), touchpads adding up their smaller steps.
    wheel_rest_ += event->angleDelta().y() / 120.0;
    const int steps = static_cast<int>(wheel_rest_);
    if (steps == 0) return;
    wheel_rest_ -= steps;
    emit wheel_zoom(steps, event->position().x(), event->position().y());
}

}  // namespace korvel::ui
