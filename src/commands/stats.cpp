#include "stats.hpp"

#include "json_text.hpp"
#include "vault_session.hpp"

namespace dizor {

namespace {

// Each count: its JSON key, its query and its member.
struct Count {
    const char* name;
    const char* sql;
    std::int64_t Stats::*value;
};

constexpr Count kCounts[] = {
    {"total_models", "SELECT COUNT(*) FROM models", &Stats::total_models},
    {"total_projects", "SELECT COUNT(*) FROM projects", &Stats::total_projects},
    {"three_d_count", "SELECT COUNT(*) FROM models WHERE category = 'THREE_D'",
     &Stats::three_d_count},
    {"laser_vector_count", "SELECT COUNT(*) FROM models WHERE category = 'LASER_VECTOR'",
     &Stats::laser_vector_count},
    {"laser_raster_count", "SELECT COUNT(*) FROM models WHERE category = 'LASER_RASTER'",
     &Stats::laser_raster_count},
    {"other_count", "SELECT COUNT(*) FROM models WHERE category = 'OTHER'", &Stats::other_count},
};

} // namespace

Result<Stats> get_stats(VaultSession& session) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // A count that fails is the answer: zeros would not tell an empty vault from a damaged one.
    Stats s;
    for (const auto& count : kCounts) {
        auto n =
            conn->query_row(count.sql, {}, [](const Statement& row) { return row.integer(0); });
        if (!n) return n.take_error();
        s.*count.value = *n;
    }
    return s;
}

void serialize_stats(const Stats& s, std::string& out) {
    out.push_back('{');
    for (const auto& count : kCounts) {
        append_json_key(out, count.name, &count == kCounts);
        append_json_int(out, s.*count.value);
    }
    out.push_back('}');
}

} // namespace dizor
