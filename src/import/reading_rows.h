#pragma once
// The rows every reader stores through, with statements prepared once per
// import: block rows and their new IDs, mask-flag rows, the removal of a
// reading being replaced (and whether its block may be written again),
// header rows with the file they came from, and the window table. A
// reader maps its file's values onto these rows; none builds these
// statements itself.

#include "database/engine.h"
#include "database/id_series.h"
#include "database/window_ordinates.h"  // the window table every reader writes through
#include "import/bulk_load.h"
#include "processing/chargeability.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

struct ImportContext;
class DecayRuns;
class Interaction;

// One [Readings Block Table] row.
struct BlockRow {
    long long id = 0;
    long long header_id = 0;
    std::string job_number;
    double when = 0;  // day number
    std::string line;
    double reading_voltage = 0;
    double transmitter_location = 0, receiver_location = 0;
    double base_frequency = 0;
    long long block_number = 0;
    double current = -99999;
};

// What a RIP survey's mask-flag rows carry besides the others'.
struct RipMaskColumns {
    std::string data_type;
    long long tx_id = 0, rx_id = 0;
    double rx_azimuth = 0;
};

// The [Mask Flag Table] row written with each reading: FieldMask and
// Mask_A .. Mask_D all `mask`, the user columns four blanks.
class MaskRowWriter {
public:
    MaskRowWriter() = default;
    // rip: the rows also carry ReadingDataType, TxID, RxID and RxAzimuth.
    explicit MaskRowWriter(Database& db, bool rip = false);
    void insert(long long id, const std::string& mask, const std::string& line, double plot_point, long long n_level,
                const RipMaskColumns* rip = nullptr);

private:
    Statement insert_;
    bool rip_ = false;
    // The texts the statement holds bound from the last row.
    bool texts_bound_ = false;
    std::string mask_, line_;
};

// The rows of an import around its reading rows: block rows, mask rows,
// the removal of replaced readings, and the IDs of new blocks (above every
// block and every block a reading names) and of new readings. Into a
// survey without readings the rows are loaded with the readings' indexes
// set aside (ctx.import.bulk); finish_import builds them.
class ImportRows {
public:
    ImportRows() = default;
    explicit ImportRows(ImportContext& ctx, bool rip_masks = false);

    long long new_block_id() { return block_ids_->next(); }
    long long new_reading_id() { return reading_ids_->next(); }

    void insert_block(const BlockRow& b);
    // Writes a stored block row again under its ID.
    void rewrite_block(const BlockRow& b);
    void insert_mask(long long id, const std::string& mask, const std::string& line, double plot_point,
                     long long n_level, const RipMaskColumns* rip = nullptr) {
        masks_.insert(id, mask, line, plot_point, n_level, rip);
        if (bulk_) bulk_->stored(line, plot_point, n_level);
    }
    // Whether a reading of this import (or of the survey) can be at the
    // position, or on the line: false spares the caller a lookup that would
    // find nothing; true means its indexed lookup can run.
    bool may_hold(const std::string& line, double plot_point, long long n_level) {
        return !bulk_ || bulk_->may_hold(*db_, line, plot_point, n_level);
    }
    bool may_hold(const std::string& line) { return !bulk_ || bulk_->may_hold(*db_, line); }
    // Removes a reading row and its mask row.
    void delete_reading(long long id);
    // A stored reading is being replaced: its reading and mask rows go, and
    // the block the replacement is stored under is returned. That is its
    // own block when no other reading names it (the row is removed, to be
    // written again with the new values); a block other readings share
    // keeps its row, and the replacement gets a new block.
    long long replace_reading(long long id, long long block_id);
    // The same for a reading whose block is not known yet.
    long long replace_reading(long long id);

    virtual ~ImportRows() = default;
    ImportRows(const ImportRows&) = default;
    ImportRows& operator=(const ImportRows&) = default;
    ImportRows(ImportRows&&) = default;
    ImportRows& operator=(ImportRows&&) = default;

private:
    // A row found by its ID needs the indexes, and every reading row
    // written.
    void indexed() {
        held_rows_needed();
        if (bulk_) bulk_->end(*db_);
    }

protected:
    // Writes the reading rows a writer holds back, before a lookup of rows.
    virtual void held_rows_needed() {}

    Database* db_ = nullptr;
    Interaction* ui_ = nullptr;
    BulkLoad* bulk_ = nullptr;
    DecayRuns* decay_runs_ = nullptr;

private:
    std::shared_ptr<IdSeries> block_ids_, reading_ids_;
    Statement block_, rewrite_block_, delete_reading_, delete_mask_, delete_block_, block_users_, block_of_;
    // The texts block_ holds bound from the last row.
    bool block_texts_bound_ = false;
    std::string block_job_, block_line_;
    MaskRowWriter masks_;
};

// A time-domain reading with its block row.
struct StoredReading {
    // The reading row takes its block's ID (as ReadingID), date-time, line,
    // voltage, base frequency and current.
    BlockRow block;
    // [Readings Data Table] (ID, HeaderID)
    long long id = 0;
    long long reading_header_id = 0;
    long long reading_block_number = 0;
    bool rejected = false;  // mask "SKPF" instead of "RAW"
    long long cycles = 0;
    std::string software_version;
    double c1 = 0, c2 = 0, p1 = 0, p2 = 0, plot_point = 0;
    long long channel = 1;
    std::string data_type;
    long long gain = 0, resolution_bits = 0;
    std::string attenuator, filter;
    long long sense = 1, n_level = 0;
    double apparent_resistivity = -99999, sp = -99999, contact_resistance = -99999, vp = -99999;
    double total_m = -99999, std_dev = -99999, mx = -99999, mu = -99999;
    const float* m = nullptr;  // window chargeabilities, indexed by window
    double base_line = 0, transmitter_line = 0;  // gradient surveys only
};

// The rows of a time-domain reader that stores StoredReadings.
class ReadingRowWriter : public ImportRows {
public:
    // Windows first .. last are written as M<first> .. M<last>; gradient
    // surveys also get BaseLine and TransmitterLine. A survey's first
    // readings get their decay-curve checks a line at a time, with
    // `decay_windows` as they stand at the end of each line's run (the
    // reader's own table, which the survey's takes at the end).
    ReadingRowWriter(ImportContext& ctx, int m_first, int m_last, bool gradient,
                     const WindowTable* decay_windows = nullptr);

    // The reading row and its mask-flag row.
    void insert_reading(const StoredReading& r);

    // For a reader that never looks its own readings up while it stores
    // them: into a survey on a server that holds no readings yet, each
    // line's readings are held until the file leaves the line, then
    // written with their decay-curve checks fitted here, so that the end
    // of the import need not rewrite every row. write_held() writes the
    // line still held; the reader calls it once its last reading is in.
    void fit_decay_by_line(ImportContext& ctx);
    void write_held();

private:
    struct HeldReading {
        StoredReading reading;
        std::vector<float> windows;  // what reading.m pointed at, up to M<last>
    };
    void bind_reading(Statement& s, const StoredReading& r, const std::string& line);
    void write_reading(const StoredReading& r, const std::string& line, const std::array<double, 4>* decay);
    // The windows of a held reading as the end's decay pass reads them
    // back from the row.
    std::vector<double> stored_windows(const HeldReading& h, const std::vector<double>& centres);
    void held_rows_needed() override { write_held(); }

    int m_first_, m_last_;
    bool gradient_;
    Statement reading_, reading_with_decay_;
    std::string reading_columns_;
    int reading_count_ = 0;
    const WindowTable* decay_windows_ = nullptr;
    bool holding_ = false;
    std::vector<HeldReading> held_;
    std::string held_line_;
    bool held_line_fitted_ = true;    // false once the line outgrew what is held
    std::vector<double> fitted_centres_;  // the window centres of the first line fitted
    std::vector<char> m_columns_;     // per window index: the survey has that M column
};

// One [Header Block Table] row.
struct HeaderRow {
    long long id = 0;
    std::string machine_eprom = " ";
    double when = 0;  // day number
    double voltage = 0;
    std::string operator_id = " ";
    std::string transmitter_id = " ";
    std::string job_number = " ";
    std::string line = " ";
    long long spread = 0;
    long long block_number = 0;
};

// One [Header Data Table] row (a GDP header's channel settings).
struct HeaderChannelRow {
    long long id = 0;
    long long header_id = 0;
    long long channel = 0;
    std::string data_type, filter;
    long long signal_to_noise = 0;
    double passed = 0;
};

// Header rows of the file being stored: new IDs from the survey's series
// for the header tables (on a survey file one above the largest stored, as
// always; on a server above every ID another crew has drawn), and each new
// row names the file (FileID) when the survey's table has that column; the
// file is registered before its first header row.
class HeaderRowWriter {
public:
    HeaderRowWriter() = default;
    HeaderRowWriter(Database& db, long long file_id);

    long long new_id() { return ids_->next(); }
    void insert(const HeaderRow& h);
    void rewrite(const HeaderRow& h);

    // The channel rows of a header: stored ones by channel, new ones added.
    std::map<long long, long long> channel_rows(long long header_id);
    void insert_channel(HeaderChannelRow row);
    void rewrite_channel(const HeaderChannelRow& row);

private:
    long long file_id_ = 0;
    bool file_ids_ = false;
    std::shared_ptr<IdSeries> ids_, channel_ids_;
    Statement insert_, rewrite_, channels_, insert_channel_, rewrite_channel_;
};


}  // namespace korvel
