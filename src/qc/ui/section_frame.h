#pragma once
// The section frame of the working form: the data section of the loaded
// line as a grid (one column per plot point, one row per level), the same
// grid in its colour classes, the histogram of the plotted values and the
// readings of a clicked station. The frame shows a SectionTable the core
// built; the grid is a model view, so a line of many thousand readings
// scrolls as fast as a small one.
//
// Other views of the same line sit beside the grid as tabs: add_view().

#include "qc/section_view.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

class QCustomPlot;
class QLabel;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace korvel::ui {

class SectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void set_table(SectionTable table);
    const SectionTable& table() const { return table_; }
    void set_colour(bool on);
    bool colour() const { return colour_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    SectionTable table_;
    bool colour_ = false;
};

// The four class colours (light blue, light green, light magenta, light red).
QColor section_class_colour(int colour_class);

class SectionFrame : public QWidget {
    Q_OBJECT
public:
    explicit SectionFrame(QWidget* parent = nullptr);

    // What the user's actions call; an empty one is skipped.
    struct Commands {
        std::function<void(int n, int p)> station_clicked;
        std::function<void(int n, int p)> station_double_clicked;
        std::function<void(int)> block_box_left;  // Text_select_block(i) left
        std::function<void(int)> date_box_left;   // Text_select_date(i) left
    };
    Commands commands;

    // A new section: the grid in its data colours, the histogram drawn.
    void show_table(SectionTable table);
    // Grid emptied to one cell.
    void clear();
    // "Colour Section" (true) / "Data Section" (false).
    void set_colour(bool on);
    bool colour() const { return model_->colour(); }
    // "Display Histogram" (true) / "Display Data" (false).
    void show_histogram(bool on);
    bool histogram_showing() const;
    // The station listing.
    void show_station_readings(const std::vector<StationReading>& readings);

    // Another view of the line, as a tab beside the section.
    void add_view(QWidget* view, const QString& title);

    SectionModel* model() const { return model_; }
    QTableView* grid() const { return grid_; }
    QCustomPlot* histogram() const { return histogram_; }
    QTableWidget* station_values() const { return station_values_; }
    QTabWidget* views() const { return views_; }

private:
    QWidget* build_selection_frame();
    void draw_histogram();
    void show_legend();

    SectionModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QCustomPlot* histogram_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QTabWidget* views_ = nullptr;
    QTableWidget* station_values_ = nullptr;
    QLabel* legend_ = nullptr;
    QLabel* cell_legend_ = nullptr;  // what the cell codes mean
};

}  // namespace korvel::ui
