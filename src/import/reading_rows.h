#pragma once
// The rows a time-domain reader writes for each reading: its block row,
// its reading row and the mask-flag row under the reading's ID, through
// statements prepared once per import. Readers fill a StoredReading and
// hand it over; none builds these statements itself.

#include "database/engine.h"

#include <string>
#include <vector>

namespace korvel {

struct StoredReading {
    // [Readings Block Table]
    long long block_id = 0;
    long long header_id = 0;
    std::string job_number;
    double when = 0;  // day number
    std::string line;
    double reading_voltage = 0;
    double transmitter_location = 0, receiver_location = 0;
    double base_frequency = 0;
    long long block_number = 0;
    double current = -99999;
    // [Readings Data Table] (ID, HeaderID; ReadingID = block_id)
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

class ReadingRowWriter {
public:
    // Windows first .. last are written as M<first> .. M<last>; gradient
    // surveys also get BaseLine and TransmitterLine.
    ReadingRowWriter(Database& db, int m_first, int m_last, bool gradient);

    void insert_block(const StoredReading& r);
    // The reading row and its mask-flag row.
    void insert_reading(const StoredReading& r);
    // Removes a reading row and its mask row (before it is written again
    // under the same ID).
    void delete_reading(long long id);
    void delete_block(long long id);

private:
    Database& db_;
    int m_first_, m_last_;
    bool gradient_;
    Statement block_, reading_, mask_, delete_reading_, delete_mask_, delete_block_;
};

// Replaces the [Readings Ordinate Table] with the given rows, ID 0 upward.
void store_window_table(Database& db, const std::vector<float>& ordinates);

}  // namespace korvel
