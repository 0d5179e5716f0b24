#pragma once
// The picture of the site map ("Picture_site_map"). What does not change
// while the user steps through readings (grid, surveyed points, reading
// stations) is drawn once into an image and kept; a move of the reading
// slider only draws the selected reading's electrode pairs over it.

#include "locations/site_map.h"

#include <QImage>
#include <QWidget>

namespace korvel::ui {

// The static layer of the map in the view it is laid out for: white
// ground, coordinate grid and labels, surveyed points, reading stations.
void render_site_map_layer(SiteMap& map, QImage& image);
// The selected reading's transmitter pair (red, width 1) and receiver pair
// (green, width 3) with their electrodes marked.
void render_selected_reading(const SiteMap& map, const SiteReading& reading, QPainter& painter);
// The key to the colours, in the picture's top right corner.
void render_site_map_key(const SiteMap& map, QPainter& painter);

class SiteMapWidget : public QWidget {
    Q_OBJECT
public:
    explicit SiteMapWidget(QWidget* parent = nullptr);

    // The map and its selected reading (-1: none). The widget does not own the map.
    void set_map(SiteMap* map) { map_ = map; }
    void set_selected(long long index);
    long long selected() const { return selected_; }

    // The view changed (zoom, pan, options, data): lay out and draw the
    // static layer again on the next paint.
    void invalidate();
    // Lays the map out for the widget's size now (the zoom bar at zoom_step);
    // true when the base span was worked out afresh (the bar goes to 0).
    bool lay_out(int zoom_step);

    // How many times the static layer was drawn (a slider move draws none).
    int layer_draws() const { return layer_draws_; }

signals:
    // The pointer over the map, in the drawn coordinates.
    void pointer_moved(double x, double y);
    // A click (press and release without a drag) at a picture position.
    void clicked(double px, double py);
    // The view moved by a drag; the form keeps its bars as they are.
    void dragged();
    // The wheel: steps of the zoom bar (positive zooms in) about (px, py).
    void wheel_zoom(int steps, double px, double py);
    // The widget's size changed.
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    SiteMap* map_ = nullptr;
    long long selected_ = -1;
    QImage layer_;
    bool layer_valid_ = false;
    int layer_draws_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF press_pos_, last_pos_;
    double wheel_rest_ = 0;
};

}  // namespace korvel::ui
