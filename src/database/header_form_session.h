#pragma once
// The survey header form as one object kept for the whole run: its fields,
// flags, page flow and the state of its buttons, with every command of the
// form. The Qt form shows this state and hands each user action to it.

#include "database/header_form.h"

#include <functional>
#include <string>
#include <vector>

namespace korvel {

class Interaction;
struct RunState;

// Start-page buttons and the fields a survey's design locks.
struct HeaderFormControls {
    bool read_visible = true;    // "Read Existing Header File"
    bool create_visible = true;  // "Create New Header File"
    bool read_enabled = true;
    bool create_enabled = true;
    bool edit_enabled = false;   // "Edit Current Header File"
    bool store_enabled = false;  // "Store Current Header File"
    // Threshold buttons that change the set, the mask description and the
    // 24 boxes disabled; the threshold button reads "View Thresholds".
    bool thresholds_view_only = false;
    // "a Spacing (m)", "Array Type", "Survey Mode" and "Downhole Data".
    bool design_enabled = true;
    bool receiver_enabled = true;
};

class HeaderFormSession {
public:
    HeaderFormFields fields = initial_header_form_fields();
    HeaderFormState state;
    HeaderFormFlow flow;
    HeaderFormControls controls;
    ThresholdPageLabels labels;
    bool created = false;
    // Told when reading a header file emptied the time-window table.
    std::function<void()> windows_emptied;

    // The values the form works on, set before every showing.
    void attach(RunState& run, SurveyHeader& header, Thresholds& thresholds,
                std::vector<float>* ordinates);
    bool attached() const { return run_ != nullptr; }
    RunState& run() { return *run_; }
    SurveyHeader& header() { return *header_; }
    Thresholds& thresholds() { return *thresholds_; }

    // First use in a run (sets created).
    void create();
    // Set-up by "&New Database ...": every button and field open again.
    void prepare_new_survey();
    // Set-up by "&Header": the design of the existing survey is locked.
    void prepare_edit();
    void make_thresholds_view_only();

    // Every value emptied (thresholds null, no points), then the form filled.
    void clear_survey_header();
    // Fills the form from the values; clears header_unsaved.
    void header_to_form();
    // Takes the form into the values.
    void form_to_header();

    // The form replaced as by typing: flags are set for what differs.
    void fill(const HeaderFormFields& next);
    // The user changed a field (a threshold box or the mask description when
    // threshold is true).
    void field_changed(bool threshold);
    // A choice in the receiver list while page 2 shows; "USER DEFINED" asks
    // for the name.
    void receiver_chosen(const std::string& item, Interaction& ui);

    // ---- start page
    // true when page 2 is now shown.
    bool read_existing(Interaction& ui);
    void create_new();
    void edit_current();
    // 0 when the header file was written.
    int store_current(const HeaderFileContext& context, Interaction& ui);
    // true when the form may close with the header accepted.
    bool start_done(Interaction& ui);
    void start_cancel();

    // ---- bottom bar (true when the page changed)
    bool next(Interaction& ui);
    bool previous(Interaction& ui);
    bool done(Interaction& ui);
    void cancel() { flow.cancel(); }

    // ---- page buttons
    void clear_comments();
    int load_comments(Interaction& ui);
    int read_transform(Interaction& ui);
    int store_transform(Interaction& ui);
    int select_topography(Interaction& ui);
    void set_thresholds_null();
    void set_thresholds_default();
    // "Read Thresholds From File" / "Store Thresholds In File": 0 when the
    // set was read (and shown) or written, -1 otherwise.
    int read_thresholds(Interaction& ui);
    int store_thresholds(Interaction& ui);
    void show_thresholds() { flow.show(8); }
    void show_type_b() { flow.show(9); }
    void type_b_done() { flow.show(6); }

private:
    HeaderFileData data() const;
    void show_threshold_values();

    RunState* run_ = nullptr;
    SurveyHeader* header_ = nullptr;
    Thresholds* thresholds_ = nullptr;
    std::vector<float>* ordinates_ = nullptr;
};

}  // namespace korvel
