/*
 * Imports Geosoft time-domain or complex-resistivity files into the readings tables, inside the
 * database transaction that run begins. run reads the column definitions and lets the definitions
 * form edit them. prepare then fixes the array, spacing, window table and readings-table column
 * list before any file is read. The files are read either as DAT files, whose rows are each stored
 * as one reading, or as pseudosection files, whose cells each update one column of a stored
 * reading or of a reading built for that cell. store derives each reading's level, computed values
 * and block, and writes its data and mask rows; block_for and cells_of keep per-line maps, loaded
 * on a line's first use, so that later rows need no query. Failures are thrown and caught in run,
 * which restores the survey settings it changed and abandons; on success finish_import stores the
 * survey header and calls end_rows.
 */
#include "import/geosoft_import.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/survey_header.h"
#include "import/geosoft_definitions.h"
#include "import/geosoft_format.h"
#include "import/import_store.h"
#include "import/reading_rows.h"
#include "import/row_store.h"
#include "processing/geometry.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"


#include <cmath>
#include <map>

namespace korvel {

namespace {

constexpr int kWindowColumns = kGeosoftLastPosition - kGeosoftFirstWindow + 1;  // M0 .. M20

// Missing values are stored at or below kNullValue, so only a value strictly above it counts as
// given.
bool present(double v) { return v > kNullValue; }

// The smaller of two electrode positions, leaving out a missing one.
double lowest(double x, double y) {
    if (!present(x)) return y;
    if (!present(y)) return x;
    return std::min(x, y);
}

// The column a pseudosection file of a target writes; empty when none.
std::string pseudosection_column(int target, bool time_domain) {
    // Indexed by target; entries 0 and 1 are never read, since only targets 2 to 5 reach this
    // table.
    static const char* const shared[] = {"", "", "ApparentResistivity", "SelfPotential", "ContactResistance",
                                         "TransmitterCurrent"};
    // Each target names the column that store fills from the reading value of the same index:
    // target 14 is v[14], written as PrimaryVoltage in time domain and as StandardDeviation in
    // complex resistivity.
    if (target == 1) return time_domain ? "TotalChargeability" : "DecoupledPhase";
    if (target >= 2 && target <= 5) return shared[target];
    if (target == 6) return time_domain ? "NumberCycles" : "";
    if (target == 7) return "ReadingVoltage";
    if (time_domain) {
        switch (target) {
            case 14: return "PrimaryVoltage";
            case 15: return "StandardDeviation";
            case 16: return "Mx";
            case 17: return "Mu";
            default:
                // Time-domain windows map one to one from kGeosoftFirstWindow: target
                // kGeosoftFirstWindow + 2 is column M2.
                return target >= kGeosoftFirstWindow && target <= kGeosoftLastPosition
                           ? "M" + std::to_string(target - kGeosoftFirstWindow)
                           : "";
        }
    }
    switch (target) {
        case 14: return "StandardDeviation";
        case 15: return "StandardErrorMean";
        case 16: return "EMCoupling";
        case 17: return "ResolutionBits";
        default:
            // Complex-resistivity magnitudes and the five phases are odd harmonics: the first
            // window is MAG_1, the second MAG_3, and target kGeosoftFirstPhase + 4 is PHI_9.
            if (target >= kGeosoftFirstWindow && target < kGeosoftFirstPhase)
                return "MAG_" + std::to_string(2 * (target - kGeosoftFirstWindow) + 1);
            if (target >= kGeosoftFirstPhase && target < kGeosoftFirstPhase + 5)
                return "PHI_" + std::to_string(2 * (target - kGeosoftFirstPhase) + 1);
            // An empty name makes pseudosection_file check the file's header and heading but store
            // none of its values.
            return "";
    }
}

// Holds the state of one import; import_geosoft_files builds a fresh one for each call, because
// files_ and the per-line caches only grow.
class GeosoftImport {
public:
    explicit GeosoftImport(ImportContext& ctx)
        : ctx_(ctx), db_(ctx.db), im_(ctx.import), ui_(ctx.ui), stored_(ctx), yield_(ctx) {}
    int run();

private:
    std::string confirm_line(const std::string& name);
    void begin_line(const std::string& header_line);
    void prepare();
    void dat_file(const std::string& path);
    void pseudosection_file(const std::string& path, const GeosoftDefinition& definition);
    long long store(GeosoftReading& r, const std::pair<double, long>* cell);
    long long block_for(const std::string& line, double tx, double rx, const GeosoftReading& r);
    std::map<std::pair<double, long>, long long>& cells_of(const std::string& line);
    void end_rows();
    // Called after each stored reading; adds a line-list entry only for a line that is new and is
    // not being appended to an existing line.
    void line_stored() {
        if (im_.new_line && !im_.append_to_existing_line) add_line_list_entry(ctx_, base_frequency_);
    }

    ImportContext& ctx_;
    Database& db_;
    ImportState& im_;
    Interaction& ui_;
    StoredReadings stored_;
    RowYield yield_;
    PrintableLineReader reader_;
    // The reader's line number of the last line read, quoted in decode errors, including those
    // raised from run's catch blocks.
    long file_line_ = 0;

    bool td_ = true;
    std::vector<std::string> files_;
    GeosoftSurvey survey_;
    GeosoftLayout layout_;
    std::vector<GeosoftDefinition> definitions_;
    std::vector<int> file_windows_;
    WindowTable windows_;
    // Whether the survey had a window table before this import; when it did, its windows are
    // reused and end_rows writes none.
    bool had_windows_ = false;
    // Count of odd harmonics written as the complex-resistivity window table; run replaces it with
    // the value from the definitions form.
    int harmonics_ = 5;
    ArrayType array_ = ArrayType::dipole_dipole;
    double a_ = 0;
    double base_frequency_ = 0;
    long stored_count_ = 0;
    long values_written_ = 0;  // pseudosection values, into new or stored readings
    ImportDifferences differences_;
    ImportRows rows_;
    RowInserter readings_;
    // Per line, each block's ID keyed by the lower transmitter and lower receiver positions, as
    // block_for finds or creates them.
    std::map<std::string, std::map<std::pair<double, double>, long long>> blocks_by_line_;
    // Each line's readings by plot point and level, each by its rowid: the
    // update finds its row without the ID index, set aside while an empty
    // survey is filled.
    std::map<std::string, std::map<std::pair<double, long>, long long>> cells_;
    // Rowid of the last reading inserted, so that pseudosection_file can record the row that store
    // has just written for a new cell.
    long long last_reading_rowid_ = 0;
    // One prepared UPDATE per column name, reused by every pseudosection file that fills the same
    // column.
    std::map<std::string, Statement> updates_;
};

std::string GeosoftImport::confirm_line(const std::string& name) {
    // Busy is cleared while the confirmation may ask the user, then set again; the returned error
    // is empty when the line is accepted.
    ui_.set_busy(false);
    const LineConfirmation c = confirm_survey_line(ctx_, name);
    ui_.set_busy(true);
    return c.error;
}

void GeosoftImport::begin_line(const std::string& header_line) {
    const GeosoftHeaderLine h = parse_geosoft_header_line(header_line);
    // The header must agree with the survey settings read with the definitions; a mismatch
    // abandons the whole import.
    if (std::string m = check_geosoft_header(h, survey_); !m.empty()) throw ImportAbandoned{m};
    LineHeader& current = ctx_.lines.current;
    // Only pole-dipole lines record the fixed transmitter position from the header.
    if (array_ == ArrayType::pole_dipole) {
        current.fixed_tx_x = h.fixed_tx_x;
        current.fixed_tx_y = h.fixed_tx_y;
    }
    if (std::string m = confirm_line(h.line_name); !m.empty()) throw ImportAbandoned{m};
    ++im_.stats.header_count;
}

void GeosoftImport::prepare() {
    // Must run after the definitions form is accepted: it reads survey_ and definitions_, and its
    // column list fixes the order in which store builds each row.
    array_ = array_type_from_text(survey_.array_type);
    a_ = survey_.a_spacing;
    ctx_.run.survey_array_type = survey_.array_type;
    im_.survey_a_spacing = static_cast<float>(a_);
    // Left empty for complex resistivity; in time domain an empty list also makes store skip the
    // chargeability computation and the skip flag.
    file_windows_ = td_ ? geosoft_windows(definitions_) : std::vector<int>{};
    had_windows_ = !ctx_.windows.empty();
    if (td_) {
        // A file with more than 14 windows that states their times is read
        // by them, and they must be the survey's; any other file is read
        // with the survey's windows, or the fixed table.
        const auto stated = geosoft_file_times_apply(file_windows_)
                                ? geosoft_stated_window_table(layout_.header, file_windows_)
                                : std::nullopt;
        if (stated) {
            if (auto change = windows_for_file(ctx_, *stated, windows_)) throw ImportAbandoned{*change};
        } else {
            windows_ = had_windows_ ? ctx_.windows : geosoft_fixed_window_table();
        }
        // With an existing window table the survey's base frequency stands; otherwise
        // geosoft_on_time derives it from that frequency and the file's windows.
        base_frequency_ = had_windows_ ? ctx_.survey.base_frequency
                                       : geosoft_on_time(ctx_.survey.base_frequency, file_windows_);
    } else {
        base_frequency_ = im_.survey_base_frequency;
    }
    rows_ = ImportRows(ctx_);
    // The 27 columns both domains share, in the order store builds its values; HeaderID and
    // ReadingID both receive the block ID.
    std::vector<std::string> columns = {
        "ID", "HeaderID", "ReadingID", "BlockNumber", "FieldMask", "ReadingDateTime", "SurveyLine",
        "TransmitterCurrent", "NumberCycles", "ReadingVoltage", "BaseFrequency", "SoftwareVersion", "C1", "C2", "P1",
        "P2", "PlotPoint", "ReadingChannel", "ReadingDataType", "Gain", "Attenuator", "Filter", "ReadingSense",
        "NLevel", "ApparentResistivity", "SelfPotential", "ContactResistance"};
    // Time domain adds six columns, then M0 onward, one per window position; complex resistivity
    // adds five, then MAG_1, PHI_1 through MAG_9, PHI_9, matching the pairs store appends.
    if (td_) {
        for (const char* c : {"ResolutionBits", "PrimaryVoltage", "TotalChargeability", "StandardDeviation", "Mx", "Mu"})
            columns.emplace_back(c);
        for (int w = 0; w < kWindowColumns; ++w) columns.push_back("M" + std::to_string(w));
    } else {
        for (const char* c : {"DecoupledPhase", "StandardErrorMean", "StandardDeviation", "ResolutionBits", "EMCoupling"})
            columns.emplace_back(c);
        for (int k = 1; k <= 9; k += 2) {
            columns.push_back("MAG_" + std::to_string(k));
            columns.push_back("PHI_" + std::to_string(k));
        }
    }
    readings_ = RowInserter(db_, "Readings Data Table", std::move(columns));
}

long long GeosoftImport::block_for(const std::string& line, double tx, double rx, const GeosoftReading& r) {
    auto it = blocks_by_line_.find(line);
    if (it == blocks_by_line_.end()) {
        // A line's blocks are loaded once, on its first use, ordered by ID, so emplace keeps the
        // lowest ID when two stored blocks share a position pair.
        auto& blocks = blocks_by_line_[line];
        // A line that rows_ says cannot hold stored rows skips the query and starts with an empty
        // map.
        if (rows_.may_hold(line)) {
            for (const auto& row :
                 db_.query("SELECT ID, TransmitterLocation, ReceiverLocation FROM [Readings Block Table] WHERE "
                           "SurveyLine = ? ORDER BY ID",
                           {blank_safe_text(line)}))
                blocks.emplace(std::make_pair(row[1].as_double(), row[2].as_double()), row[0].as_long());
        }
        it = blocks_by_line_.find(line);
    }
    auto& blocks = it->second;
    if (const auto found = blocks.find({tx, rx}); found != blocks.end()) return found->second;
    // The same dipoles the other way round share the block.
    if (const auto found = blocks.find({rx, tx}); found != blocks.end()) return found->second;
    const auto& v = r.value;
    BlockRow block;
    // A new block uses one new ID as both its ID and its header ID, and takes its current, reading
    // voltage and block number from the reading that opened it: v[5], v[7] and v[8].
    block.id = block.header_id = rows_.new_block_id();
    block.job_number = ctx_.lines.current.job_number;
    block.when = now_day_number();
    block.line = line;
    block.reading_voltage = v[7];
    block.transmitter_location = tx;
    block.receiver_location = rx;
    block.base_frequency = base_frequency_;
    block.current = v[5];
    block.block_number = static_cast<long long>(v[8]);
    rows_.insert_block(block);
    const long long id = block.id;
    // Cached under the orientation first seen; the reversed lookup above finds it for the swapped
    // pair.
    blocks.emplace(std::make_pair(tx, rx), id);
    ++im_.stats.blocks_read;
    return id;
}

long long GeosoftImport::store(GeosoftReading& r, const std::pair<double, long>* cell) {
    auto& v = r.value;
    const std::string line = im_.survey_line;
    // Pole-dipole readings get C2 set one spacing past C1, so tx is C1 whenever a_ is positive,
    // and this C2 is the one written and matched for duplicates.
    if (array_ == ArrayType::pole_dipole) v[kGeosoftC2] = v[kGeosoftC1] + a_;
    const double c1 = v[kGeosoftC1], c2 = v[kGeosoftC2], p1 = v[kGeosoftP1], p2 = v[kGeosoftP2];
    const double tx = lowest(c1, c2), rx = lowest(p1, p2);
    long n = 0;
    // A pseudosection cell brings its own level; otherwise the level is derived from the
    // electrodes.
    if (cell) {
        n = cell->second;
    } else if (array_ == ArrayType::dipole_dipole) {
        // The dipole-dipole level counts the gap beyond one spacing: with a_ 10, tx 0 and rx 30,
        // (30 - 10) / 10 gives n 2.
        n = static_cast<long>(round_half_even((std::fabs(tx - rx) - a_) / a_));
    } else if (array_ == ArrayType::pole_dipole) {
        // Measured to the nearer potential electrode, so a reading on the
        // far side of the pole has the level of its mirror image.
        const double nearer = !present(p2) ? p1 : !present(p1) ? p2 : nearer_potential_electrode(c1, p1, p2);
        n = static_cast<long>(round_half_even(std::fabs(c1 - nearer) / a_));
    } else {
        // Other arrays use the plain distance in spacings: with a_ 10 and lower electrodes 40
        // apart, n is 4.
        n = static_cast<long>(round_half_even(std::fabs(tx - rx) / a_));
    }

    bool skipped = false;
    if (td_) {
        if (!file_windows_.empty()) {
            // The reading is flagged skipped when the first window the file holds carries -9999.
            skipped = v[static_cast<size_t>(kGeosoftFirstWindow + file_windows_.front())] == -9999.0;
            // Every window position goes to the chargeability computation as a float, whether or
            // not the file holds it.
            std::vector<float> m(kWindowColumns);
            for (int w = 0; w < kWindowColumns; ++w) m[static_cast<size_t>(w)] = static_cast<float>(v[static_cast<size_t>(kGeosoftFirstWindow + w)]);
            const Chargeabilities c = compute_chargeabilities(windows_, m, ctx_.chargeability_method);
            // The computed total replaces the file's when it is present, while Mu in v[17] is
            // filled only when the file left it missing.
            if (present(c.total)) v[1] = c.total;
            if (!present(v[17])) v[17] = c.mu;
        }
        // Recomputed from Vp and I; only a value the file gave enters the
        // differences reported at the end.
        if (present(v[14]) && present(v[5]) && v[5] > 0) {
            const double k = dipole_geometric_factor(array_, a_, n);
            if (k > 0) {
                // With k 100, Vp 500 and I 2 this gives 100 * 500 / 1000 / 2 = 25.
                const double rho = k * std::fabs(v[14]) / 1000.0 / v[5];
                if (present(v[2])) {
                    take_difference(v[2] - rho, differences_.compared, differences_.differing, differences_.min,
                                    differences_.max);
                }
                v[2] = rho;
            }
        }
    } else {
        // Complex resistivity is flagged skipped when the first magnitude is -9999, and a missing
        // EM coupling becomes the absolute difference between v[1] and the first phase.
        skipped = v[kGeosoftFirstWindow] == -9999.0;
        if (!present(v[16]) && present(v[1]) && present(v[kGeosoftFirstPhase]))
            v[16] = std::fabs(v[1] - v[kGeosoftFirstPhase]);
    }

    long long id = 0;
    // Only DAT rows are matched against stored readings at the same electrodes; a pseudosection
    // cell has already been looked up by plot point and level.
    if (!cell) {
        if (const auto existing = stored_.take(line, c1, c2, p1, p2)) {
            const DuplicateAnswer a = ask_duplicate(im_, ui_, DuplicateKind::data_record,
                                                    static_cast<long>(present(v[8]) ? v[8] : 0));
            if (a == DuplicateAnswer::cancel) throw ImportAbandoned{"Import cancelled by user"};
            if (a == DuplicateAnswer::skip) {
                // A skipped duplicate stores nothing and returns 0; it counts toward
                // blocks_skipped, which run's no-data test also accepts.
                ++im_.stats.blocks_skipped;
                return 0;
            }
            // The reading keeps its ID; its block is found by position below.
            id = *existing;
            rows_.delete_reading(id);
        }
    }
    if (!id) id = rows_.new_reading_id();
    const long long block_id = block_for(line, tx, rx, r);
    const bool pole = array_ == ArrayType::pole_dipole;
    // The plot point comes from the cell for pseudosection readings, otherwise from the array's
    // own rule; the sense pairs C1 with P1 for pole-dipole and C2 with P1 otherwise.
    const double plot_point = cell ? cell->first
                              : pole ? pole_dipole_plot_point(ctx_.plot_point_convention, c1, p1, p2)
                                     : dipole_plot_point(c2, p1);
    const long sense = pole ? reading_sense(c1, p1) : reading_sense(c2, p1);
    const std::string mask = skipped ? "SKPF" : "RAW";
    const double now = now_day_number();
    auto whole = [](double x) { return static_cast<long long>(x); };

    // Values follow prepare's column order; whole truncates to an integer, and text columns
    // without data get a single blank.
    std::vector<Value> row = {id, block_id, block_id, whole(v[8]), mask, now, blank_safe_text(line), v[5],
                              whole(v[6]), v[7], base_frequency_, " ", c1, c2, p1, p2, plot_point, whole(v[9]), " ",
                              0LL, " ", " ", static_cast<long long>(sense), static_cast<long long>(n), v[2], v[3],
                              v[4]};
    if (td_) {
        row.insert(row.end(), {Value(0LL), v[14], v[1], v[15], v[16], v[17]});
        for (int w = 0; w < kWindowColumns; ++w) row.emplace_back(v[static_cast<size_t>(kGeosoftFirstWindow + w)]);
    } else {
        row.insert(row.end(), {Value(v[1]), v[15], v[14], whole(v[17]), v[16]});
        for (int k = 0; k < 5; ++k) {
            row.emplace_back(v[static_cast<size_t>(kGeosoftFirstWindow + k)]);
            row.emplace_back(v[static_cast<size_t>(kGeosoftFirstPhase + k)]);
        }
    }
    readings_.insert(row);
    // Read straight after the insert, before the mask row is written, so it is the reading's own
    // rowid.
    last_reading_rowid_ = db_.last_insert_id();
    rows_.insert_mask(id, mask, line, plot_point, n);
    if (skipped) ++im_.stats.readings_skipped;
    ++im_.stats.data_count;
    ++stored_count_;
    line_stored();
    return id;
}

void GeosoftImport::dat_file(const std::string& path) {
    if (!reader_.open(path)) throw ImportAbandoned{unreadable_data_file_message(path)};
    std::string text;
    bool in_line = false;
    while (reader_.next(text)) {
        file_line_ = reader_.line_number();
        // Each header line starts a new survey line, and the next line must give the same column
        // names, compared upper-cased, as the first file's first line.
        if (is_geosoft_header_line(text)) {
            yield_(true);
            begin_line(text);
            std::string columns;
            reader_.next(columns);
            file_line_ = reader_.line_number();
            std::vector<std::string> names;
            std::string rest = to_upper(columns);
            while (!rest.empty()) names.push_back(next_token(rest));
            if (names != layout_.column_names)
                throw ImportAbandoned{"The column names of line " + im_.survey_line +
                                      " differ from those of the first line"};
            in_line = true;
            continue;
        }
        // Text before the first header line and blank lines are ignored.
        if (!in_line || trim(text).empty()) continue;
        yield_(false);
        GeosoftReading r;
        // A row that cannot be decoded shows the decoder's message and abandons the import, naming
        // the file line.
        const std::string failure = decode_geosoft_row(text, definitions_, td_, im_.import_scale_factor, r);
        if (!failure.empty()) {
            ui_.message(failure);
            throw ImportAbandoned{"An error occurred decoding line " + format_signed_int(file_line_)};
        }
        store(r, nullptr);
    }
    reader_.close();
}

std::map<std::pair<double, long>, long long>& GeosoftImport::cells_of(const std::string& line) {
    // Loaded once per line, ordered by ID so the lowest-ID reading wins a shared plot point and
    // level; the returned reference stays valid while other lines are added, since std::map does
    // not move its elements.
    auto it = cells_.find(line);
    if (it != cells_.end()) return it->second;
    auto& cells = cells_[line];
    if (!rows_.may_hold(line)) return cells;
    for (const auto& row : db_.query(
             "SELECT rowid, PlotPoint, NLevel FROM [Readings Data Table] WHERE SurveyLine = ? ORDER BY ID",
             {blank_safe_text(line)}))
        cells.emplace(std::make_pair(row[1].as_double(), static_cast<long>(row[2].as_long())), row[0].as_long());
    return cells;
}

void GeosoftImport::pseudosection_file(const std::string& path, const GeosoftDefinition& definition) {
    // Resolved first, but an unnamed quantity still has its header line checked and confirmed
    // before the file is passed over.
    const std::string column = pseudosection_column(definition.target, td_);
    if (!reader_.open(path)) throw ImportAbandoned{unreadable_data_file_message(path)};
    std::string text;
    bool found = false;
    // Everything before the first header line is passed over.
    while (reader_.next(text)) {
        if (is_geosoft_header_line(text)) {
            found = true;
            break;
        }
    }
    if (!found) throw ImportAbandoned{"No Geosoft header line found"};
    file_line_ = reader_.line_number();
    begin_line(text);
    std::string heading;
    reader_.next(heading);
    int station = 0, number = 0;
    std::vector<std::pair<int, long>> levels;
    std::string rest = to_upper(heading);
    // Heading tokens are counted from 1; each N= token gives a level column with its level rounded
    // to a whole number, and a token holding STN marks the station column, the last such token
    // winning.
    while (!rest.empty()) {
        const std::string token = next_token(rest);
        ++number;
        if (const size_t eq = token.find("N="); eq != std::string::npos) {
            double level = 0;
            if (parse_number(token.substr(eq + 2), level)) levels.emplace_back(number, static_cast<long>(round_half_even(level)));
        } else if (token.find("STN") != std::string::npos) {
            station = number;
        }
    }
    if (station == 0) throw ImportAbandoned{"No station column was found in the pseudosection data file"};
    if (levels.empty()) throw ImportAbandoned{"No N-level data columns were found in the pseudosection data file"};
    if (column.empty()) return;  // an ignored quantity

    auto prepared = updates_.find(column);
    if (prepared == updates_.end())
        prepared = updates_.emplace(column, db_.prepare("UPDATE [Readings Data Table] SET " + column + " = ? WHERE rowid = ?"))
                       .first;
    Statement& update = prepared->second;
    while (reader_.next(text)) {
        file_line_ = reader_.line_number();
        if (trim(text).empty()) continue;
        yield_(false);
        const Tokens t = split_tokens(text);
        double p = 0;
        // Station text that is not a number abandons the import.
        if (!parse_number(t[station], p)) {
            ui_.message("Station is invalid " + t[station]);
            throw ImportAbandoned{"An error occurred decoding line " + format_signed_int(file_line_)};
        }
        // The cells of the line current at this row, loaded on its first use.
        auto& cells = cells_of(im_.survey_line);
        for (const auto& [col, n] : levels) {
            const auto value = geosoft_pseudosection_value(t[col]);
            // A cell with no value is left untouched, and no reading is created for it.
            if (!value) continue;
            const std::pair<double, long> cell{p, n};
            long long rowid = 0;
            if (const auto it = cells.find(cell); it != cells.end()) {
                rowid = it->second;
            } else {
                // A new reading at this cell, its electrodes rebuilt from
                // the plot point and level.
                GeosoftReading r = empty_geosoft_reading(td_);
                // With p 100, n 2 and a_ 10, half is 10, so dipole-dipole gives C1 80, C2 90, P1
                // 110 and P2 120, which store's own rule would also put at level 2.
                const double half = static_cast<double>(n) * a_ / 2.0;
                if (array_ == ArrayType::dipole_dipole) {
                    r.value[kGeosoftC2] = p - half;
                    r.value[kGeosoftC1] = p - half - a_;
                } else {
                    r.value[kGeosoftC1] = p - half;
                    r.value[kGeosoftC2] = p - half + a_;
                }
                r.value[kGeosoftP1] = p + half;
                r.value[kGeosoftP2] = p + half + a_;
                // store inserts the row, and its rowid is cached so that later files for the same
                // cell update this reading.
                store(r, &cell);
                rowid = last_reading_rowid_;
                cells.emplace(cell, rowid);
            }
            // Scaled by the definition's factor; in complex resistivity, target 17 (resolution
            // bits) is rounded to a whole number.
            double stored = *value * definition.scale;
            if (!td_ && definition.target == 17) stored = static_cast<double>(round_half_even(stored));
            // Reset before each rebinding, because one statement serves every cell and file of
            // this column.
            update.reset();
            update.bind(1, stored).bind(2, rowid);
            update.execute();
            ++values_written_;
        }
    }
    reader_.close();
}

void GeosoftImport::end_rows() {
    // Registers each file from the second one on.
    for (size_t i = 1; i < files_.size(); ++i) register_import_file(db_, files_[i]);
    if (had_windows_) return;
    if (td_) {
        store_window_table(db_, windows_.ordinates());
        ctx_.windows = windows_;
    } else {
        std::vector<float> harmonics;
        // With the default five harmonics the ordinates are 1, 3, 5, 7 and 9.
        for (int k = 0; k < harmonics_; ++k) harmonics.push_back(static_cast<float>(2 * k + 1));
        store_window_table(db_, harmonics);
        ctx_.windows = WindowTable::from_ordinates(harmonics, false);
    }
}

int GeosoftImport::run() {
    files_.push_back(im_.import_file_path);
    files_.insert(files_.end(), im_.remaining_selection.begin(), im_.remaining_selection.end());
    // A blank survey data type is read as time domain, and any type other than Complex Resistivity
    // is treated as time domain.
    std::string type = trim(ctx_.run.survey_data_type);
    if (type.empty()) type = "Time Domain";
    td_ = type != "Complex Resistivity";
    begin_import_state(ctx_);
    // Read only for a survey others share, at the first line.
    im_.file_lines = [files = files_, ui = &ui_] { return geosoft_file_line_names(files, ui); };
    ctx_.hooks.stats_changed(im_.stats);
    // prepare and the frequency step below overwrite these, so abandon restores them before
    // returning abandon_import's status.
    const std::string array_before = ctx_.run.survey_array_type;
    const float a_before = im_.survey_a_spacing, frequency_before = im_.survey_base_frequency;
    auto abandon = [&](const std::string& message) {
        ctx_.run.survey_array_type = array_before;
        im_.survey_a_spacing = a_before;
        im_.survey_base_frequency = frequency_before;
        ctx_.hooks.stats_changed(im_.stats);
        return abandon_import(ctx_, message);
    };
    try {
        db_.begin();
        ui_.set_busy(true);
        survey_.array_type = trim(ctx_.run.survey_array_type);
        survey_.a_spacing = im_.survey_a_spacing;
        // The definitions reader may confirm survey lines through confirm_line; a refusal comes
        // back as the failure text.
        const std::string failure = read_geosoft_definitions(
            files_, td_, survey_, layout_, [this](const std::string& name) { return confirm_line(name); });
        if (!failure.empty()) throw ImportAbandoned{failure};

        GeosoftDefinitionsEditor editor(layout_.definitions, td_);
        if (im_.survey_base_frequency > 0) editor.base_frequency_text = format_general_single(im_.survey_base_frequency);
        ui_.set_busy(false);
        // Busy is cleared while the definitions form is shown.
        const bool accepted = ctx_.hooks.geosoft_definitions(ctx_, editor);
        ui_.set_busy(true);
        // A cancelled form abandons with no message and returns -1 rather than abandon's status.
        if (!accepted) {
            abandon("");
            return -1;
        }
        definitions_ = editor.definitions();
        // A form that skipped the frequency frame leaves the frequency
        // asked when the file was chosen.
        if (!td_ && !editor.frequency_given() && !editor.next(ui_)) {
            abandon("");
            return -1;
        }
        if (!td_) {
            im_.survey_base_frequency = static_cast<float>(editor.base_frequency());
            harmonics_ = editor.harmonics();
        }
        prepare();
        // Pseudosection files pair with definitions by position; files beyond the last definition
        // are not read.
        if (layout_.pseudosection) {
            for (size_t i = 0; i < files_.size() && i < definitions_.size(); ++i)
                pseudosection_file(files_[i], definitions_[i]);
        } else {
            for (const auto& f : files_) dat_file(f);
        }
        // Skipped duplicates count as data here, so an import whose readings were all skipped
        // still finishes.
        if (stored_count_ == 0 && values_written_ == 0 && im_.stats.blocks_skipped == 0)
            throw ImportAbandoned{kNoValidData};
    } catch (const ImportAbandoned& a) {
        return abandon(a.message);
    } catch (const DbError& e) {
        return abandon(std::string("An error occurred storing the data : ") + e.what());
    } catch (const std::exception& e) {
        // Any other exception is reported as a cancellation when an abort was requested, otherwise
        // as a decode error at the last file line read.
        if (ctx_.run.abort_requested) return abandon("Import cancelled by user");
        return abandon("An error occurred decoding line " + format_signed_int(file_line_) + "\n" + e.what());
    }
    ctx_.hooks.stats_changed(im_.stats);

    // The header keeps a data type and receiver model it already has, and takes its array, spacing
    // and base frequency from this import.
    SurveyHeader sh = ctx_.survey;
    sh.array_type = survey_.array_type;
    sh.a_spacing = static_cast<float>(survey_.a_spacing);
    if (trim(sh.data_type).empty()) sh.data_type = td_ ? "Time Domain" : "Complex Resistivity";
    sh.base_frequency = static_cast<float>(base_frequency_);
    if (trim(sh.rx_model).empty()) sh.rx_model = trim(ctx_.run.survey_receiver_model);
    // finish_import runs end_rows; a positive status with a blank run data type records the type
    // just stored.
    const int status = finish_import(ctx_, sh, differences_, [this] { end_rows(); });
    if (status > 0 && trim(ctx_.run.survey_data_type).empty()) ctx_.run.survey_data_type = sh.data_type;
    return status;
}

}  // namespace

int geosoft_file_test(ImportState& import, Interaction& ui) {
    return run_file_test(&detect_geosoft_file, import.import_file_path, import.geosoft_file, ui);
}

int import_geosoft_files(ImportContext& ctx) {
    GeosoftImport run(ctx);
    return run.run();
}

}  // namespace korvel
