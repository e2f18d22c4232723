#pragma once
// Where the vault's files are staged, and how staged files become the vault's together with the
// rows that name them: the rows and a record of each staged file's destination commit in one
// transaction, the files are renamed into place after it, and start-up finishes the renames
// that a crash cut short. A staged file whose transaction never committed is removed.
#include "base/result.hpp"
#include "base/staged_file.hpp"
#include "sqlite.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace dizor {

class VaultSession;

// What staging remembers within one session on a vault.
struct StagingMemory {
    std::mutex mutex;
    // The staging folder's device once it is made: otherwise every staged file would pay a
    // mkdir and a stat for a folder that is nearly always there.
    std::optional<dev_t> device;
    // The folders listed as holding staged files since the list was last cleaned.
    std::set<std::string> listed;
    // The units whose files are all placed and whose records still wait to be dropped. Each is
    // dropped by the next unit's transaction, so an import commits once; those left go when the
    // session closes, or at the next start-up after a crash.
    std::vector<std::string> placed_units;
};

// "db/staging" below the vault root.
std::filesystem::path staging_folder(const std::filesystem::path& vault_root);

// A new staged file for a destination in `destination_folder`: in the session's vault's staging
// folder, or beside the destination when that lies on another file system (a rename cannot
// cross one). Such a folder is first listed in the staging folder, so that start-up cleans it
// too.
Result<StagedFile> stage_file(VaultSession& session,
                              const std::filesystem::path& destination_folder,
                              std::string_view extension = {}, mode_t mode = 0666);

// stage_file with a copy of the regular file at `from` in it.
Result<StagedCopy> stage_copy_of(const std::filesystem::path& from, VaultSession& session,
                                 const std::filesystem::path& destination_folder,
                                 std::string_view extension);

// The staged files of one transaction, on the session's database.
class Placements {
  public:
    explicit Placements(VaultSession& session);
    ~Placements();
    Placements(const Placements&) = delete;
    Placements& operator=(const Placements&) = delete;

    // `destination` is taken by `file` once the transaction commits. `model_id` is the model
    // whose row names it; a file that cannot be placed takes that name off the row.
    void add(StagedFile file, std::filesystem::path destination, bool replace,
             std::string model_id = {});
    bool empty() const { return files_.empty(); }
    std::size_t size() const { return files_.size(); }
    // Whether a destination is taken by a file of this transaction.
    bool holds(const std::filesystem::path& destination) const;

    // Inside the transaction, before its commit: the record start-up reads after a crash. The
    // same transaction drops the records of the units the session placed before it.
    Result<void> record(Connection& conn);
    // After the commit: every file renamed into place; the record is dropped by the next
    // unit's commit or at start-up. A file that cannot be placed is removed with its model's
    // claim on it, and the others are still placed.
    struct Placed {
        std::set<std::string> unplaced; // destinations
        std::optional<Error> first_error;
    };
    Placed place_all(Connection& conn);
    // Drops every staged file (a transaction that did not commit).
    void discard();

  private:
    struct Entry {
        StagedFile file;
        std::filesystem::path destination;
        bool replace;
        std::string model_id;
    };
    StagingMemory& memory_;
    std::string unit_;                  // the id the record's rows share
    std::vector<std::string> dropping_; // earlier units whose records this transaction drops
    std::vector<Entry> files_;
    std::set<std::string> destinations_;
};

// A file of a model that could not be placed: the row that names it as its file goes, and a
// thumbnail path naming it is cleared.
Result<void> forget_model_file(Connection& conn, const std::string& model_id,
                               const std::filesystem::path& path);

// Drops the records of the units the session has placed (they otherwise wait for its next
// unit's commit); when it closes, and before reading records as a crash's.
Result<void> drop_placed_records(VaultSession& session, Connection& conn);

// Start-up's part (and initialize_vault's), before clean_staging: places the staged files whose
// transactions committed and whose writers are gone.
Result<void> finish_recorded_placements(VaultSession& session, Connection& conn);

// Makes the staging folder and removes the files that crashed writers left in it and in the
// folders listed there; files still being written (by this or another process) stay.
void clean_staging(VaultSession& session);

} // namespace dizor
