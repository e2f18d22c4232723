#include "zip_import.hpp"

#include "archive/zip_names.hpp"
#include "archive/zip_reader.hpp"
#include "base/file.hpp"
#include "base/os_error.hpp"
#include "categories.hpp"
#include "clock_ids.hpp"
#include "fs_util.hpp"
#include "imaging/thumbnail.hpp"
#include "import.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "schema.hpp"
#include "staged_file.hpp"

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

// Where the archive's folders went in this run. A folder whose name is taken by a file (an
// entry "x" before "x/y.stl", or a file of an earlier archive) takes the next free name,
// "x (2)", as a file does, and every later entry below it follows it there.
class FolderMap {
  public:
    explicit FolderMap(fs::path root) : root_(std::move(root)) {}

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
    static Result<fs::path> make_free_folder(const fs::path& parent, const std::string& name) {
        fs::path folder = parent / name;
        for (int n = 2;; ++n) {
            if (::mkdir(folder.c_str(), 0777) == 0) return folder;
            const int err = errno;
            struct stat st {};
            if (err != EEXIST) return errno_error(err);
            if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
            folder = parent / (name + " (" + std::to_string(n) + ")");
        }
    }

    fs::path root_;
    std::unordered_map<std::string, fs::path> made_; // key: the components, each with a "/"
};

// The models' rows go in in batches: a commit per entry costs more than a small entry, and
// one transaction for a whole large archive would keep every other writer waiting.
class RowBatch {
  public:
    explicit RowBatch(Connection& conn) : conn_(conn) {}

    Result<void> add(const Model& m, const std::string& project_id) {
        if (!insert_) {
            auto insert = ModelInserter::prepare(conn_);
            if (!insert) return insert.take_error();
            auto link = conn_.prepare(kLinkModelToProject);
            if (!link) return link.take_error();
            insert_.emplace(std::move(*insert));
            link_ = std::move(*link);
        }
        if (!tx_) {
            auto tx = Transaction::begin(conn_);
            if (!tx) return tx.take_error();
            tx_.emplace(std::move(*tx));
            started_ = std::chrono::steady_clock::now();
            rows_ = 0;
        }
        if (auto r = insert_->insert(m); !r) return r;
        if (auto r = link_.bind_all({new_id(), project_id, m.id}); !r) return r;
        auto linked = link_.step();
        link_.reset();
        if (!linked) return linked.take_error();
        if (++rows_ >= kMaxRows || std::chrono::steady_clock::now() - started_ > kMaxHold)
            return commit();
        return {};
    }

    // Before a long write: the files placed so far get their committed rows first, so that a
    // crash during it leaves no placed file without a row.
    Result<void> commit_before(const archive::ZipEntry& entry) {
        if (entry.uncompressed_size >= kLongWrite) return commit();
        return {};
    }

    // Keeps every row added so far.
    Result<void> commit() {
        if (!tx_) return {};
        auto r = tx_->commit();
        tx_.reset();
        return r;
    }

  private:
    static constexpr std::size_t kMaxRows = 500;
    static constexpr auto kMaxHold = std::chrono::milliseconds(200);
    static constexpr std::uint64_t kLongWrite = 4 << 20;
    Connection& conn_;
    std::optional<ModelInserter> insert_;
    Statement link_;
    std::optional<Transaction> tx_;
    std::chrono::steady_clock::time_point started_;
    std::size_t rows_ = 0;
};

// What every entry of one run shares.
struct ExtractRun {
    const ProjectTarget& target;
    std::string vault;
    std::string project_id;
    std::string stamp; // one timestamp for every model of the run
};

// One file entry: its data staged, its thumbnail made from the staged copy, the copy placed
// at the first free name in its folder, then its row. Only the row follows the placing.
Result<void> extract_file_entry(archive::EntryReader& reader, const archive::ZipEntry& entry,
                                const ExtractRun& run, std::span<const std::string> parts,
                                FolderMap& folders, RowBatch& rows, std::vector<Model>& models) {
    auto folder = folders.resolve(parts.first(parts.size() - 1));
    if (!folder) return folder.take_error();
    if (auto r = rows.commit_before(entry); !r) return r;
    const SourceNames names = source_names(parts.back());
    const bool catalogued = category_from_extension(names.extension) != "OTHER";
    auto staged = StagedFile::create(run.vault, *folder, names.extension);
    if (!staged) return staged.take_error();
    auto size = write_entry(reader, staged->fd());
    if (!size) return size.take_error();

    std::string id = catalogued ? new_id() : std::string();
    std::optional<std::string> thumbnail;
    if (catalogued)
        thumbnail =
            imaging::generate_thumbnail(staged->path(), names.extension, run.target.images, id);
    auto placed = staged->place_at_free_name(*folder / parts.back());
    if (!placed) return placed.take_error();
    if (!catalogued) return {};

    Model m = new_model(names, std::move(id), *placed, *size, run.stamp);
    m.thumbnail_path = std::move(thumbnail);
    m.project_id = run.project_id;
    if (auto r = rows.add(m, run.project_id); !r) {
        // No file stays that no row names.
        remove_file_quietly(m.file_path);
        if (m.thumbnail_path) remove_file_quietly(*m.thumbnail_path);
        return r;
    }
    models.push_back(std::move(m));
    return {};
}

Result<void> extract_entries(archive::ZipArchive& zip, const ExtractRun& run, RowBatch& rows,
                             std::vector<Model>& models) {
    FolderMap folders(run.target.files);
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
        if (auto r = extract_file_entry(*reader, zip.entry(i), run, parts, folders, rows, models);
            !r)
            return r;
    }
    return {};
}

} // namespace

Result<std::vector<Model>> extract_zip_to_project(const AppState& state,
                                                  const std::string& project_id,
                                                  const std::string& zip_path) {
    const std::string vault = state.vault_path();
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    auto target = prepare_project_target(*conn, project_id, vault);
    if (!target) return target.take_error();

    auto zip_file = File::open_read(zip_path);
    if (!zip_file) return zip_file.take_error();
    auto zip = archive::ZipArchive::open(std::move(*zip_file));
    if (!zip) return zip.take_error();

    std::vector<Model> models;
    RowBatch rows(*conn);
    const ExtractRun run{*target, vault, project_id, now_timestamp()};
    auto extracted = extract_entries(*zip, run, rows, models);
    // What was extracted before a failure stays, rows included.
    auto committed = rows.commit();
    if (!extracted) return extracted.take_error();
    if (!committed) return committed.take_error();
    return models;
}

} // namespace dizor
