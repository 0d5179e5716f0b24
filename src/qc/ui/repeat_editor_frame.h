#pragma once
// The repeat editor's frame (Frame_repeat), laid over the section: the
// station's readings with their codes (Grid_repeats), the statistics of the
// used readings (Grid_repeatstats), or the station's plot (the container
// wdgraph_repeats) with a toggle box per reading. The frame shows
// RepeatEditorState and hands every click to a command.

#include "qc/repeat_editor_commands.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QAbstractTableModel;
class QBoxLayout;
class QCheckBox;
class QLayout;
class QLabel;
class QScrollBar;
class QTableView;

namespace korvel::ui {

class QcApp;

class RepeatEditorFrame : public QWidget {
    Q_OBJECT
public:
    explicit RepeatEditorFrame(const RepeatEditorState& state, QWidget* parent = nullptr);

    // What the user's actions call; an empty one is skipped.
    struct Commands {
        std::function<void(int reading, int column, bool right_button)> cell;  // Grid_repeats
        std::function<void(int box)> toggle;                                   // Check_repeat(box)
        std::function<void(int value)> scroll;                                 // HScroll_repeat
        std::function<void()> display;                                         // "Display Plot" / "Display Data"
        std::function<void(int step)> step;                                    // kRepeatSteps[step]
        std::function<void()> done, cancel;
        std::function<void()> save_gradient, close_gradient;                   // Frame_gradient
    };
    Commands commands;
    // The colour of a reading's series in the plot; the toggle boxes take it.
    std::function<QColor(int reading)> series_colour;

    // Draws the caption, the grids and the toggle boxes from the state.
    void refresh();

    QWidget* graph_area() const { return graph_; }
    QTableView* readings_grid() const { return readings_; }
    QTableView* statistics_grid() const { return statistics_; }
    QCheckBox* toggle_box(int i) const { return boxes_[i]; }
    QScrollBar* toggle_scroll() const { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const RepeatEditorState& state_;
    QLabel* caption_ = nullptr;
    QTableView* readings_ = nullptr;
    QBoxLayout* readings_layout_ = nullptr;
    QLayout* readings_row_ = nullptr;
    QTableView* statistics_ = nullptr;
    QAbstractTableModel* readings_model_ = nullptr;
    QAbstractTableModel* statistics_model_ = nullptr;
    QWidget* graph_ = nullptr;
    QCheckBox* boxes_[kToggleBoxes] = {};
    QScrollBar* scroll_ = nullptr;
    bool refreshing_ = false;
};

// The frame installed in the working form (null before the commands are connected).
RepeatEditorFrame* repeat_editor_frame(QcApp& app);

}  // namespace korvel::ui
