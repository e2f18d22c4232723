#include "stats.hpp"

#include "schema.hpp"

namespace dizor {

Result<Stats> get_stats(const AppState& state) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    // A count that fails is the answer: zeros would not tell an empty vault from a damaged one.
    auto count = [&](const char* sql) -> Result<std::int64_t> {
        return conn->query_row(sql, {}, [](const Statement& row) { return row.integer(0); });
    };
    struct Field {
        const char* sql;
        std::int64_t Stats::*value;
    };
    static constexpr Field kFields[] = {
        {"SELECT COUNT(*) FROM models", &Stats::total_models},
        {"SELECT COUNT(*) FROM projects", &Stats::total_projects},
        {"SELECT COUNT(*) FROM models WHERE category = 'THREE_D'", &Stats::three_d_count},
        {"SELECT COUNT(*) FROM models WHERE category = 'LASER_VECTOR'", &Stats::laser_vector_count},
        {"SELECT COUNT(*) FROM models WHERE category = 'LASER_RASTER'", &Stats::laser_raster_count},
        {"SELECT COUNT(*) FROM models WHERE category = 'OTHER'", &Stats::other_count},
    };
    Stats s;
    for (const auto& field : kFields) {
        auto n = count(field.sql);
        if (!n) return n.take_error();
        s.*field.value = *n;
    }
    return s;
}

} // namespace dizor
