/*
 * Paints the opening frame's picture in one of two ways, chosen on each paint by whether picture_
 * is null. It shows either the user picture loaded by set_path, scaled and centred inside an
 * 8-pixel margin, or a drawn pseudo-section on a pale vertical gradient. set_path keeps path_ and
 * picture_ in step and asks for a repaint.
 */
#include "shell/ui/opening_picture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace korvel::ui {

namespace {

// A rainbow scale from low (blue) to high (magenta), as sections are coloured.
QColor section_colour(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Hue starts at 0.66 (blue) and falls by 0.8 per unit of t. Above t = 0.83 one full turn is
    // added so that the hue wraps round the wheel: t = 1 gives 0.66 - 0.8 + 1 = 0.86, which is
    // magenta.
    return QColor::fromHsvF(static_cast<float>(0.66 - 0.8 * t + (t > 0.83 ? 1.0 : 0.0)), 0.75f,
                            0.95f);
}

// A dipole-dipole pseudo-section of a chargeable body: triangles of plot
// points over N levels, coloured by a smooth anomaly.
void draw_pseudo_section(QPainter& p, const QRectF& area) {
    const int stations = 24;
    const int levels = 8;
    const double dx = area.width() / (stations + 1);
    const double dy = area.height() / (levels + 2);
    for (int n = 1; n <= levels; ++n) {
        // Level n holds stations - n + 1 points, and each level's row starts half a station
        // further right: n = 1 gives 24 points from 1.0 dx, and n = 8 gives 17 points from 4.5 dx.
        for (int s = 0; s < stations - n + 1; ++s) {
            const double x = area.left() + dx * (s + 0.5 + n * 0.5);
            const double y = area.top() + dy * (n + 0.5);
            const double cx = x - (area.left() + area.width() * 0.55);
            const double cy = y - (area.top() + area.height() * 0.45);
            // Gaussian bump centred 55% across and 45% down the area, with spreads of 12% of the
            // width and 22% of the height. Its value of 0 to 1 maps to colours from t = 0.1 to
            // 0.95.
            const double anomaly = std::exp(-(cx * cx) / (2 * std::pow(area.width() * 0.12, 2)) -
                                            (cy * cy) / (2 * std::pow(area.height() * 0.22, 2)));
            p.setBrush(section_colour(0.1 + 0.85 * anomaly));
            p.setPen(Qt::NoPen);
            const double r = std::min(dx, dy) * 0.42;
            p.drawEllipse(QPointF(x, y), r, r);
        }
    }
    // Electrodes along the surface.
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.drawLine(QPointF(area.left(), area.top() + dy * 0.5),
               QPointF(area.right(), area.top() + dy * 0.5));
    p.setBrush(QColor(60, 60, 60));
    for (int s = 0; s <= stations; ++s)
        p.drawRect(QRectF(area.left() + dx * (s + 0.5) - 2, area.top() + dy * 0.5 - 5, 4, 5));
}

}  // namespace

OpeningPicture::OpeningPicture(QWidget* parent) : QLabel(parent) {
    setObjectName("Picture_open");
    setMinimumSize(240, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFrameShape(QFrame::StyledPanel);
}

bool OpeningPicture::set_path(const QString& path) {
    // Setting the same path again loads nothing and returns the earlier outcome: true for the
    // program's own picture or for a picture that loaded.
    if (path == path_) return path_.isEmpty() || !picture_.isNull();
    path_ = path;
    picture_ = QPixmap();
    bool ok = true;
    if (!path.isEmpty()) ok = picture_.load(path);
    update();
    return ok;
}

void OpeningPicture::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = contentsRect().adjusted(8, 8, -8, -8);
    if (!picture_.isNull()) {
        const QPixmap scaled =
            picture_.scaled(area.size().toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawPixmap(QPointF(area.center().x() - scaled.width() / 2.0,
                             area.center().y() - scaled.height() / 2.0),
                     scaled);
        return;
    }
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor(248, 250, 252));
    sky.setColorAt(1, QColor(228, 233, 240));
    p.fillRect(area, sky);
    draw_pseudo_section(p, area);
}

}  // namespace korvel::ui
