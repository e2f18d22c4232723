#include "vault_staging.hpp"

#include "base/file.hpp"
#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "clock_ids.hpp"
#include "column_table.hpp"
#include "records.hpp"
#include "recovery_steps.hpp"
#include "vault_session.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// The folders outside the staging folder that held staged files, each ended by a NUL.
constexpr const char* kFoldersElsewhere = "folders-elsewhere";

// A staged file whose row committed, until it is renamed into place.
struct RecordedPlacement {
    std::string staged_path, destination;
    std::int64_t replace_existing = 0;
    std::optional<std::string> model_id;
    std::string unit;
};

constexpr columns::Field<RecordedPlacement> kPlacementFields[] = {
    {"staged_path", &RecordedPlacement::staged_path},
    {"destination", &RecordedPlacement::destination},
    {"replace_existing", &RecordedPlacement::replace_existing},
    {"model_id", &RecordedPlacement::model_id},
    {"unit", &RecordedPlacement::unit},
};
constexpr columns::Table<RecordedPlacement> kPlacements{"staged_placements", "s", kPlacementFields};

std::vector<fs::path> read_folders_elsewhere(const fs::path& list) {
    std::vector<fs::path> folders;
    auto file = File::open_read(list.string());
    if (!file) return folders;
    auto size = file->size();
    if (!size) return folders;
    std::string text(*size, '\0');
    auto got = file->read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    if (!got) return folders;
    text.resize(*got);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        if (end > start) folders.emplace_back(text.substr(start, end - start));
    return folders;
}

// Lists `folder` before anything is staged in it; once per folder until the list is cleaned.
Result<void> list_folder_elsewhere(StagingMemory& memory, const fs::path& staging,
                                   const fs::path& folder) {
    const fs::path list = staging / kFoldersElsewhere;
    std::lock_guard lock(memory.mutex);
    if (memory.listed.count(folder.string())) return {};
    File out(::open(list.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!out.is_open()) return errno_error(errno);
    if (auto r = write_all(out.fd(), folder.string() + '\0'); !r) return r;
    if (auto r = out.close(); !r) return r;
    memory.listed.insert(folder.string());
    return {};
}

Result<dev_t> staging_device(StagingMemory& memory, const fs::path& staging, bool make_again) {
    if (!make_again) {
        std::lock_guard lock(memory.mutex);
        if (memory.device) return *memory.device;
    }
    if (auto r = make_dirs(staging); !r) return r.take_error();
    struct stat st {};
    if (::stat(staging.c_str(), &st) != 0) return errno_error(errno);
    std::lock_guard lock(memory.mutex);
    memory.device = st.st_dev;
    return st.st_dev;
}

// The staging folder, or the destination's own folder when that lies on another file system (a
// rename cannot cross one); such a folder is listed first, so that start-up cleans it too.
Result<fs::path> folder_to_stage_in(StagingMemory& memory, const fs::path& staging,
                                    const fs::path& destination_folder, bool make_again) {
    auto device = staging_device(memory, staging, make_again);
    if (!device) return device.take_error();
    struct stat st {};
    if (::stat(destination_folder.c_str(), &st) == 0 && st.st_dev == *device) return staging;
    if (auto r = list_folder_elsewhere(memory, staging, destination_folder); !r)
        return r.take_error();
    return destination_folder;
}

// `make` run in the folder to stage in; a staging folder removed since it was made is made
// again, once.
template <class Make>
auto in_staging_folder(VaultSession& session, const fs::path& destination_folder, Make make)
    -> decltype(make(fs::path())) {
    StagingMemory& memory = session.staging();
    const fs::path staging = staging_folder(session.state().vault_path());
    auto folder = folder_to_stage_in(memory, staging, destination_folder, false);
    if (!folder) return folder.take_error();
    auto made = make(*folder);
    std::error_code ec;
    if (made || *folder != staging || fs::is_directory(staging, ec)) return made;
    folder = folder_to_stage_in(memory, staging, destination_folder, true);
    if (!folder) return folder.take_error();
    return make(*folder);
}

bool exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> take_placed_units(StagingMemory& memory) {
    std::lock_guard lock(memory.mutex);
    return std::exchange(memory.placed_units, {});
}

void give_back_placed_units(StagingMemory& memory, std::vector<std::string> units) {
    if (units.empty()) return;
    std::lock_guard lock(memory.mutex);
    memory.placed_units.insert(memory.placed_units.end(), std::make_move_iterator(units.begin()),
                               std::make_move_iterator(units.end()));
}

// Takes the records of the session's placed units out of the table; on a failure every unit
// waits again for a later drop. Answers the units dropped.
Result<std::vector<std::string>> drop_records_of_placed_units(StagingMemory& memory,
                                                              Connection& conn) {
    auto units = take_placed_units(memory);
    for (const auto& unit : units)
        if (auto r = conn.execute("DELETE FROM staged_placements WHERE unit = ?1", {unit}); !r) {
            give_back_placed_units(memory, std::move(units));
            return r.take_error();
        }
    return units;
}

// Renames a recorded file into place. A link made before the stop (where renames cannot refuse
// to replace) already placed it; the staged name then only goes.
bool place_recorded(const RecordedPlacement& r) {
    if (r.replace_existing) return ::rename(r.staged_path.c_str(), r.destination.c_str()) == 0;
    if (rename_no_replace(r.staged_path, r.destination) == 0) return true;
    struct stat staged {
    }, there{};
    if (errno != EEXIST || ::lstat(r.staged_path.c_str(), &staged) != 0 ||
        ::lstat(r.destination.c_str(), &there) != 0 || !same_file(staged, there))
        return false;
    (void)::unlink(r.staged_path.c_str());
    return true;
}

Result<void> drop_record(Connection& conn, const RecordedPlacement& r) {
    return conn.execute("DELETE FROM staged_placements WHERE staged_path = ?1", {r.staged_path});
}

// One record of a unit whose writer is gone. Each step is one rename, removal or commit, and a
// stop between two leaves what this reads again to the same end.
Result<void> finish_placement(Connection& conn, const RecordedPlacement& r) {
    if (exists(r.staged_path)) {
        const bool placed = place_recorded(r);
        recovery_step_done();
        if (placed) {
            if (auto d = drop_record(conn, r); !d) return d;
            recovery_step_done();
            return {};
        }
        // Its place cannot be had: the row's claim on it goes with the record, then the staged
        // file, which nothing names any longer (clean-up would take it too).
        auto tx = Transaction::begin(conn);
        if (!tx) return tx.take_error();
        if (r.model_id)
            if (auto f = forget_model_file(conn, *r.model_id, r.destination); !f) return f;
        if (auto d = drop_record(conn, r); !d) return d;
        if (auto c = tx->commit(); !c) return c;
        recovery_step_done();
        (void)::unlink(r.staged_path.c_str());
        recovery_step_done();
        return {};
    }
    // Placed before the stop. A file missing since was taken away after it was placed, by the
    // user or behind the app's back: its row stays, and the page says the file is not found.
    // Only a thumbnail that is not there goes off its row.
    auto tx = Transaction::begin(conn);
    if (!tx) return tx.take_error();
    if (r.model_id && !exists(r.destination))
        if (auto c = conn.execute(
                "UPDATE models SET thumbnail_path = NULL WHERE id = ?1 AND thumbnail_path = ?2",
                {*r.model_id, r.destination});
            !c)
            return c;
    if (auto d = drop_record(conn, r); !d) return d;
    if (auto c = tx->commit(); !c) return c;
    recovery_step_done();
    return {};
}

} // namespace

fs::path staging_folder(const fs::path& vault_root) {
    return vault_root / "db" / "staging";
}

Result<StagedFile> stage_file(VaultSession& session, const fs::path& destination_folder,
                              std::string_view extension, mode_t mode) {
    return in_staging_folder(session, destination_folder, [&](const fs::path& folder) {
        return StagedFile::create(folder, extension, mode);
    });
}

Result<StagedCopy> stage_copy_of(const fs::path& from, VaultSession& session,
                                 const fs::path& destination_folder, std::string_view extension) {
    return in_staging_folder(session, destination_folder, [&](const fs::path& folder) {
        return stage_copy(from, folder, extension);
    });
}

Placements::Placements(VaultSession& session) : memory_(session.staging()), unit_(new_id()) {}

Placements::~Placements() {
    give_back_placed_units(memory_, std::move(dropping_));
}

void Placements::add(StagedFile file, fs::path destination, bool replace, std::string model_id) {
    destinations_.insert(destination.string());
    files_.push_back(Entry{std::move(file), std::move(destination), replace, std::move(model_id)});
}

bool Placements::holds(const fs::path& destination) const {
    return destinations_.count(destination.string()) != 0;
}

Result<void> Placements::record(Connection& conn) {
    if (files_.empty()) return {};
    // Whatever happens to this transaction, the units it drops are dropped only if it commits.
    auto earlier = drop_records_of_placed_units(memory_, conn);
    if (!earlier) return earlier.take_error();
    dropping_.insert(dropping_.end(), std::make_move_iterator(earlier->begin()),
                     std::make_move_iterator(earlier->end()));
    auto stmt = conn.prepare(columns::insert_sql(kPlacements, "INSERT OR REPLACE"));
    if (!stmt) return stmt.take_error();
    for (const auto& e : files_) {
        const RecordedPlacement record{
            e.file.path().string(), e.destination.string(), std::int64_t{e.replace},
            e.model_id.empty() ? std::nullopt : std::optional(e.model_id), unit_};
        if (auto r = columns::insert_bound(*stmt, kPlacements, record); !r) return r;
    }
    return {};
}

Placements::Placed Placements::place_all(Connection& conn) {
    Placed placed;
    std::set<std::string> lost_models; // whose file could not be placed: nothing more of theirs
    for (auto& e : files_) {
        if (!e.model_id.empty() && lost_models.count(e.model_id)) {
            placed.unplaced.insert(e.destination.string());
            continue;
        }
        auto r = e.file.place(e.destination, e.replace);
        if (r) continue;
        if (!e.model_id.empty()) {
            (void)forget_model_file(conn, e.model_id, e.destination);
            lost_models.insert(e.model_id);
        }
        placed.unplaced.insert(e.destination.string());
        if (!placed.first_error) placed.first_error = r.take_error();
    }
    // The transaction committed: what it dropped is gone, and this unit's record waits for the
    // next unit (read again at start-up, it finds every file placed).
    dropping_.clear();
    if (!files_.empty()) give_back_placed_units(memory_, {unit_});
    files_.clear(); // the files that were not placed go with their staged files
    destinations_.clear();
    unit_ = new_id();
    return placed;
}

void Placements::discard() {
    files_.clear();
    destinations_.clear();
    give_back_placed_units(memory_, std::move(dropping_));
    dropping_.clear();
}

Result<void> forget_model_file(Connection& conn, const std::string& model_id,
                               const fs::path& path) {
    const std::string text = path.string();
    if (auto r =
            conn.execute("DELETE FROM models WHERE id = ?1 AND file_path = ?2", {model_id, text});
        !r)
        return r;
    return conn.execute(
        "UPDATE models SET thumbnail_path = NULL WHERE id = ?1 AND thumbnail_path = ?2",
        {model_id, text});
}

Result<void> drop_placed_records(VaultSession& session, Connection& conn) {
    auto dropped = drop_records_of_placed_units(session.staging(), conn);
    if (!dropped) return dropped.take_error();
    return {};
}

Result<void> finish_recorded_placements(VaultSession& session, Connection& conn) {
    // The session's own units are whole, whatever became of their files since (a user may have
    // removed one): their records must not be read as a crash's.
    if (auto r = drop_placed_records(session, conn); !r) return r;
    static const std::string sql =
        "SELECT " + columns::select_list(kPlacements, true) + " FROM staged_placements s";
    // A record that cannot be read names no file to finish.
    auto recorded = query_rows(conn, sql, {}, [](const Statement& row) {
        return columns::read_new_record(row, kPlacements);
    });
    if (!recorded) return recorded.take_error();
    for (const auto& r : *recorded) {
        if (is_staged_file_in_use(r.staged_path)) continue; // its writer places it
        if (auto done = finish_placement(conn, r); !done) return done;
    }
    return {};
}

void clean_staging(VaultSession& session) {
    const fs::path staging = staging_folder(session.state().vault_path());
    (void)make_dirs(staging);
    remove_abandoned_staged_files(staging);
    const fs::path list = staging / kFoldersElsewhere;
    // Whatever is staged from now on lists its folder again.
    StagingMemory& memory = session.staging();
    std::lock_guard lock(memory.mutex);
    memory.listed.clear();
    std::string still_used;
    for (const auto& folder : read_folders_elsewhere(list))
        if (remove_abandoned_staged_files(folder) > 0) still_used += folder.string() + '\0';
    if (still_used.empty()) {
        (void)::unlink(list.c_str());
        return;
    }
    // Rewritten whole under a staged name, so a crash keeps the old list rather than half a one.
    auto staged = StagedFile::create(staging);
    if (staged && write_all(staged->fd(), still_used)) (void)staged->place(list, true);
}

} // namespace dizor
