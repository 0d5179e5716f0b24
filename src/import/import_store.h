#pragma once
// The store services every reader shares: the program state an import
// works on, the confirmation of each new survey line, its line-list row,
// the duplicate prompt, the abort path and the end-of-file steps.

#include "import/import_state.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace korvel {

class Database;
class GeosoftDefinitionsEditor;
class Interaction;
struct SurveyDatabase;
struct RunState;
struct SurveyHeader;
class MenuState;
struct LineList;
struct LineFormFlags;

// The status every reader and scan step reports. Only a committed file asks
// the caller to refresh what it shows of the survey (the line list, the
// file list, the threshold display); a scan finishes with 0.
inline constexpr int kImportFinished = 0;
inline constexpr int kImportStored = 1;
inline constexpr int kImportFailed = -1;     // message shown, nothing written
inline constexpr int kImportAbandoned = -2;  // rolled back

// What an import asks of the program around it. The forms implement it;
// the batch program and the tests have their own.
struct ImportContext;

class ImportHooks {
public:
    virtual ~ImportHooks() = default;
    // The line header dialog in import mode on ctx.lines.current (its name
    // already set); true when the user pressed "Done", false on "Cancel".
    // Sets flags.append_to_existing_line when the user agreed to add data
    // to an existing line. By default the line header form is shown
    // through ctx.ui.
    virtual bool line_header_dialog(ImportContext& ctx, LineFormFlags& flags);
    // The Geosoft column definitions form ("GEOSOFT Data Definitions") over
    // the editor; true on "OK", false on "Cancel". By default the
    // definitions are taken as read.
    virtual bool geosoft_definitions(ImportContext& ctx, GeosoftDefinitionsEditor& editor) {
        (void)ctx;
        (void)editor;
        return true;
    }
    // The read statistics changed (shown while the file is read).
    virtual void stats_changed(const ReadStats& stats) { (void)stats; }
    // Both windows enabled (between blocks) or disabled (while a block is processed).
    virtual void windows_enabled(bool enabled) { (void)enabled; }
    // After the commit: the menus of an open survey with data and its line
    // list (the survey summary and the rewritten header file that follow
    // cover the new lines). The rest of what the caller shows it refreshes
    // itself on kImportStored.
    virtual void data_stored() {}
    // The import was rolled back: the statistics frame hides, the
    // convention choice is cleared.
    virtual void import_abandoned() {}
    // The survey summary of the statistics frame.
    virtual void refresh_survey_summary() {}
    // The survey header file rewritten beside the database (no questions).
    virtual void rewrite_header_file() {}
};

// The program state one import works on.
struct ImportContext {
    Database& db;
    RunState& run;
    SurveyHeader& survey;
    LineList& lines;
    WindowTable& windows;  // the survey's window table; empty until the first import
    ImportState& import;
    Interaction& ui;
    ImportHooks& hooks;
    ChargeabilityMethod chargeability_method = ChargeabilityMethod::weighted_average;
    PlotPointConvention plot_point_convention = PlotPointConvention::geosoft;
    // Between blocks the event loop runs at most this often, so that Esc is
    // seen without yielding dominating the cost of a large file.
    std::chrono::milliseconds yield_interval{20};
    // The open survey with its standing record sets, when the program has
    // one (db is then its database): the file register sets its current
    // file ID, and a rollback re-reads the standing sets.
    SurveyDatabase* survey_database = nullptr;
};

struct LineConfirmation {
    bool new_line = false;
    std::string error;  // "Storage of this line cancelled by user" when refused
    bool cancelled = false;  // the user ended the import there: no decode error is due
};

// Normalises the name (every ".0" removed, then every "."), and opens the
// line header dialog when the name starts a line other than the one last
// confirmed from this file.
LineConfirmation confirm_survey_line(ImportContext& ctx, const std::string& name);

// The name as confirm_survey_line normalises it: "100.0N" -> "100N",
// "12.5" -> "125".
std::string import_line_name(const std::string& name);

// Writes the [Line List Table] row of the line being stored from the
// current line header and the import state; base_frequency is the base
// frequency (time domain: the time base in ms).
void add_line_list_entry(ImportContext& ctx, double base_frequency);

enum class DuplicateKind { header_record, data_record };
enum class DuplicateAnswer { replace, skip, cancel };

// The duplicate prompt, with the one-time "Duplication Prompting?"
// follow-up after the first Yes or No of an import.
DuplicateAnswer ask_duplicate(ImportState& import, Interaction& ui, DuplicateKind kind,
                              long block_number);
// The same prompt for a data record that has no block of its own (a
// measurement at stated electrode positions): `record` names it in the
// user's terms, where the block prompt names the block ID.
DuplicateAnswer ask_duplicate(ImportState& import, Interaction& ui, const std::string& record);

// Rolls the import back: shows message when not empty, undoes everything
// the file stored, tells the forms. Returns kImportAbandoned.
int abandon_import(ImportContext& ctx, const std::string& message);

// The menu entries a survey with data offers, enabled at the end of a
// store: "&IP Data", "&Thresholds", "&Statistics", "&Header", "&Line
// Header", "&Time Channels", "&Apparent Resistivity", "&Chargeabilities",
// "&Flip Reading Polarity" and "&Database".
void enable_menus_after_store(MenuState& menus);

// Clears what each import starts without: counters, the line being stored,
// the duplicate policy, Esc; the line header starts from the survey header
// alone (line_header_from_survey).
void begin_import_state(ImportContext& ctx);

// Adds the file to [Survey Data Files] unless it is listed; its ID.
long register_import_file(Database& db, const std::string& path);

// Registers the file being imported (ctx.import.import_file_path) inside
// the import's transaction, so that its header rows can name it; its ID.
long long import_file_id(ImportContext& ctx);

// One box for a file a reader stopped in: what went wrong (the file's line
// number, the reason and the line itself where there is one) and that the
// rollback kept nothing of the file:
// "line100.dmp, line 12: Vp is not numeric abc\n<the line>\nNothing of
// line100.dmp was stored."
std::string file_not_stored_message(const std::string& path, long file_line, const std::string& reason,
                                    const std::string& line_text = {});

// What every reader says of a file that leaves no reading to store.
inline constexpr const char* kNoValidData = "No valid data was found to import from this file";

// The window table a file's readings are computed with: the survey's when
// it has one, else the file's own (stored with the file's readings). A
// file whose windows differ from the survey's would be given another
// file's chargeabilities: the message naming the first differing window
// ("Delay time 2 has changed from 20 to 40", or the first delay) refuses
// it, and windows is left as it was.
std::optional<std::string> windows_for_file(const ImportContext& ctx, const WindowTable& file, WindowTable& windows);

// The first ID for a new block row: above every block row and above every
// block a reading still names (a block row may have gone with its line
// while its readings live on under another line, and a reused ID would make
// the new block's readings look like theirs).
long long first_new_block_id(Database& db);

// What a stored file taught the survey.
struct FileSurvey {
    double start_date = 0, finish_date = 0;  // of the survey, widened by the file's readings
    std::string array_type;                  // taken only by a survey that has none
    double a_spacing = 0;
    double time_base_ms = 0;                 // time domain; 0 when not known
};

// The running extremes of the apparent-resistivity differences.
struct ImportDifferences {
    double min = 0, max = 0;
    long compared = 0;   // readings whose file value was compared with the computed one
    long differing = 0;  // of those, the ones more than 1 ohm-m apart
};

// The differences a reader kept through its resistivity context.
ImportDifferences import_differences(const ImportResistivityContext& rho);

// "Apparent resistivity differences : min , max", then what the two numbers
// are and how many readings differ.
std::string resistivity_differences_message(const ImportDifferences& d);

// The end of a stored file, inside the transaction the reader began: the
// file's Survey Data Files entry, the reader's own end rows (extra: the
// window table of a first import, header rows), the survey header as the
// file left it (learned: a copy of ctx.survey the reader changed) in memory
// and in its record, naming the survey's lines; then the commit. After the
// commit only the screen is refreshed (the hooks, the apparent-resistivity
// differences, "Finished importing data"). A failure before the commit
// rolls the whole file back, leaves the survey header and window table in
// memory as they were, and returns kImportAbandoned; otherwise
// kImportStored.
int finish_import(ImportContext& ctx, const SurveyHeader& learned, const ImportDifferences& differences,
                  const std::function<void()>& extra);
// The same for a time-domain receiver file (IPR-12, ELREC): the survey
// header learns the file's dates, a spacing and time base (and its array
// type when the survey has none); the import's a spacing follows once the
// file is committed.
int finish_import(ImportContext& ctx, const FileSurvey& file, const ImportDifferences& differences,
                  const std::function<void()>& extra);

// Between blocks of a file: at most every ctx.yield_interval (or when
// forced) the counters are shown and the event loop runs, the windows
// staying disabled. True when Esc has been pressed.
class BlockYield {
public:
    bool operator()(ImportContext& ctx, bool force);

private:
    std::chrono::steady_clock::time_point last_{};
};

// The abandon path of an unexpected error part way through a file: "Import
// cancelled by user" after Esc, else read_error_text.
int abandon_after_error(ImportContext& ctx, long line_number, const std::string& cause);

// What an unexpected error part way through a file says: "An error occurred
// reading data file" when no line had been read, else "An error occurred
// reading line : " n; then, on its own line, the error's own words (an
// engine error names the table and column), so the user sees why.
std::string read_error_text(long line_number, const std::string& cause);


}  // namespace korvel
