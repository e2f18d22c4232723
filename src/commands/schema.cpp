#include "schema.hpp"

#include "connection_pool.hpp"

namespace dizor {

namespace {

constexpr const char* kSchemaBatch[] = {
    "PRAGMA journal_mode=WAL;",
    "PRAGMA foreign_keys=ON;",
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

constexpr const char* kMigrations[] = {
    "ALTER TABLE models ADD COLUMN maker_category TEXT NOT NULL DEFAULT 'other'",
    "ALTER TABLE projects ADD COLUMN folder_path TEXT DEFAULT ''",
    "ALTER TABLE projects ADD COLUMN notes TEXT DEFAULT ''",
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

} // namespace

Result<Connection> init_db(const std::string& db_path, Connection::Missing missing) {
    // Pooled, so that the first command goes on with it: closing the last connection would
    // checkpoint and remove the log, with its syncs, only for that command to make it again.
    auto conn = ConnectionPool::instance().take(db_path, missing);
    if (!conn) return conn.take_error();
    for (const char* stmt : kSchemaBatch) {
        if (auto r = conn->execute(stmt); !r) return r.take_error();
    }
    for (const char* stmt : kMigrations)
        (void)conn->execute(stmt);
    for (const char* stmt : kIndexes)
        (void)conn->execute(stmt);
    return conn;
}

Result<Connection> get_conn(const AppState& state) {
    return ConnectionPool::instance().take(state.db_path());
}

std::string get_vault_path(const AppState& state) {
    return state.vault_path();
}

} // namespace dizor
