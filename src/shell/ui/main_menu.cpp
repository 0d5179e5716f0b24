/*
 * Provides the working form: a stack of named frame holders with one showing at a time, whose
 * content other code replaces with install_frame. apply copies a FormState onto child widgets
 * found by object name and binds each of them once, so that user edits are written back into the
 * attached FormState and reported through control_changed. The applying_ flag stops that
 * write-back for combo boxes and check buttons while apply itself changes them. A hidden
 * ControlResizer scales the controls at first show and after each resize, and Escape anywhere in
 * the form calls escape_pressed.
 */
#include "shell/ui/main_menu.h"

#include "shell/ui/opening_picture.h"
#include "shell/ui/qt_interaction.h"
#include "shell/ui/open_frame.h"

#include "control_resizer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

// The frames join the stack in this order; Frame_open shows first.
const char* const kFrameNames[] = {"Frame_open",    "Frame_store_0", "Frame_store_1", "Frame_store_2",
                                   "Frame_store_3", "Frame_section", "Frame_repeat"};

// apply skips these names so that a frame holder is never shown, hidden or enabled as if it were a
// control.
bool is_stacked_frame(const std::string& name) {
    for (const char* n : kFrameNames)
        if (name == n) return true;
    return false;
}

// Texts and codes must match in order; any difference makes apply clear the combo box and fill it
// again.
bool same_entries(const QComboBox* combo, const EntryList& entries) {
    if (combo->count() != static_cast<int>(entries.size())) return false;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) != to_qt(entries[i].text)) return false;
        if (combo->itemData(i).toInt() != entries[i].code) return false;
    }
    return true;
}

}  // namespace

MainMenu::MainMenu(QWidget* parent) : QWidget(parent) {
    setObjectName("mainmenu");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    // Each holder gets a margin-free layout, so installed content fills the frame.
    for (const char* name : kFrameNames) {
        auto* holder = new QWidget(stack_);
        holder->setObjectName(name);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        stack_->addWidget(holder);
        frames_[name] = holder;
    }
    install_frame("Frame_open", build_open_frame());
    stack_->setCurrentWidget(frames_.at("Frame_open"));

    resizer_ = new ControlResizer(this);
    resizer_->setObjectName("ControlResizer1");
    resizer_->hide();

    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape fires only while the focus is in this form or one of its children.
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, [this] {
        if (escape_pressed) escape_pressed();
    });
}

QWidget* MainMenu::frame(const std::string& name) const {
    const auto it = frames_.find(name);
    return it == frames_.end() ? nullptr : it->second;
}

void MainMenu::install_frame(const std::string& name, QWidget* content) {
    QWidget* holder = frames_.at(name);
    auto* layout = holder->layout();
    // The old content is deleted by the event loop later; its layout items are freed at once.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The old content leaves the tree at once, so its names no longer bind.
    for (QWidget* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != content) child->setParent(nullptr);
    content->setParent(holder);
    layout->addWidget(content);
    content->show();
}

std::string MainMenu::showing_frame() const {
    QWidget* current = stack_->currentWidget();
    return current ? from_qt(current->objectName()) : std::string{};
}

void MainMenu::attach(FormState* form) { form_ = form; }

void MainMenu::bind(QWidget* w) {
    // Nothing is bound before attach supplies a FormState, and the korvelBound property keeps
    // repeated apply calls from connecting a widget twice.
    if (!form_ || w->property("korvelBound").toBool()) return;
    w->setProperty("korvelBound", true);
    const std::string name = from_qt(w->objectName());
    const auto changed = [this, name] {
        if (control_changed) control_changed(name);
    };
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::currentIndexChanged, this, [this, name, changed](int index) {
            if (applying_) return;
            (*form_)[name].selected = index;
            changed();
        });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // textEdited fires only on user edits, not on setText, so this handler needs no applying_
        // check.
        connect(edit, &QLineEdit::textEdited, this, [this, name, changed](const QString& text) {
            (*form_)[name].text = from_qt(text);
            changed();
        });
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // Only checkable buttons write back here; plain buttons get no connection.
        if (button->isCheckable())
            connect(button, &QAbstractButton::toggled, this, [this, name, changed](bool on) {
                if (applying_) return;
                (*form_)[name].checked = on;
                changed();
            });
    }
}

void MainMenu::apply(const FormState& form) {
    applying_ = true;
    const std::string showing = form.showing_frame();
    // frameShown is emitted only when a different frame comes to the front.
    if (QWidget* f = frame(showing); f && stack_->currentWidget() != f) {
        stack_->setCurrentWidget(f);
        emit frameShown(to_qt(showing));
    }
    for (const auto& [name, state] : form.controls()) {
        if (is_stacked_frame(name)) continue;
        auto* w = findChild<QWidget*>(to_qt(name));
        // A control with no widget, for example one in a frame not yet installed, is skipped.
        if (!w) continue;
        bind(w);
        if (auto* picture = qobject_cast<OpeningPicture*>(w)) {
            picture->set_path(to_qt(state.text));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (!same_entries(combo, state.entries)) {
                combo->clear();
                for (const auto& e : state.entries) combo->addItem(to_qt(e.text), e.code);
            }
            // The index is set on every apply, even when the entries were kept.
            combo->setCurrentIndex(state.selected);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(to_qt(state.text));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // Text is set only when it differs, so an unchanged edit box keeps its cursor and undo
            // history.
            if (edit->text() != to_qt(state.text)) edit->setText(to_qt(state.text));
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            if (plain->toPlainText() != to_qt(state.text)) plain->setPlainText(to_qt(state.text));
        } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            if (rich->toPlainText() != to_qt(state.text)) rich->setPlainText(to_qt(state.text));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // An empty text keeps the button's own caption.
            if (!state.text.empty()) button->setText(to_qt(state.text));
            if (button->isCheckable()) button->setChecked(state.checked);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            if (!state.text.empty()) box->setTitle(to_qt(state.text));
        }
        // Enabled and visible are applied to every control found, whatever its type.
        w->setEnabled(state.enabled);
        w->setVisible(state.visible);
    }
    applying_ = false;
}

void MainMenu::lay_out_controls() {
    // Controls placed by a layout follow it; the resizer scales the others.
    if (resizer_) resizer_->ResizeControls();
}

void MainMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The resizer runs only on the first show; after that, resizes trigger it.
    if (!loaded_) {
        loaded_ = true;
        lay_out_controls();
    }
}

void MainMenu::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // An outside flag can hold off the layout, and in_resize_ stops a nested resize during
    // processEvents from starting it again.
    if ((resize_in_progress && *resize_in_progress) || in_resize_) return;
    in_resize_ = true;
    // Pending events other than user input are handled first, so the resizer measures the widgets
    // after they have settled.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lay_out_controls();
    in_resize_ = false;
}

}  // namespace korvel::ui
