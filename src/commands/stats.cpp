#include "stats.hpp"

#include "schema.hpp"

namespace dizor {

Result<Stats> get_stats(const AppState& state) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    // A count whose query fails reads 0; only the connection's failure is answered.
    auto count = [&](const char* sql) -> std::int64_t {
        auto stmt = conn->prepare(sql);
        if (!stmt) return 0;
        auto row = stmt->step();
        if (!row || !*row) return 0;
        auto v = stmt->integer(0);
        return v ? *v : 0;
    };
    Stats s;
    s.total_models = count("SELECT COUNT(*) FROM models");
    s.total_projects = count("SELECT COUNT(*) FROM projects");
    s.three_d_count = count("SELECT COUNT(*) FROM models WHERE category = 'THREE_D'");
    s.laser_vector_count = count("SELECT COUNT(*) FROM models WHERE category = 'LASER_VECTOR'");
    s.laser_raster_count = count("SELECT COUNT(*) FROM models WHERE category = 'LASER_RASTER'");
    s.other_count = count("SELECT COUNT(*) FROM models WHERE category = 'OTHER'");
    return s;
}

} // namespace dizor
