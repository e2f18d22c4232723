#include "unclean_stop.hpp"

#include "base/file_system.hpp"
#include "base/process_mark.hpp"
#include "clock_ids.hpp"
#include "column_table.hpp"
#include "records.hpp"
#include "recovery_steps.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dizor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkExtension = ".run";

// One row while a run lasts.
struct RunRow {
    std::string id, started_at;
};
constexpr columns::Field<RunRow> kRunFields[] = {
    {"id", &RunRow::id},
    {"started_at", &RunRow::started_at},
};
constexpr columns::Table<RunRow> kRuns{"app_runs", "r", kRunFields};

// What recovery reads of a model: its file, and the thumbnail it may clear.
struct ModelPictures {
    std::string id, file_path, thumbnail_path;
};
constexpr columns::Field<ModelPictures> kModelPictureFields[] = {
    {"id", &ModelPictures::id},
    {"file_path", &ModelPictures::file_path},
    {"thumbnail_path", &ModelPictures::thumbnail_path},
};
constexpr columns::Table<ModelPictures> kModelPictures{"models", "m", kModelPictureFields};

fs::path marks_folder(const std::string& db_path) {
    return fs::path(db_path).parent_path() / "runs";
}

fs::path mark_of(const std::string& db_path, const std::string& run_id) {
    return marks_folder(db_path) / (run_id + std::string(kMarkExtension));
}

std::optional<std::uint64_t> file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

struct EndedRun {
    std::string id;
    std::string started_at;
    ProcessMark mark;
};

// The recorded runs whose processes are gone, each mark held until it is removed; the ids of
// every recorded run go to `recorded`.
Result<std::vector<EndedRun>> ended_runs(Connection& conn, const std::string& db_path,
                                         std::set<std::string>& recorded) {
    static const std::string sql =
        "SELECT " + columns::select_list(kRuns, true) + " FROM app_runs r";
    auto rows = query_rows(
        conn, sql, {}, [](const Statement& row) { return columns::read_new_record(row, kRuns); });
    if (!rows) return rows.take_error();
    std::vector<EndedRun> ended;
    for (auto& run : *rows) {
        recorded.insert(run.id);
        if (auto mark = ProcessMark::take_if_abandoned(mark_of(db_path, run.id)))
            ended.push_back(
                EndedRun{std::move(run.id), std::move(run.started_at), std::move(*mark)});
    }
    return ended;
}

// A thumbnail of a model the ended runs made or changed that is missing or empty goes off its
// row. An empty file goes first, so a stop between the two leaves a missing one to clear.
Result<void> clear_lost_thumbnails(Connection& conn, const std::string& since) {
    static const std::string sql =
        "SELECT " + columns::select_list(kModelPictures, true) +
        " FROM models m\n"
        "     WHERE m.thumbnail_path IS NOT NULL AND (m.created_at >= ?1 OR m.updated_at >= ?1)\n"
        "     AND m.id NOT IN (SELECT model_id FROM staged_placements WHERE model_id IS NOT NULL)";
    auto models = query_rows(conn, sql, {since}, [](const Statement& row) {
        return columns::read_new_record(row, kModelPictures);
    });
    if (!models) return models.take_error();
    for (const auto& m : *models) {
        const auto size = file_size(m.thumbnail_path);
        if (size && *size > 0) continue;
        if (size && m.thumbnail_path != m.file_path) {
            (void)::unlink(m.thumbnail_path.c_str()); // the app's own picture, and it holds nothing
            recovery_step_done();
        }
        if (auto r = conn.execute(
                "UPDATE models SET thumbnail_path = NULL WHERE id = ?1 AND thumbnail_path = ?2",
                {m.id, m.thumbnail_path});
            !r)
            return r;
        recovery_step_done();
    }
    return {};
}

// Marks without a record whose makers are gone: their runs ended cleanly (the record goes
// before the mark) or were checked already.
void remove_marks_without_records(const std::string& db_path,
                                  const std::set<std::string>& recorded) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(marks_folder(db_path), ec)) {
        const fs::path& path = entry.path();
        if (path.extension() != kMarkExtension || recorded.count(path.stem().string())) continue;
        if (auto mark = ProcessMark::take_if_abandoned(path)) {
            (void)mark->remove();
            recovery_step_done();
        }
    }
}

} // namespace

Result<void> check_runs_that_ended_uncleanly(Connection& conn, const std::string& db_path) {
    std::set<std::string> recorded;
    auto ended = ended_runs(conn, db_path, recorded);
    if (!ended) return ended.take_error();
    if (!ended->empty()) {
        std::string since = ended->front().started_at;
        for (const auto& run : *ended)
            since = std::min(since, run.started_at);
        if (auto r = clear_lost_thumbnails(conn, since); !r) return r;
        // A run's record goes before its mark; a mark left alone is removed below next time.
        for (auto& run : *ended) {
            if (auto r = conn.execute("DELETE FROM app_runs WHERE id = ?1", {run.id}); !r) return r;
            recovery_step_done();
            (void)run.mark.remove();
            recovery_step_done();
        }
    }
    remove_marks_without_records(db_path, recorded);
    return {};
}

Result<RecordedRun> record_this_run(Connection& conn, const std::string& db_path) {
    if (auto r = make_dirs(marks_folder(db_path)); !r) return r.take_error();
    const std::string id = new_id();
    // The mark comes first: a record is never seen without a live mark while its run lasts.
    auto mark = ProcessMark::create(mark_of(db_path, id));
    if (!mark) return mark.take_error();
    if (auto r = columns::insert_record(conn, kRuns, "INSERT", RunRow{id, now_timestamp()}); !r) {
        (void)mark->remove();
        return r.take_error();
    }
    return RecordedRun{id, std::move(*mark), ::getpid()};
}

void end_run(Connection& conn, RecordedRun& run) {
    // When the row stays, so does the mark, unlocked: the next start-up finds a crash.
    if (conn.execute("DELETE FROM app_runs WHERE id = ?1", {run.id})) (void)run.mark.remove();
}

} // namespace dizor
