#include "zip_import.hpp"

#include "archive/zip_names.hpp"
#include "archive/zip_reader.hpp"
#include "base/file.hpp"
#include "base/file_system.hpp"
#include "base/free_name.hpp"
#include "base/os_error.hpp"
#include "categories.hpp"
#include "clock_ids.hpp"
#include "extracted_files.hpp"
#include "imaging/thumbnail.hpp"
#include "import.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "vault_session.hpp"
#include "vault_staging.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unordered_map>

namespace dizor {
namespace {

namespace fs = std::filesystem;

// Streams the entry's data into `fd`; answers the number of bytes written.
Result<std::uint64_t> write_entry(archive::EntryReader& reader, int fd) {
    std::uint64_t written = 0;
    for (;;) {
        auto chunk = reader.next();
        if (!chunk) return chunk.take_error();
        if (chunk->empty()) return written;
        std::string_view bytes(reinterpret_cast<const char*>(chunk->data()), chunk->size());
        if (auto r = write_all(fd, bytes); !r) return r.take_error();
        written += chunk->size();
    }
}

// The entries go in in batches, each one unit: the models' rows, their links and the record
// of the batch's staged files commit together, and only then are the files renamed into place.
// A commit per entry costs more than a small entry, and one transaction for a whole large
// archive would keep every other writer waiting and every file staged.
class ArchiveBatch {
  public:
    ArchiveBatch(VaultSession& session, Connection& conn, std::string project_id)
        : conn_(conn), project_id_(std::move(project_id)), placements_(session) {}

    // A staged entry for `destination`; a catalogued one brings its model and maybe the
    // model's staged thumbnail.
    Result<void> add(StagedFile file, fs::path destination, std::optional<Model> model,
                     std::optional<StagedFile> thumbnail) {
        if (auto r = begin(); !r) return r;
        if (model) {
            if (auto r = insert_->insert(*model); !r) return r;
            if (auto r = link_.bind_all({new_id(), project_id_, model->id}); !r) return r;
            auto linked = link_.step();
            link_.reset();
            if (!linked) return linked.take_error();
        }
        if (!model) {
            // No row will name it: the record tells it apart from a user's file.
            auto written = extracted_file(file.fd(), destination);
            if (!written) return written.take_error();
            extracted_.push_back(std::move(*written));
        }
        const std::string id = model ? model->id : std::string();
        placements_.add(std::move(file), std::move(destination), false, id);
        if (thumbnail) placements_.add(std::move(*thumbnail), *model->thumbnail_path, true, id);
        if (model) models_.push_back(std::move(*model));
        ++entries_;
        if (placements_.size() >= kMaxFiles ||
            std::chrono::steady_clock::now() - started_ > kMaxHold)
            return commit();
        return {};
    }

    // An entry a resumed run found in place: nothing to write; its model, if it has one, is
    // answered in the archive's order.
    void keep(std::optional<Model> model) {
        if (model) models_.push_back(std::move(*model));
        ++entries_;
    }

    // Whether a file of this batch is to take `destination`.
    bool holds(const fs::path& destination) const { return placements_.holds(destination); }

    // Before a long write: the batch so far commits and is placed first, so that a crash
    // during the write loses none of it.
    Result<void> commit_before(const archive::ZipEntry& entry) {
        if (entry.uncompressed_size >= kLongWrite) return commit();
        return {};
    }

    // The batch's rows and the record of its files commit, then the files are placed. A batch
    // that fails to commit leaves nothing: its rows roll back and its staged files go.
    Result<void> commit() {
        if (!tx_) {
            // Only kept entries since the last commit, if any: nothing to write or place.
            for (auto& m : models_)
                done_.push_back(std::move(m));
            models_.clear();
            imported_ += entries_;
            entries_ = 0;
            return {};
        }
        auto recorded = record_extracted_files(conn_, extracted_);
        if (recorded) recorded = placements_.record(conn_);
        auto committed = recorded ? tx_->commit() : std::move(recorded);
        tx_.reset();
        extracted_.clear();
        if (!committed) {
            placements_.discard();
            models_.clear();
            entries_ = 0;
            return committed;
        }
        auto placed = placements_.place_all(conn_);
        for (auto& m : models_) {
            if (placed.unplaced.count(m.file_path)) continue;
            if (m.thumbnail_path && placed.unplaced.count(*m.thumbnail_path))
                m.thumbnail_path.reset();
            done_.push_back(std::move(m));
        }
        models_.clear();
        imported_ += entries_ - count_unplaced_entries(placed);
        entries_ = 0;
        if (placed.first_error) return *std::move(placed.first_error);
        return {};
    }

    std::size_t imported() const { return imported_; }
    std::vector<Model>& models() { return done_; }

  private:
    Result<void> begin() {
        if (!insert_) {
            auto insert = ModelInserter::prepare(conn_);
            if (!insert) return insert.take_error();
            auto link = conn_.prepare(kLinkModelToProject);
            if (!link) return link.take_error();
            insert_.emplace(std::move(*insert));
            link_ = std::move(*link);
        }
        if (tx_) return {};
        auto tx = Transaction::begin(conn_);
        if (!tx) return tx.take_error();
        tx_.emplace(std::move(*tx));
        started_ = std::chrono::steady_clock::now();
        return {};
    }

    // Entries whose own file was not placed; an unplaced thumbnail does not count.
    std::size_t count_unplaced_entries(const Placements::Placed& placed) const {
        std::size_t n = placed.unplaced.size();
        for (const auto& m : models_)
            if (m.thumbnail_path && placed.unplaced.count(*m.thumbnail_path)) --n;
        return n;
    }

    // Each staged file holds a descriptor (its lock) until it is placed.
    static constexpr std::size_t kMaxFiles = 256;
    static constexpr auto kMaxHold = std::chrono::milliseconds(200);
    static constexpr std::uint64_t kLongWrite = 4 << 20;
    Connection& conn_;
    std::string project_id_;
    std::optional<ModelInserter> insert_;
    Statement link_;
    std::optional<Transaction> tx_;
    std::chrono::steady_clock::time_point started_;
    Placements placements_;
    std::vector<Model> models_;            // of the open batch
    std::vector<ExtractedFile> extracted_; // of the open batch: the files no model names
    std::size_t entries_ = 0;              // of the open batch
    std::vector<Model> done_;              // placed, in the archive's order
    std::size_t imported_ = 0;
};

// Where the archive's folders went in this run. A folder whose name is taken by a file (an
// entry "x" before "x/y.stl", still staged or placed, or a file of an earlier archive) takes the
// next free name, "x (2)", as a file does, and every later entry below it follows it there.
class FolderMap {
  public:
    FolderMap(fs::path root, std::size_t name_limit, const ArchiveBatch& batch)
        : root_(std::move(root)), name_limit_(name_limit), batch_(batch) {}

    // The folder on disk for the archive folder of these components, made when missing.
    Result<fs::path> resolve(std::span<const std::string> parts) {
        if (parts.empty()) return root_;
        std::string key;
        for (const auto& p : parts)
            key.append(p).push_back('/');
        if (auto it = made_.find(key); it != made_.end()) return it->second;
        auto parent = resolve(parts.first(parts.size() - 1));
        if (!parent) return parent;
        auto folder = make_free_folder(*parent, parts.back());
        if (!folder) return folder;
        made_.emplace(std::move(key), *folder);
        return folder;
    }

  private:
    // An existing folder is used as it is; anything else of that name (a link included, which
    // could lead out of the files folder) makes the folder take the next free name.
    Result<fs::path> make_free_folder(const fs::path& parent, const std::string& name) const {
        auto claim = [&](const fs::path& folder) -> Result<bool> {
            if (batch_.holds(folder)) return false;
            if (::mkdir(folder.c_str(), 0777) == 0) return true;
            const int err = errno;
            if (err != EEXIST) return errno_error(err);
            struct stat st {};
            return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        };
        return claim_free_name(parent, name, true, name_limit_, claim);
    }

    fs::path root_;
    std::size_t name_limit_;
    const ArchiveBatch& batch_;
    std::unordered_map<std::string, fs::path> made_; // key: the components, each with a "/"
};

// What every entry of one run shares.
struct ExtractRun {
    const ProjectTarget& target;
    VaultSession& session;
    std::string project_id;
    std::string stamp;      // one timestamp for every model of the run
    std::size_t name_limit; // of the files folder's file system, asked once
    bool resume;
    Connection& conn;
    std::uint64_t archive_bytes = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    // The next picture's limits, or nothing once the archive's thumbnail time is spent.
    std::optional<imaging::ThumbnailLimits> thumbnail_limits() const {
        imaging::ThumbnailLimits limits;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        limits.time = archive_thumbnail_time_left(archive_bytes, spent, limits.time);
        if (limits.time.count() <= 0) return std::nullopt;
        return limits;
    }
};

// A resumed run's test: the file that an earlier run of this archive wrote for the entry, at
// its name or a free name of it, or nothing. That run took the first name nothing held, so the
// search stops at the first name that holds the entry or nothing.
std::optional<fs::path> entry_in_place(const fs::path& folder, const std::string& name,
                                       std::size_t limit, const archive::ZipEntry& entry) {
    bool found = false;
    auto stop = [&](const fs::path& candidate) -> Result<bool> {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) return true;
        found = S_ISREG(st.st_mode) && archive::file_holds_entry(candidate.string(), entry);
        return found;
    };
    auto at = claim_free_name(folder, name, false, limit, stop);
    if (!at || !found) return std::nullopt;
    return *at;
}

// The project's model of the file at `path`, if it has one.
std::optional<Model> project_model_at(const ExtractRun& run, const fs::path& path) {
    static const std::string sql = "SELECT " + model_select_list() +
                                   " FROM models m JOIN project_models pm ON pm.model_id = m.id"
                                   " WHERE pm.project_id = ?1 AND m.file_path = ?2 LIMIT 1";
    auto rows = query_rows(run.conn, sql, {run.project_id, path_text(path)}, row_to_model);
    if (!rows || rows->empty()) return std::nullopt;
    Model m = std::move(rows->front());
    m.project_id = run.project_id;
    return m;
}

// The first free name for `name` in `folder` that neither the disk nor the open batch holds,
// shortened to fit the file system.
Result<fs::path> free_destination(const fs::path& folder, const std::string& name,
                                  std::size_t name_limit, const ArchiveBatch& batch) {
    auto claim = [&](const fs::path& path) -> Result<bool> {
        if (batch.holds(path)) return false;
        return nothing_at(path);
    };
    return claim_free_name(folder, name, false, name_limit, claim);
}

// One file entry: its data staged, its thumbnail made from the staged copy, both handed to
// the batch under the first free name in its folder.
Result<void> extract_file_entry(archive::EntryReader& reader, const archive::ZipEntry& entry,
                                const ExtractRun& run, std::span<const std::string> parts,
                                FolderMap& folders, ArchiveBatch& batch) {
    auto folder = folders.resolve(parts.first(parts.size() - 1));
    if (!folder) return folder.take_error();
    if (run.resume) {
        if (auto in_place = entry_in_place(*folder, parts.back(), run.name_limit, entry)) {
            batch.keep(project_model_at(run, *in_place));
            return {};
        }
    }
    if (auto r = batch.commit_before(entry); !r) return r;
    const SourceNames names = source_names(parts.back());
    const std::string category = category_from_extension(names.extension);
    auto staged = stage_file(run.session, *folder, names.extension);
    if (!staged) return staged.take_error();
    auto size = write_entry(reader, staged->fd());
    if (!size) return size.take_error();

    auto destination = free_destination(*folder, parts.back(), run.name_limit, batch);
    if (!destination) return destination.take_error();
    if (category == "OTHER") return batch.add(std::move(*staged), *destination, {}, {});
    Model m = new_model(names, new_id(), *destination, *size, run.stamp);
    m.project_id = run.project_id;
    std::optional<StagedFile> thumbnail;
    const auto limits = category == "LASER_RASTER" ? run.thumbnail_limits() : std::nullopt;
    if (limits) {
        auto thumb = stage_file(run.session, run.target.images, "png");
        if (thumb &&
            imaging::generate_thumbnail(staged->path(), names.extension, thumb->path(), *limits)) {
            m.thumbnail_path = path_text(run.target.images / (m.id + ".png"));
            thumbnail.emplace(std::move(*thumb));
        }
    }
    return batch.add(std::move(*staged), *destination, std::move(m), std::move(thumbnail));
}

Result<void> extract_entries(archive::ZipArchive& zip, const ExtractRun& run, ArchiveBatch& batch) {
    FolderMap folders(run.target.files, run.name_limit, batch);
    const size_t count = zip.size();
    for (size_t i = 0; i < count; ++i) {
        auto reader = zip.open_entry(i);
        if (!reader) return reader.take_error();
        const std::string& name = zip.entry(i).name;
        const auto parts = archive::plain_components(name);
        // The system cannot hold a NUL in a name; cutting the name there would change it.
        for (const auto& p : parts)
            if (p.find('\0') != std::string::npos) return errno_error(EINVAL);
        if (archive::is_folder_name(name)) {
            if (auto r = folders.resolve(parts); !r) return r.take_error();
            continue;
        }
        if (parts.empty()) continue;
        if (auto r = extract_file_entry(*reader, zip.entry(i), run, parts, folders, batch); !r)
            return r;
    }
    return {};
}

} // namespace

std::chrono::milliseconds archive_thumbnail_time_left(std::uint64_t archive_bytes,
                                                      std::chrono::milliseconds spent,
                                                      std::chrono::milliseconds per_picture) {
    // At most 2^44 MiB, so the product stays far inside 64 bits.
    const auto allowance =
        kArchiveThumbnailBase + kArchiveThumbnailPerMiB * std::int64_t(archive_bytes >> 20);
    if (spent >= allowance) return std::chrono::milliseconds(0);
    return std::min(per_picture, allowance - spent);
}

Result<std::vector<Model>> extract_zip_to_project(VaultSession& session,
                                                  const std::string& project_id,
                                                  const std::string& zip_path, bool resume) {
    const std::string vault = get_vault_path(session);
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    auto target = prepare_project_target(*conn, project_id, vault);
    if (!target) return target.take_error();

    auto zip_file = File::open_read(zip_path);
    if (!zip_file) return zip_file.take_error();
    // Looked at on the open file, which O_NONBLOCK kept a FIFO from holding.
    struct stat st {};
    if (::fstat(zip_file->fd(), &st) != 0) return errno_error(errno);
    if (!S_ISREG(st.st_mode)) return not_a_file_error(file_kind_of_mode(st.st_mode), zip_path);
    auto zip = archive::ZipArchive::open(std::move(*zip_file));
    if (!zip) return zip.take_error();

    (void)make_dirs(target->images);
    ArchiveBatch batch(session, *conn, project_id);
    const ExtractRun run{*target,
                         session,
                         project_id,
                         now_timestamp(),
                         longest_name_in(target->files),
                         resume,
                         *conn,
                         static_cast<std::uint64_t>(st.st_size)};
    auto extracted = extract_entries(*zip, run, batch);
    // What was extracted before a failure stays, rows included.
    auto committed = batch.commit();
    if (!extracted || !committed) {
        const std::string& error = !extracted ? extracted.error() : committed.error();
        const std::size_t n = batch.imported();
        return fail(error + " (" + std::to_string(n) + (n == 1 ? " entry" : " entries") + " of " +
                    std::to_string(zip->size()) + " imported before it stopped)");
    }
    return std::move(batch.models());
}

} // namespace dizor
