#pragma once
// The output frame of the working form (Frame_store_1): the variable grid,
// the choices of each output kind and "Output to File". Its controls carry
// the working form's control names, so the form state shows in them.

#include <QWidget>

#include <functional>

class QTableWidget;

namespace korvel::ui {

class OutputFrame : public QWidget {
    Q_OBJECT
public:
    explicit OutputFrame(QWidget* parent = nullptr);
    QTableWidget* grid() const { return grid_; }

    // A click on a grid cell (row and column as the grid counts them, rows from 0).
    std::function<void(int row, int column)> grid_clicked;

private:
    QTableWidget* grid_ = nullptr;
};

}  // namespace korvel::ui
