#include "unclean_stop.hpp"

#include "clock_ids.hpp"
#include "connection_pool.hpp"
#include "vault_staging.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dizor {

namespace {

constexpr const char* kModelsOfUnfinishedRuns =
    "SELECT id, file_path, thumbnail_path, COALESCE(metadata, '') FROM models\n"
    "     WHERE (created_at >= ?1 OR updated_at >= ?1)\n"
    "     AND id NOT IN (SELECT model_id FROM staged_placements WHERE model_id IS NOT NULL)";

// The size a model's metadata records, when it records one.
std::optional<std::uint64_t> recorded_size(std::string_view metadata) {
    constexpr std::string_view key = "\"file_size\":";
    const auto at = metadata.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t size = 0;
    bool digits = false;
    for (std::size_t i = at + key.size(); i < metadata.size(); ++i) {
        const char c = metadata[i];
        if (c < '0' || c > '9') break;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
        digits = true;
    }
    if (!digits) return std::nullopt;
    return size;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

struct Checked {
    std::string id;
    std::string file_path;
    std::optional<std::string> thumbnail_path;
    std::string metadata;
};

// The runs this process recorded, removed at exit.
std::mutex g_runs_mutex;
std::vector<std::pair<std::string, std::string>> g_runs; // database path, run id

// Runs before the pool closes its connections, so the last of them checkpoints once.
void end_recorded_runs() {
    std::lock_guard lock(g_runs_mutex);
    for (const auto& [db_path, id] : g_runs)
        if (auto conn = ConnectionPool::instance().take(db_path)) {
            (void)drop_placed_records(*conn);
            (void)conn->execute("DELETE FROM app_runs WHERE id = ?1", {id});
        }
    g_runs.clear();
}

} // namespace

Result<void> check_files_of_unfinished_runs(Connection& conn) {
    auto since = conn.query_text("SELECT COALESCE(MIN(started_at), '') FROM app_runs", {});
    if (!since) return since.take_error();
    if (since->empty()) return {};
    std::vector<Checked> models;
    auto read = conn.for_each_row(kModelsOfUnfinishedRuns, {*since}, [&](const Statement& row) {
        auto id = row.text(0);
        auto path = row.text(1);
        auto thumbnail = row.optional_text(2);
        auto metadata = row.text(3);
        if (id && path && thumbnail && metadata)
            models.push_back(Checked{*id, *path, *thumbnail, *metadata});
    });
    if (!read) return read;
    for (const auto& m : models) {
        const auto size = file_size(m.file_path);
        const auto recorded = recorded_size(m.metadata);
        if (!size || (recorded && *size < *recorded)) {
            if (auto r = conn.execute("DELETE FROM models WHERE id = ?1", {m.id}); !r) return r;
            // Both were made by the run that wrote the row.
            if (size) (void)::unlink(m.file_path.c_str());
            if (m.thumbnail_path) (void)::unlink(m.thumbnail_path->c_str());
            continue;
        }
        if (!m.thumbnail_path) continue;
        const auto thumbnail = file_size(*m.thumbnail_path);
        if (thumbnail && *thumbnail > 0) continue;
        if (auto r = conn.execute("UPDATE models SET thumbnail_path = NULL WHERE id = ?1", {m.id});
            !r)
            return r;
        if (thumbnail) (void)::unlink(m.thumbnail_path->c_str());
    }
    return conn.execute("DELETE FROM app_runs");
}

void record_this_run(Connection& conn, const std::string& db_path) {
    const std::string id = new_id();
    if (!conn.execute("INSERT INTO app_runs (id, started_at) VALUES (?1, ?2)",
                      {id, now_timestamp()}))
        return;
    std::lock_guard lock(g_runs_mutex);
    if (g_runs.empty()) {
        (void)ConnectionPool::instance(); // its clean-up at exit comes after ours
        std::atexit(end_recorded_runs);
    }
    g_runs.emplace_back(db_path, id);
}

} // namespace dizor
