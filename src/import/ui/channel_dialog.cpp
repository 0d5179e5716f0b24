#include "import/ui/channel_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {
constexpr int kBoxes = 24;
}

ChannelDialog::ChannelDialog(int highest_channel, const std::array<int, kMaxChannels + 1>& selected,
                             QWidget* parent)
    : QDialog(parent), highest_(std::min(highest_channel, kBoxes)) {
    setObjectName("channel_info");
    setWindowTitle("Select Channels to Store");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 1; i <= kBoxes; ++i) {
        auto* box = new QCheckBox(QString("Channel %1").arg(i), this);
        box->setObjectName(QString("Check_channel_%1").arg(i - 1));
        const bool enabled = i <= highest_;
        box->setEnabled(enabled);
        box->setChecked(enabled && selected[static_cast<size_t>(i)] == 1);
        grid->addWidget(box, (i - 1) % 8, (i - 1) / 8);
        boxes_.push_back(box);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Command1");
    auto* go = new QPushButton("Continue", this);
    go->setObjectName("Command2");
    go->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
}

void ChannelDialog::write_back(std::array<int, kMaxChannels + 1>& selected) const {
    for (int i = 1; i <= highest_; ++i) selected[static_cast<size_t>(i)] = box(i)->isChecked() ? 1 : 0;
}

bool ChannelDialog::choose(int highest_channel, std::array<int, kMaxChannels + 1>& selected, QWidget* parent) {
    ChannelDialog dialog(highest_channel, selected, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.write_back(selected);
    return true;
}

}  // namespace korvel::ui
