/*
 * Decides which files below a project's folder get unlinked by weighing three sources: the paths
 * the catalogue names, the inode, size and time recorded at writing, and the disk as it is now.
 * extracted_file takes such a record from an open descriptor and record_extracted_files stores it;
 * remove_app_files_below later reads the records back. forget_extracted_files_below has to come
 * after the removal, which finds the recorded files through those rows. Paths are compared as text
 * throughout, so a folder must be spelled as it is in the stored paths.
 */
#include "extracted_files.hpp"

#include "base/os_error.hpp"
#include "column_table.hpp"

#include <cerrno>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// The SELECT and the INSERT are both built from this list, so a field added here needs its column
// in the table too.
constexpr columns::Field<ExtractedFile> kExtractedFileFields[] = {
    {"path", &ExtractedFile::path},
    {"inode", &ExtractedFile::inode},
    {"size", &ExtractedFile::size},
    {"modified_ns", &ExtractedFile::modified_ns},
};
constexpr columns::Table<ExtractedFile> kExtractedFiles{"extracted_files", "e",
                                                        kExtractedFileFields};

// The texts that sort below `folder` and nothing else: paths from folder + "/" up to, not
// including, folder + "0" ('0' follows '/'). SQLite compares text bytewise here.
struct PathRange {
    std::string from, to;
};

// For "/v/p" the range runs from "/v/p/" to "/v/p0": "/v/p/a.stl" is inside, while "/v/p-old"
// sorts before it and "/v/p2/a.stl" after it. The folder must come without a trailing slash, or
// the range would start at "/v/p//".
PathRange range_below(const fs::path& folder) {
    const std::string text = folder.string();
    return {text + "/", text + "0"};
}

// Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
std::int64_t modified_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Lower case only; a name with upper-case digits is not taken for an id, so its file is left
// alone.
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The id a picture's name begins with when the app named it: "<id>.png" or "<id>_cover.<ext>".
std::string_view picture_model_id(std::string_view name) {
    // Groups of 8, 4, 4, 4 and 12 digits with four dashes make 36, which puts the dashes at 8, 13,
    // 18 and 23. The view returned points into `name`, which must outlive it.
    constexpr std::size_t kIdLength = 36;
    if (name.size() <= kIdLength) return {};
    for (std::size_t i = 0; i < kIdLength; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !is_hex(name[i])) return {};
    }
    const std::string_view rest = name.substr(kIdLength);
    if (rest == ".png" || rest.starts_with("_cover.")) return name.substr(0, kIdLength);
    return {};
}

// Every path below `folder` that a model in the catalogue names as its file or thumbnail.
Result<std::set<std::string>> named_paths_below(Connection& conn, const PathRange& range) {
    std::set<std::string> named;
    bool unreadable = false;
    auto read = conn.for_each_row(
        "SELECT file_path FROM models WHERE file_path >= ?1 AND file_path < ?2 UNION "
        "SELECT thumbnail_path FROM models WHERE thumbnail_path >= ?1 AND thumbnail_path < ?2",
        {range.from, range.to}, [&](const Statement& row) {
            auto path = row.text(0);
            if (path)
                named.insert(std::move(*path));
            else
                unreadable = true;
        });
    if (!read) return read.take_error();
    // A path missing from the set would let a file still in use be unlinked, so one unreadable row
    // fails the whole read.
    if (unreadable) return fail("A model's path in the catalogue cannot be read");
    return named;
}

Result<std::vector<ExtractedFile>> recorded_below(Connection& conn, const PathRange& range) {
    std::vector<ExtractedFile> files;
    bool unreadable = false;
    static const std::string sql = "SELECT " + columns::select_list(kExtractedFiles, true) +
                                   " FROM extracted_files e WHERE e.path >= ?1 AND e.path < ?2";
    auto read = conn.for_each_row(sql, {range.from, range.to}, [&](const Statement& row) {
        if (auto file = columns::read_new_record(row, kExtractedFiles))
            files.push_back(std::move(*file));
        else
            unreadable = true;
    });
    if (!read) return read.take_error();
    if (unreadable) return fail("A record of an extracted file cannot be read");
    return files;
}

// Whether the file at the recorded path is still the one written: a file the user edited or
// put in its place has another inode, size or time.
bool still_as_written(const ExtractedFile& f) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link put at the path fails the regular-file test.
    // A file that is gone answers false as well.
    return ::lstat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::int64_t>(st.st_ino) == f.inode && st.st_size == f.size &&
           modified_ns(st) == f.modified_ns;
}

// The pictures in the folder's "images" named after models no longer in the catalogue.
Result<std::vector<fs::path>> orphan_pictures(Connection& conn, const fs::path& folder) {
    std::vector<fs::path> orphans;
    std::error_code ec;
    // With an error code given, a folder that cannot be opened yields no entries, so a project
    // without "images" simply has no orphans.
    for (const auto& entry : fs::directory_iterator(folder / "images", ec)) {
        const std::string name = entry.path().filename().string();
        const std::string_view id = picture_model_id(name);
        // is_regular_file follows links, hence the separate test that keeps links out.
        if (id.empty() || !entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        auto known = conn.query_row("SELECT 1 FROM models WHERE id = ?1", {id},
                                    [](const Statement&) -> Result<bool> { return true; });
        if (known) continue;
        // Only "no rows" proves the model is gone; any other error ends the search, or a failed
        // query would condemn a picture.
        if (known.error() != kNoRows) return known.take_error();
        orphans.push_back(entry.path());
    }
    return orphans;
}

} // namespace

Result<ExtractedFile> extracted_file(int fd, const fs::path& destination) {
    struct stat st {};
    // Asks the descriptor, not the path, since nothing need exist at `destination` yet.
    if (::fstat(fd, &st) != 0) return errno_error(errno);
    return ExtractedFile{destination.string(), static_cast<std::int64_t>(st.st_ino),
                         static_cast<std::int64_t>(st.st_size), modified_ns(st)};
}

Result<void> record_extracted_files(Connection& conn, const std::vector<ExtractedFile>& files) {
    if (files.empty()) return {};
    auto stmt = conn.prepare(columns::insert_sql(kExtractedFiles, "INSERT OR REPLACE"));
    if (!stmt) return stmt.take_error();
    // One prepared statement serves every file. A failure part-way leaves the earlier rows in
    // place for the caller's transaction to roll back.
    for (const auto& f : files)
        if (auto r = columns::insert_bound(*stmt, kExtractedFiles, f); !r) return r;
    return {};
}

Result<void> remove_app_files_below(Connection& conn, const fs::path& folder) {
    const PathRange range = range_below(folder);
    auto named = named_paths_below(conn, range);
    if (!named) return named.take_error();
    auto recorded = recorded_below(conn, range);
    if (!recorded) return recorded.take_error();
    auto orphans = orphan_pictures(conn, folder);
    if (!orphans) return orphans.take_error();
    for (const auto& f : *recorded)
        if (!named->count(f.path) && still_as_written(f)) (void)::unlink(f.path.c_str());
    for (const auto& p : *orphans)
        if (!named->count(p.string())) (void)::unlink(p.c_str());
    return {};
}

Result<void> forget_extracted_files_below(Connection& conn, const fs::path& folder) {
    const PathRange range = range_below(folder);
    return conn.execute("DELETE FROM extracted_files WHERE path >= ?1 AND path < ?2",
                        {range.from, range.to});
}

} // namespace dizor
