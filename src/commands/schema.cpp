#include "schema.hpp"

#include "base/file_system.hpp"

#include <filesystem>
#include <optional>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// The tables of the first recorded version. Anything added later (a table, a column, an index)
// is a step of its own at the end of kSteps: a catalogue already at a version runs only the
// steps after it.
constexpr const char* kTables[] = {
    R"(CREATE TABLE IF NOT EXISTS models (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        description TEXT,
        category TEXT NOT NULL,
        extension TEXT NOT NULL,
        original_filename TEXT NOT NULL,
        file_path TEXT NOT NULL,
        thumbnail_path TEXT,
        metadata TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    );)",
    R"(CREATE TABLE IF NOT EXISTS projects (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        created_at TEXT NOT NULL
    );)",
    R"(CREATE TABLE IF NOT EXISTS project_models (
        id TEXT PRIMARY KEY,
        project_id TEXT NOT NULL,
        model_id TEXT NOT NULL,
        FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE,
        FOREIGN KEY (model_id) REFERENCES models(id) ON DELETE CASCADE,
        UNIQUE(project_id, model_id)
    );)",
    R"(CREATE TABLE IF NOT EXISTS tags (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL UNIQUE
    );)",
    // Staged files whose rows committed, until they are renamed into place (start-up finishes
    // what a crash cut short).
    R"(CREATE TABLE IF NOT EXISTS staged_placements (
        staged_path TEXT PRIMARY KEY,
        destination TEXT NOT NULL,
        replace_existing INTEGER NOT NULL,
        model_id TEXT,
        unit TEXT NOT NULL
    );)",
    // Files an extraction wrote that no model names, with what they were when written: deleting
    // their project removes them, and not a file a user changed or put in their place.
    R"(CREATE TABLE IF NOT EXISTS extracted_files (
        path TEXT PRIMARY KEY,
        inode INTEGER NOT NULL,
        size INTEGER NOT NULL,
        modified_ns INTEGER NOT NULL
    );)",
    // One row while an app runs on the vault: a row found at start-up is a run that did not
    // end cleanly.
    R"(CREATE TABLE IF NOT EXISTS app_runs (
        id TEXT PRIMARY KEY,
        started_at TEXT NOT NULL
    );)",
    R"(CREATE TABLE IF NOT EXISTS model_tags (
        id TEXT PRIMARY KEY,
        model_id TEXT NOT NULL,
        tag_id TEXT NOT NULL,
        FOREIGN KEY (model_id) REFERENCES models(id) ON DELETE CASCADE,
        FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE,
        UNIQUE(model_id, tag_id)
    );)",
};

// Lookups the catalogue makes on every listing: a model's projects (the project_id
// sub-query, deleting a project), a tag's models, and the newest-first order. They add
// nothing a stored file or an older version relies on.
constexpr const char* kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_project_models_model ON project_models(model_id, project_id)",
    "CREATE INDEX IF NOT EXISTS idx_model_tags_tag ON model_tags(tag_id)",
    "CREATE INDEX IF NOT EXISTS idx_models_created_at ON models(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_projects_created_at ON projects(created_at)",
};

template <std::size_t N>
Result<void> run_all(Connection& conn, const char* const (&statements)[N]) {
    for (const char* stmt : statements)
        if (auto r = conn.execute(stmt); !r) return r;
    return {};
}

Result<bool> has_column(Connection& conn, const char* table, const char* column) {
    auto found =
        conn.query_row("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", {table, column},
                       [](const Statement&) -> Result<bool> { return true; });
    if (found) return true;
    if (found.error() == kNoRows) return false;
    return found.take_error();
}

// A vault made before the version was recorded may have the column already.
Result<void> add_column(Connection& conn, const char* table, const char* column,
                        const char* declaration) {
    auto has = has_column(conn, table, column);
    if (!has) return has.take_error();
    if (*has) return {};
    return conn.execute(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " +
                        declaration);
}

// The steps from version 0 up, in order: step n brings the catalogue to version n. Each one
// changes nothing that is already in place, so a catalogue of version 0 made by an earlier
// release goes through all of them whatever it has.
struct Step {
    const char* name;
    Result<void> (*run)(Connection&);
};
constexpr Step kSteps[] = {
    {"tables", [](Connection& c) { return run_all(c, kTables); }},
    {"models.maker_category",
     [](Connection& c) {
         return add_column(c, "models", "maker_category", "TEXT NOT NULL DEFAULT 'other'");
     }},
    {"projects.folder_path",
     [](Connection& c) { return add_column(c, "projects", "folder_path", "TEXT DEFAULT ''"); }},
    {"projects.notes",
     [](Connection& c) { return add_column(c, "projects", "notes", "TEXT DEFAULT ''"); }},
    {"indexes", [](Connection& c) { return run_all(c, kIndexes); }},
};
constexpr std::int64_t kVersion = std::size(kSteps);

// A file of no bytes where the vault holds model or project folders is a catalogue that lost
// its content, not a vault without one: making a new, empty catalogue there would hide them.
std::optional<std::string> emptied_catalogue(const std::string& db_path) {
    std::error_code ec;
    if (!fs::is_regular_file(db_path, ec) || fs::file_size(db_path, ec) != 0 || ec) return {};
    const fs::path root = fs::path(db_path).parent_path().parent_path();
    for (const char* kind : {"models", "projects"}) {
        std::size_t folders = 0;
        for (auto it = fs::directory_iterator(root / kind, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) ++folders;
        if (folders > 0)
            return "The vault's catalogue " + db_path + " is empty (0 bytes) while " +
                   path_text(root / kind) + " holds " + std::to_string(folders) +
                   " folders: it is damaged, and is left as it is";
    }
    return {};
}

Result<void> use_write_ahead_log(Connection& conn) {
    auto mode = conn.query_text("PRAGMA journal_mode", {});
    if (!mode) return mode.take_error();
    if (*mode == "wal") return {}; // kept by the file: a read-only vault needs no write here
    return conn.execute("PRAGMA journal_mode=WAL");
}

// Runs the steps the catalogue lacks, all in one transaction with the new version: a failed
// step leaves the catalogue as it was. Answers the failed step's error, naming it.
Result<void> bring_up_to_date(Connection& conn, const std::string& db_path, std::int64_t from) {
    auto tx = Transaction::begin(conn);
    if (!tx) return fail("Bringing the catalogue " + db_path + " up to date failed: " + tx.error());
    for (std::int64_t n = from + 1; n <= kVersion; ++n) {
        const Step& step = kSteps[n - 1];
        if (auto r = step.run(conn); !r)
            return fail("Bringing the catalogue " + db_path + " up to date failed at step " +
                        std::to_string(n) + " of " + std::to_string(kVersion) + " (" + step.name +
                        "): " + r.error());
    }
    const std::string set_version = "PRAGMA user_version = " + std::to_string(kVersion);
    if (auto r = conn.execute(set_version); !r)
        return fail("Recording the catalogue's version failed: " + r.error());
    if (auto r = tx->commit(); !r)
        return fail("Bringing the catalogue " + db_path + " up to date failed: " + r.error());
    return {};
}

} // namespace

std::int64_t schema_version() {
    return kVersion;
}

CatalogueCheck init_db(ConnectionPool& pool, const std::string& db_path,
                       Connection::Missing missing) {
    if (auto emptied = emptied_catalogue(db_path)) return {fail(*emptied), true};
    // Pooled, so that the first command goes on with it: closing the last connection would
    // checkpoint and remove the log, with its syncs, only for that command to make it again.
    auto conn = pool.take(db_path, missing);
    if (!conn) return {conn.take_error(), false};
    auto version = conn->query_row("PRAGMA user_version", {},
                                   [](const Statement& row) { return row.integer(0); });
    if (!version) return {version.take_error(), false};
    if (*version > kVersion)
        return {fail("The catalogue " + db_path + " is of a newer version (" +
                     std::to_string(*version) + ") than this app knows (" +
                     std::to_string(kVersion) +
                     "): it is left as it is; open it with a newer "
                     "version of the app"),
                true};
    if (*version == kVersion) return {std::move(conn), false};
    if (auto r = use_write_ahead_log(*conn); !r)
        return {fail("Bringing the catalogue " + db_path + " up to date failed: " + r.error()),
                true};
    if (auto r = bring_up_to_date(*conn, db_path, *version); !r) return {r.take_error(), true};
    return {std::move(conn), false};
}

} // namespace dizor
