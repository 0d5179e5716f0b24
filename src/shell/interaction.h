#pragma once
// The one way core code talks to the user. The program answers with Qt
// dialogs; tests answer from a script and record every text shown.

#include <optional>
#include <string>
#include <vector>

namespace korvel {

class TimeChannelsEditor;
class LineInfoForm;

enum class Answer { yes, no, cancel };

enum class MessageIcon { none, information, exclamation, critical, question };

// What a file dialog is asked for: the filter uses the program's own form,
// pairs of description and pattern separated by "|"
// ("Threshold Files (*.udt)|*.udt|All files (*.*)|*.*").
struct FileRequest {
    std::string title;
    std::string filter;
    std::string initial_folder;
    std::string file_name;          // proposed name in the name field
    std::string default_extension;  // without the dot
    bool for_saving = false;
    bool allow_multiple = false;
    bool must_exist = false;
    bool confirm_overwrite = false;
};

// Where a question asked once per line of a job stands: the line, and its
// place among the job's lines (1-based).
struct LinePosition {
    std::string line;
    int index = 0;
    int count = 0;
};

// "line 100N (3 of 12)": how progress and per-line questions name the line.
std::string line_position_text(const LinePosition& where);

// The answer to a question asked once per line of a job over many lines.
struct PerLineInput {
    std::optional<std::string> text;  // nothing: cancelled, which ends the whole job
    bool every_line = false;          // the same for every later line: not asked again
};

class Interaction {
public:
    virtual ~Interaction() = default;

    // A modal message box with an OK button.
    virtual void message(const std::string& text, const std::string& title = "",
                         MessageIcon icon = MessageIcon::none) = 0;

    // Yes/No box; never returns Answer::cancel.
    virtual Answer ask_yes_no(const std::string& text, const std::string& title = "",
                              MessageIcon icon = MessageIcon::question) = 0;

    virtual Answer ask_yes_no_cancel(const std::string& text, const std::string& title = "",
                                     MessageIcon icon = MessageIcon::question) = 0;

    // A Yes/No question whose default button is No, so that Enter changes
    // nothing.
    virtual Answer ask_yes_no_default_no(const std::string& text) { return ask_yes_no(text); }

    // The question before a file is overwritten: No is the default button,
    // so Enter keeps the file. Yes/No, or Yes/No/Cancel with `with_cancel`.
    virtual Answer ask_overwrite(const std::string& text, bool with_cancel = false) {
        return with_cancel ? ask_yes_no_cancel(text) : ask_yes_no(text);
    }

    // Input box: the entered text, or nothing when cancelled.
    virtual std::optional<std::string> input_box(const std::string& prompt,
                                                 const std::string& title,
                                                 const std::string& default_text) = 0;

    // A password box (what is typed is never shown): the password, or
    // nothing when the user declines. Nothing asks by default.
    virtual std::optional<std::string> ask_password(const std::string& prompt, const std::string& title) {
        (void)prompt; (void)title;
        return std::nullopt;
    }

    // An input box asked once per line of a job: besides OK and Cancel it
    // offers the same answer for every line (for every later line the
    // job takes its own proposal without asking). Cancel ends the job.
    virtual PerLineInput input_box_per_line(const std::string& prompt, const std::string& title,
                                            const std::string& default_text, const LinePosition& where) {
        (void)where;
        return {input_box(prompt, title, default_text), false};
    }

    // File dialog: the chosen paths (one unless allow_multiple), empty when cancelled.
    virtual std::vector<std::string> choose_files(const FileRequest& request) = 0;

    // Folder chooser: the chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> choose_folder(const std::string& title,
                                                     const std::string& initial_folder) = 0;

    // The hourglass pointer, with the main window disabled while it shows.
    virtual void set_busy(bool busy) = 0;

    // Lets the event loop run, so the window repaints and Esc can be seen.
    virtual void yield() = 0;

    // Lets the window repaint without taking any input but Esc: the turn
    // given while an engine statement runs, where no command may touch the
    // survey and Esc may stop the statement.
    virtual void repaint() {}

    // Progress of a long loop: done of total, with a short caption.
    virtual void progress(long long done, long long total, const std::string& caption = "") {
        (void)done; (void)total; (void)caption;
    }

    // The time-channel form ("Time Channel Information") over the editor's
    // state; true when the user pressed Done and the editor accepted it.
    virtual bool edit_time_channels(TimeChannelsEditor& editor) = 0;

    // The line header form ("Line Identification Information") over the
    // form's state; true when it was closed with Done.
    virtual bool line_header_form(LineInfoForm& form) = 0;

    // Status text shown in the main window's status bar.
    virtual void status(const std::string& text) { (void)text; }
};

// The file-dialog wrapper every file command uses: the proposed path's
// folder, name (":" made "_") and extension seed the dialog. Returns 0 and
// sets path on a choice, -1 and leaves path alone on cancel.
int choose_file(Interaction& ui, std::string& path, const std::string& filter,
                const std::string& title, bool for_saving = false);

// The hourglass for the length of a scope: given back on every way out,
// a thrown error included, so the main window never stays disabled.
class BusyScope {
public:
    explicit BusyScope(Interaction& ui) : ui_(ui) { ui_.set_busy(true); }
    ~BusyScope() { ui_.set_busy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Interaction& ui_;
};

}  // namespace korvel
