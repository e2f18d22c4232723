#pragma once
// The catalogue as the releases that recorded no version (version 0) first wrote it. Written
// out as they wrote it, not taken from the schema's code: that code changes, and whatever it
// becomes must still bring this catalogue up to date.
namespace dizor::testing {

// Before the maker category.
inline constexpr const char* kEarliestModelsTable =
    "CREATE TABLE models (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, "
    "category TEXT NOT NULL, extension TEXT NOT NULL, original_filename TEXT NOT NULL, "
    "file_path TEXT NOT NULL, thumbnail_path TEXT, metadata TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)";

// Before folders and notes.
inline constexpr const char* kEarliestProjectsTable =
    "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL)";

// A model of the earliest models table, with its columns that may be NULL left so.
inline constexpr const char* kEarliestModel =
    "INSERT INTO models (id, name, category, extension, original_filename, file_path, "
    "created_at, updated_at) VALUES ('m', 'Gear', 'THREE_D', 'stl', 'g.stl', '/g.stl', 't', 't')";

} // namespace dizor::testing
