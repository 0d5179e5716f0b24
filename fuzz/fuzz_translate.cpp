// The engine's dialect translation: any text a caller or a stored find
// criterion may hand it, and the scan of the translated statement for the
// columns its parameters feed.

#include "database/engine.h"
#include "database/engine/engine_impl.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    try {
        const std::string translated = korvel::Database::translate(sql);
        std::string table;
        (void)korvel::parameter_targets(translated, &table);
    } catch (const korvel::DbError&) {
        // A refusal is an answer; only crashes, hangs and sanitizer reports count.
    }
    return 0;
}
