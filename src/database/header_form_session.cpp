/*
 * Binds the header form's rules to the live survey values: attach stores pointers to the run
 * state, survey header, thresholds and optional ordinates, and every other method works through
 * them, so attach must come first. Values move between form and header through header_to_form and
 * form_to_header, each working on a HeaderFileData copy built by data(). fill replaces a whole set
 * of fields at once and decides whether the change counts as an edit, which sets header_edited,
 * header_unsaved and, for threshold boxes, the run's thresholds_changed. Page navigation is handed
 * to flow, while the side-file and threshold commands update the fields and then mark the change.
 */
#include "database/header_form_session.h"

#include "database/threshold_file.h"

#include "database/header_text.h"
#include "shell/interaction.h"
#include "shell/run_state.h"

namespace korvel {

using namespace header_text;

// All other methods dereference these pointers. The exception is ordinates, which may be null;
// data() and read_existing then skip it.
void HeaderFormSession::attach(RunState& run, SurveyHeader& header, Thresholds& thresholds,
                               std::vector<float>* ordinates) {
    run_ = &run;
    header_ = &header;
    thresholds_ = &thresholds;
    ordinates_ = ordinates;
}

// A snapshot of the live values. The ordinates stay empty when none were attached.
HeaderFileData HeaderFormSession::data() const {
    HeaderFileData d;
    d.header = *header_;
    d.thresholds = *thresholds_;
    if (ordinates_) d.ordinates = *ordinates_;
    return d;
}

void HeaderFormSession::create() {
    created = true;
    flow.cancel();
    controls = HeaderFormControls{};
    fields = initial_header_form_fields();
    if (run_->header_accepted) {
        controls.read_enabled = controls.create_enabled = false;
        make_thresholds_view_only();
        header_to_form();
    } else {
        clear_survey_header();
    }
    // fill counts the loaded values as an edit, so a freshly created form is reset to unedited
    // here.
    state.header_edited = false;
    // Captions of the threshold pages until page 5 is left; the survey's
    // channel is chosen only then.
    Thresholds channel_kept = *thresholds_;
    labels = threshold_page_labels(fields.survey_mode, effective_receiver_model(fields, state), channel_kept);
}

void HeaderFormSession::prepare_new_survey() {
    controls.read_visible = controls.create_visible = true;
    controls.read_enabled = controls.create_enabled = true;
    controls.edit_enabled = controls.store_enabled = true;
    controls.thresholds_view_only = false;
    controls.design_enabled = true;
    controls.receiver_enabled = true;
    run_->header_accepted = false;
}

void HeaderFormSession::prepare_edit() {
    controls.read_visible = controls.create_visible = false;
    controls.edit_enabled = controls.store_enabled = true;
    make_thresholds_view_only();
    controls.design_enabled = false;
    // The GDP files name the receiver themselves.
    controls.receiver_enabled = !starts_with(upper(trimmed(header_->rx_model)), "GDP");
    state.header_edited = false;
    run_->thresholds_changed = false;
}

void HeaderFormSession::make_thresholds_view_only() { controls.thresholds_view_only = true; }

void HeaderFormSession::clear_survey_header() {
    clear_survey_header_values(*header_);
    thresholds_->values.fill(kNullValue);
    thresholds_->description.clear();
    thresholds_->file_name.clear();
    header_to_form();
}

void HeaderFormSession::header_to_form() {
    // The library call fills a copy of the flags. Only the user-defined receiver name is taken
    // back, so the edited and unsaved flags are left for fill to set.
    HeaderFormState s = state;
    const HeaderFormFields next = korvel::header_to_form(data(), header_->survey_lines, s);
    state.user_receiver_model = s.user_receiver_model;
    fill(next);
    // fill may have marked the load as unsaved, but the form now matches the header, so it is not.
    state.header_unsaved = false;
}

void HeaderFormSession::form_to_header() {
    // Works on a copy. Only the header and thresholds are written back; the ordinates in the copy
    // are dropped.
    HeaderFileData d = data();
    korvel::form_to_header(fields, state, d);
    *header_ = std::move(d.header);
    *thresholds_ = std::move(d.thresholds);
}

void HeaderFormSession::fill(const HeaderFormFields& next) {
    // Only the threshold texts and the mask description decide whether the run's thresholds count
    // as changed.
    const bool thresholds_differ =
        next.thresholds != fields.thresholds || next.mask_description != fields.mask_description;
    // The read-only labels are not fields the user changes.
    HeaderFormFields same = fields;
    // Copying these four from next removes them from the comparison. A change only to the Rx Model
    // label or the survey lines therefore marks nothing, and new topography alone gives
    // field_changed(false).
    same.thresholds = next.thresholds;
    same.mask_description = next.mask_description;
    same.rx_model_label = next.rx_model_label;
    same.survey_lines = next.survey_lines;
    const bool others_differ = !(same == next);
    fields = next;
    if (thresholds_differ || others_differ) field_changed(thresholds_differ);
}

void HeaderFormSession::field_changed(bool threshold) {
    state.header_unsaved = true;
    state.header_edited = true;
    if (threshold) run_->thresholds_changed = true;
}

void HeaderFormSession::receiver_chosen(const std::string& item, Interaction& ui) {
    // The name is asked for only on page 2. Picking the item on another page keeps the stored
    // name.
    if (flow.page == 2 && item == header_lists::user_defined)
        state.user_receiver_model = ask_user_receiver_model(state.user_receiver_model, ui);
    fields.receiver_model = item;
    // Counts as a change even when the same item is picked again.
    field_changed(false);
}

bool HeaderFormSession::read_existing(Interaction& ui) {
    std::string path;
    // Nonzero means no file was chosen, and nothing has changed yet.
    if (choose_header_file(path, ui) != 0) return false;
    HeaderFileData d = data();
    std::string version;
    // Reads into a copy, so a failed read leaves the header and thresholds as they were, apart
    // from the clearing below.
    const int status = read_header_file(path, d, version, *run_, ui);
    // A header file read here starts a survey design: the windows and the
    // lines come from the data imported later.
    if (ordinates_) ordinates_->clear();
    if (windows_emptied) windows_emptied();
    header_->survey_lines.clear();
    // The ordinates, windows and survey lines are cleared whether the read succeeded or not.
    if (status != 0) return false;
    // Lines stored in the file are dropped as well, so survey_lines stays empty after the swap.
    d.header.survey_lines.clear();
    *header_ = std::move(d.header);
    *thresholds_ = std::move(d.thresholds);
    header_to_form();
    run_->thresholds_changed = false;
    controls.edit_enabled = controls.store_enabled = true;
    // Jumps to the first chain page with Previous disabled, as create_new and edit_current do.
    flow.page = 2;
    flow.previous_enabled = false;
    flow.next_enabled = true;
    return true;
}

void HeaderFormSession::create_new() {
    clear_survey_header();
    controls.edit_enabled = controls.store_enabled = true;
    flow.page = 2;
    flow.previous_enabled = false;
    flow.next_enabled = true;
}

void HeaderFormSession::edit_current() {
    // With edits pending, the fields are kept as typed and the form only returns to page 2.
    // Otherwise it reloads from the accepted header or starts blank.
    if (!state.header_edited) {
        if (run_->header_accepted) {
            controls.read_enabled = controls.create_enabled = false;
            make_thresholds_view_only();
            header_to_form();
            run_->thresholds_changed = false;
            state.header_unsaved = false;
            state.header_edited = false;
        } else {
            clear_survey_header();
        }
    }
    flow.page = 2;
    flow.previous_enabled = false;
    flow.next_enabled = true;
}

int HeaderFormSession::store_current(const HeaderFileContext& context, Interaction& ui) {
    const std::string message = store_header_message(fields, state, *thresholds_, run_->header_accepted);
    if (!message.empty()) {
        ui.message(message);
        return -1;
    }
    // The fields reach the header only when they were edited. Otherwise the stored header is
    // written as it stands.
    if (state.header_edited) form_to_header();
    HeaderFileData d = data();
    if (save_header_file(0, d, context, *run_, ui) != 0) return -1;
    // Writing names the threshold file after the header file when it had no name.
    thresholds_->file_name = d.thresholds.file_name;
    state.header_unsaved = false;
    return 0;
}

bool HeaderFormSession::start_done(Interaction& ui) {
    const std::string message = start_done_message(fields, state, *run_);
    if (!message.empty()) {
        ui.message(message);
        return false;
    }
    // Once the header is accepted, create and edit_current load it with Read and Create disabled
    // and the thresholds view-only.
    run_->header_accepted = true;
    run_->thresholds_changed = false;
    return true;
}

void HeaderFormSession::start_cancel() {
    // Only the flags are cleared. The fields keep what was typed until the next create or reload.
    state.header_unsaved = false;
    state.header_edited = false;
}

bool HeaderFormSession::next(Interaction& ui) {
    return flow.next(fields, state, *thresholds_, *run_, ui, &labels);
}

bool HeaderFormSession::previous(Interaction& ui) {
    return flow.previous(fields, state, *thresholds_, *run_, ui);
}

bool HeaderFormSession::done(Interaction& ui) {
    return flow.done(fields, state, *thresholds_, *run_, ui);
}

void HeaderFormSession::clear_comments() {
    // An already empty text records no change.
    if (fields.comments.empty()) return;
    fields.comments.clear();
    field_changed(false);
}

int HeaderFormSession::load_comments(Interaction& ui) {
    std::string comments = fields.comments;
    // Reads into a copy, so a cancelled or failed read keeps the old text.
    if (choose_and_read_comments(comments, ui) != 0) return -1;
    fields.comments = comments;
    field_changed(false);
    return 0;
}

int HeaderFormSession::read_transform(Interaction& ui) {
    HeaderFormFields next = fields;
    // The read itself writes the header's map texts. The fields take the new values only when it
    // returns 0.
    if (choose_and_read_transform(next, *header_, ui) != 0) return -1;
    fill(next);
    return 0;
}

int HeaderFormSession::store_transform(Interaction& ui) {
    return choose_and_write_transform(fields, ui);
}

int HeaderFormSession::select_topography(Interaction& ui) {
    std::vector<TopoPoint> points;
    const int status = choose_and_read_topography(points, ui);
    if (status == -2) return -1;  // nothing chosen: nothing changes
    // A file that failed leaves no points.
    fields.topography = std::move(points);
    field_changed(false);
    // Returns 0 for a loaded file. It returns -1 for a file that failed, which has still emptied
    // the list.
    return status;
}

void HeaderFormSession::set_thresholds_null() {
    set_null_thresholds(*thresholds_);
    HeaderFormFields next = fields;
    // Every box is blank to match the null values. The description comes from what
    // set_null_thresholds left.
    next.thresholds.fill(std::string{});
    next.mask_description = thresholds_->description;
    fill(next);
    // Reset after fill, which flags a threshold change whenever the boxes differ, so showing the
    // null set does not count as a change.
    run_->thresholds_changed = false;
}

void HeaderFormSession::set_thresholds_default() {
    set_default_thresholds(*thresholds_, effective_receiver_model(fields, state));
    // The form's minimum signal suits every receiver.
    thresholds_->values[2] = 0.001;
    show_threshold_values();
}

void HeaderFormSession::show_threshold_values() {
    HeaderFormFields next = fields;
    for (int i = 0; i < kThresholdCount; ++i)
        next.thresholds[i] = thresholds_->is_set(i) ? threshold_number(thresholds_->values[i]) : std::string{};
    next.mask_description = thresholds_->description;
    fill(next);
    // As in set_thresholds_null, the display now matches the stored values, so nothing counts as
    // changed.
    run_->thresholds_changed = false;
}

int HeaderFormSession::store_thresholds(Interaction& ui) {
    ThresholdBoxes boxes{fields.thresholds, fields.mask_description};
    std::array<std::string, kTypeACount> captions;
    // Captions follow the current survey mode and receiver, so a failing box is named as the form
    // shows it.
    for (int i = 0; i < kTypeACount; ++i)
        captions[static_cast<std::size_t>(i)] =
            header_form_type_a_caption(i, fields.survey_mode, effective_receiver_model(fields, state));
    std::array<double, kThresholdCount> values;
    // Parses the box texts into values and returns a message, which is empty when they pass.
    const std::string message = check_threshold_boxes(boxes, captions, values);
    if (!message.empty()) {
        ui.message(message);
        return -1;
    }
    // Works on a copy, so the live thresholds change only after the file is written.
    Thresholds set = *thresholds_;
    set.values = values;
    set.description = fields.mask_description.substr(0, 80);
    if (write_threshold_file(set, true, ui) != 0) return -1;
    *thresholds_ = set;
    run_->thresholds_changed = false;
    return 0;
}

int HeaderFormSession::read_thresholds(Interaction& ui) {
    if (run_->thresholds_changed) {
        // Yes stores first and stops if that fails. No goes on, and the unsaved boxes are replaced
        // when the file is shown. Cancel stops.
        const Answer a = ui.ask_yes_no_cancel("Save current thresholds first?");
        if (a == Answer::cancel || (a == Answer::yes && store_thresholds(ui) != 0)) return -1;
    }
    // Reads straight into the live thresholds rather than into a copy.
    if (read_threshold_file(*thresholds_, false, ui) != 0) return -1;
    show_threshold_values();
    return 0;
}

}  // namespace korvel
