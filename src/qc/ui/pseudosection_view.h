#pragma once
// The colour pseudosection of the loaded line, drawn with QCustomPlot: a
// colour map in the colour section's four classes and legend (a perceptual
// viridis scale while the section has no classes), depth (level) downwards,
// every station marked by a dot, empty stations transparent, stations with
// a reading that failed a threshold outlined, and a status line naming the
// station under the mouse. A click on a station calls `open_station` with its level and
// plot-point index.

#include "qc/pseudosection.h"
#include "qc/section_view.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QCustomPlot;
class QCPColorMap;
class QCPColorScale;
class QCPTextElement;
class QLabel;
class QMouseEvent;

namespace korvel::ui {

class FailureMarks;

class PseudosectionView : public QWidget {
    Q_OBJECT
public:
    explicit PseudosectionView(QWidget* parent = nullptr);

    // classes: the colour section's, drawn when valid.
    void show_section(Pseudosection section, const ColourClasses& classes = {});
    void clear();

    const Pseudosection& section() const { return section_; }
    QCustomPlot* plot() const { return plot_; }
    QString status_text() const;
    // The note under the plot, as drawn (broken into lines).
    QString note_text() const;
    // Where a station's centre is drawn, in the plot widget's pixels.
    QPoint station_pixel(int station) const;

    // A click on a station: level index n, plot-point index p.
    std::function<void(int n, int p)> open_station;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Breaks the notes into lines as wide as the plot leaves them.
    void wrap_notes();
    void hover(QMouseEvent* event);
    void press(QMouseEvent* event);
    void release(QMouseEvent* event);
    int station_under(const QPoint& pixel) const;

    Pseudosection section_;
    QCustomPlot* plot_ = nullptr;
    QCPColorMap* map_ = nullptr;
    QCPColorScale* scale_ = nullptr;
    QCPTextElement* title_ = nullptr;
    QCPTextElement* note_ = nullptr;
    QStringList notes_;
    FailureMarks* marks_ = nullptr;
    QLabel* status_ = nullptr;
    QPoint pressed_at_;
};

}  // namespace korvel::ui
