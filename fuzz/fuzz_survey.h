#pragma once
// What the import fuzz targets share: a fresh survey database in memory,
// and line header answers that take every line as the file names it.

#include "fuzz_support.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "shell/run_state.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace korvel::fuzz {

// A new line is taken as the file names it; an existing one is appended to.
class AcceptingHooks : public ImportHooks {
public:
    bool line_header_dialog(ImportContext& ctx, LineFormFlags& flags) override {
        flags.append_to_existing_line = ctx.lines.find(ctx.lines.current.line) >= 0;
        return true;
    }
};

// A new survey's tables, built once per array and data type and copied
// into each run's database: building them is most of the cost of a run.
inline void open_fresh_survey(Database& db, const std::string& array, const std::string& data_type = "Time Domain") {
    static std::map<std::string, std::string> images;
    const std::string key = array + "|" + data_type;
    auto it = images.find(key);
    if (it == images.end()) {
        Database model;
        model.create(":memory:");
        create_schema(model, array);
        add_data_type_columns(model, data_type, array);
        sqlite3_int64 size = 0;
        unsigned char* bytes = sqlite3_serialize(model.handle(), "main", &size, 0);
        if (!bytes) std::abort();
        it = images.emplace(key, std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size))).first;
        sqlite3_free(bytes);
    }
    db.create(":memory:");
    const std::string& image = it->second;
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    std::memcpy(copy, image.data(), image.size());
    if (sqlite3_deserialize(db.handle(), "main", copy, static_cast<sqlite3_int64>(image.size()),
                            static_cast<sqlite3_int64>(image.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
        std::abort();
}

// One file imported by reader into a fresh survey of the array and data
// type, every question answered Yes. Whatever the file held, the import
// ends with no transaction open and a failed file leaves no reading.
inline void import_into_fresh_survey(int (*reader)(ImportContext&), const std::string& path, const std::string& array,
                                     const std::string& data_type = "Time Domain",
                                     const std::string& receiver = "IPR-12") {
    Database db;
    open_fresh_survey(db, array, data_type);
    RunState run;
    run.survey_receiver_model = receiver;
    run.survey_data_type = data_type;
    run.survey_array_type = array;
    SurveyHeader header;
    header.array_type = array;
    LineList lines;
    WindowTable windows;
    ImportState im;
    im.survey_a_spacing = 25;
    im.survey_base_frequency = 0.125f;
    im.import_file_path = path;
    QuietInteraction ui;
    AcceptingHooks hooks;
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ctx.yield_interval = std::chrono::milliseconds(0);
    const int status = reader(ctx);
    if (db.in_transaction()) std::abort();
    if (status < 0 && db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") != 0) std::abort();
}

}  // namespace korvel::fuzz
