#pragma once
// "Select Channels to Store": which receiver channels of a gradient-array
// file the import stores.

#include "import/import_state.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;

namespace korvel::ui {

class ChannelDialog : public QDialog {
    Q_OBJECT
public:
    // Boxes 1 .. highest_channel are enabled and ticked where selected
    // holds 1; the rest up to 24 are disabled and unticked.
    ChannelDialog(int highest_channel, const std::array<int, kMaxChannels + 1>& selected,
                  QWidget* parent = nullptr);

    // "Continue": selected[i] = 1 for a ticked box, 0 otherwise, for i = 1 .. highest.
    void write_back(std::array<int, kMaxChannels + 1>& selected) const;
    QCheckBox* box(int channel) const { return boxes_.at(static_cast<size_t>(channel - 1)); }

    // Shows the dialog modally; true (and selected updated) on "Continue".
    static bool choose(int highest_channel, std::array<int, kMaxChannels + 1>& selected,
                       QWidget* parent = nullptr);

private:
    int highest_;
    std::vector<QCheckBox*> boxes_;
};

}  // namespace korvel::ui
