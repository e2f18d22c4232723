#pragma once
#include "base/result.hpp"
#include "vault_session.hpp"

#include <cstdint>
#include <string>

namespace dizor {

struct Stats {
    std::int64_t total_models = 0;
    std::int64_t total_projects = 0;
    std::int64_t three_d_count = 0;
    std::int64_t laser_vector_count = 0;
    std::int64_t laser_raster_count = 0;
    std::int64_t other_count = 0;
};

Result<Stats> get_stats(VaultSession& session);

// The counts as a JSON object, keyed by the names get_stats counts them under.
void serialize_stats(const Stats& s, std::string& out);

} // namespace dizor
