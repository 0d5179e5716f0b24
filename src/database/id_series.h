#pragma once
// New IDs for the rows of one survey table, handed out one by one.
//
// On a survey file the first is one more than the largest stored and each
// next one more again, as the program has always numbered its rows. On a
// survey on a server several crews may import at once: the IDs come in runs
// from the survey's series for that table (a sequence on the server), above
// everything stored and every run handed out to anyone else, so that two
// imports never take the same ID. The IDs of a run not used are given back
// when the series ends, unless someone drew a later run meanwhile.

#include "database/engine.h"

#include <string>

namespace korvel {

class IdSeries {
public:
    // series: the server's name for the table's IDs (korvel_ids_block,
    // _reading, _line, _file, _processing, _location, _header,
    // _header_channel); largest_stored: the
    // largest ID the table holds now (0 when none).
    IdSeries(Database& db, std::string series, long long largest_stored);
    ~IdSeries();
    IdSeries(const IdSeries&) = delete;
    IdSeries& operator=(const IdSeries&) = delete;

    long long next();

private:
    Database* db_;
    std::string series_;
    long long floor_;
    bool server_;
    bool started_ = false;
    long long next_ = 1;
    long long run_end_ = 0;  // server: the last ID of the run drawn
    long long run_size_ = 64;
};

// The server's series of IDs for a survey table; empty when the table has none.
std::string id_series_of_table(const std::string& table);

}  // namespace korvel
