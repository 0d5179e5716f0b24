#pragma once
// The rules of the survey header form ("Survey Design Utility"): its
// fields as text, the page checks, the transfer between the form and the
// header values, the page navigation and the side files (transform,
// topography, comment text). The Qt form only shows what this decides.

#include "database/header_file.h"

#include <array>
#include <string>
#include <vector>

namespace korvel {

class Interaction;
struct RunState;

// List contents of the form, in their order.
namespace header_lists {
inline const std::vector<std::string> receivers = {"IPR-12",  "GDP-16",       "GDP-32",
                                                   "ELREC 6", "HUNTEC MK IV", "USER DEFINED"};
inline const std::vector<std::string> survey_modes = {"Time Domain", "Complex Resistivity"};
inline const std::vector<std::string> array_types = {"Dipole-Dipole", "Pole-Dipole", "Gradient Array",
                                                     "RIP"};
inline const std::vector<std::string> projections = {"UTM", "AMG"};
inline const std::vector<std::string> hemispheres = {"Southern", "Northern"};
inline const std::vector<std::string> datums = {"WGC84", "AGD66"};
inline const std::vector<std::string> spheroids = {"ANS"};
inline constexpr const char* user_defined = "USER DEFINED";
}  // namespace header_lists

// Every field of the form as the user sees it. A list without a
// selection holds an empty text.
struct HeaderFormFields {
    // General Survey Information
    std::string project_name, contact, survey_mode, array_type, receiver_model;
    bool downhole = false;
    std::string a_spacing, report_number, cost_code, survey_lines, start_date, finish_date,
        survey_cost, production_cost, production_rate;
    // Contractor Information
    std::string contractor, operator_name, job_number, production_hours, generator,
        production_days, rx_model_label, rx_serial, tx_model, tx_serial;
    // User Comments
    std::string comments;
    // Geographical Information
    std::string map_sheets, map_projection, zone, hemisphere, datum, spheroid, map_easting,
        map_northing, local_easting, local_northing, azimuth;
    // Thresholds
    std::string mask_description;
    std::array<std::string, kThresholdCount> thresholds;
    // Topographic Information
    std::string topo_comment, elevation_datum;
    std::vector<TopoPoint> topography;

    bool operator==(const HeaderFormFields&) const = default;
};

// The form's own flags.
struct HeaderFormState {
    bool header_edited = false;   // a field changed while the form was open
    bool header_unsaved = false;  // changed and not written since
    std::string user_receiver_model;  // the name typed for "USER DEFINED", at most 16
};

// The fields of a freshly created form.
HeaderFormFields initial_header_form_fields();

// The receiver model the fields stand for ("USER DEFINED" gives the typed name).
std::string effective_receiver_model(const HeaderFormFields& fields, const HeaderFormState& state);

// Fills the fields from the values; may name the user-defined receiver.
HeaderFormFields header_to_form(const HeaderFileData& data, const std::string& survey_lines_text,
                                HeaderFormState& state);

// Takes the fields into the values (thresholds, texts, numbers, lists, topography).
void form_to_header(const HeaderFormFields& fields, const HeaderFormState& state, HeaderFileData& data);

// The message of the first failed check of a page ("Survey Info",
// "Contractor Info", "Topo Info", "Threshold Info", "Geographic Info");
// empty when the page passes or the header is already accepted.
std::string validate_header_page(const std::string& page, const HeaderFormFields& fields,
                                 const HeaderFormState& state, const Thresholds& thresholds,
                                 bool header_accepted);

// The checks of "Store Current Header File" before the file is written.
std::string store_header_message(const HeaderFormFields& fields, const HeaderFormState& state,
                                 const Thresholds& thresholds, bool header_accepted);

// The checks of the start page's "Done".
std::string start_done_message(const HeaderFormFields& fields, const HeaderFormState& state,
                               const RunState& run);

// Captions of the threshold pages for a survey mode.
struct ThresholdPageLabels {
    std::array<std::string, kTypeACount> type_a;
    // Every row shows until a survey mode hides some (a form may show the
    // labels before its first survey sets them).
    std::array<bool, kTypeACount> type_a_visible = all_visible();
    std::array<std::string, 3> type_b_heads;
    bool wi_in_place_of_5 = false;  // "Min Number of Wi" moves to the place of item 5

    static std::array<bool, kTypeACount> all_visible() {
        std::array<bool, kTypeACount> a;
        a.fill(true);
        return a;
    }
};
// The labels when page 5 is left; a time-domain survey without a chosen
// time channel gets the default channel of its receiver.
ThresholdPageLabels threshold_page_labels(const std::string& survey_mode,
                                          const std::string& receiver_model, Thresholds& thresholds);

// Asks for the "USER DEFINED" receiver name until a valid one is given.
std::string ask_user_receiver_model(const std::string& current, Interaction& ui);

// The navigation of the pages (1 start page, 2-7 the chain, 8 and 9 the
// threshold pages).
class HeaderFormFlow {
public:
    int page = 1;
    bool previous_enabled = false;
    bool next_enabled = true;

    // Bottom bar; each shows the page's message and stays when a check fails.
    // Returns true when the page changed.
    // Leaving page 2 sets the "Rx Model" label of page 3; leaving page 5
    // relabels the threshold pages into relabel.
    bool next(HeaderFormFields& fields, const HeaderFormState& state, Thresholds& thresholds,
              const RunState& run, Interaction& ui, ThresholdPageLabels* relabel);
    bool previous(const HeaderFormFields& fields, const HeaderFormState& state,
                  const Thresholds& thresholds, const RunState& run, Interaction& ui);
    bool done(const HeaderFormFields& fields, const HeaderFormState& state,
              const Thresholds& thresholds, const RunState& run, Interaction& ui);
    void cancel();
    void show(int p) { page = p; }
    // The start page has its own Cancel and Done; the bar's pair shows on the others.
    bool bar_finish_shown() const { return page != 1; }
};

// Coordinate transform file (*.rot): eleven lines, or the eight of the
// older layout (first line blank or not a number). Reading fills the map
// fields and the header's map texts.
int read_transform_file(const std::string& path, HeaderFormFields& fields, SurveyHeader& header,
                        Interaction& ui);
int write_transform_file(const std::string& path, const HeaderFormFields& fields, Interaction& ui);

// Topography point file (*.xyz). The list is emptied first and stays
// empty when a line fails.
int read_topography_file(const std::string& path, std::vector<TopoPoint>& points, Interaction& ui);

// A plain text file for the comments, each line followed by CR LF.
int read_comment_file(const std::string& path, std::string& comments, Interaction& ui);

// The side-file commands with their dialogs: -2 when cancelled or the
// chosen file does not exist (nothing changed), -1 when reading failed.
int choose_and_read_transform(HeaderFormFields& fields, SurveyHeader& header, Interaction& ui);
int choose_and_write_transform(const HeaderFormFields& fields, Interaction& ui);
int choose_and_read_topography(std::vector<TopoPoint>& points, Interaction& ui);
int choose_and_read_comments(std::string& comments, Interaction& ui);

}  // namespace korvel
