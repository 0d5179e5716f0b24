#pragma once
// The repeat editor's graph: draws a RepeatGraph (qc/repeat_graph.h) with
// QCustomPlot, one colour per reading, and shows the pointer's position in
// graph units in its status bar (StatusBar_coords_repeats).

#include "qc/repeat_graph.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string>

class QCheckBox;
class QCustomPlot;
class QLabel;
class QPrinter;
class QStatusBar;

namespace korvel {
class Interaction;
}

namespace korvel::ui {

class RepeatGraphView : public QWidget {
    Q_OBJECT
public:
    explicit RepeatGraphView(QWidget* parent = nullptr);

    // The line preferences: coloured lines, dashed lines, line markers.
    void set_line_style(bool coloured, bool dashed, bool markers);
    // Draws the graph; an empty graph clears the plot.
    void show_graph(const RepeatGraph& graph);
    void clear();
    const RepeatGraph& graph() const { return graph_; }

    // The colour reading i (from 0) is drawn in; the toggle boxes take it.
    QColor reading_colour(int reading) const;

    QCustomPlot* plot() const { return plot_; }
    QStatusBar* status_bar() const { return status_; }
    // The two panels of the status bar: x as "0.00", y as "0.0000".
    QString pointer_x_text() const;
    QString pointer_y_text() const;
    // Shows the pointer's position at a widget point of the plot.
    void show_pointer(const QPointF& plot_position);

    // The graph as a picture, `scale` times its size on screen.
    QImage image(double scale = 2.0) const;
    // Prints the graph on `printer` through the program's print path;
    // false when the printer cannot start.
    bool print(QPrinter& printer) const;

    // "Save Picture ..." of the graph's context menu asks through this.
    void set_interaction(Interaction* ui) { ui_ = ui; }
    // "Save Picture ...": PNG or PDF by the chosen name.
    bool save_picture();

    // "Log-log axes" under the decay plot: the choice the next graph takes.
    bool log_log() const;
    QCheckBox* log_log_box() const { return log_log_; }

signals:
    void pointer_moved(double x, double y);
    void log_log_changed(bool on);

private:
    void add_series(const GraphSeries& series);
    void add_curve(const GraphSeries& series);
    void show_context_menu(const QPoint& position);

    QCustomPlot* plot_ = nullptr;
    QStatusBar* status_ = nullptr;
    QLabel* x_panel_ = nullptr;
    QLabel* y_panel_ = nullptr;
    QCheckBox* log_log_ = nullptr;
    RepeatGraph graph_;
    bool coloured_ = true, dashed_ = false, markers_ = false;
    Interaction* ui_ = nullptr;
    std::string picture_path_ = "graph.png";
};

}  // namespace korvel::ui
