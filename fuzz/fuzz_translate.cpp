// The engines' dialect translations: any text a caller or a stored find
// criterion may hand them, and the scan of each translated statement for
// the columns its parameters feed.

#include "database/engine.h"
#include "database/engine/engine_impl.h"
#include "database/engine/pg_connection.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    try {
        for (const std::string& translated :
             {korvel::Database::translate(sql), korvel::engine::translate_for_postgresql(sql)}) {
            std::string table;
            (void)korvel::parameter_targets(translated, &table);
        }
    } catch (const korvel::DbError&) {
        // A refusal is an answer; only crashes, hangs and sanitizer reports count.
    }
    return 0;
}
