#include "zip_import.hpp"

#include "archive/zip_names.hpp"
#include "archive/zip_reader.hpp"
#include "base/file.hpp"
#include "base/os_error.hpp"
#include "categories.hpp"
#include "clock_ids.hpp"
#include "fs_util.hpp"
#include "import.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "schema.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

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

// A file made for one entry: removed again unless the entry was written in full.
struct EntryFile {
    fs::path path;
    std::uint64_t size = 0;
};

Result<EntryFile> extract_entry(archive::EntryReader& reader, const fs::path& wanted) {
    // Never replaces what is there, a file of another archive or model included: the entry
    // takes the first free name "name (2).ext", "name (3).ext", … in the same folder.
    fs::path out = wanted;
    int fd = -1;
    bool made_parent = false;
    for (int n = 2;;) {
        do {
            fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) break;
        // The folder is made only when missing: most entries share one with the entry before.
        if ((errno == ENOENT || errno == ENOTDIR) && !made_parent) {
            if (auto r = make_dirs(wanted.parent_path()); !r) return r.take_error();
            made_parent = true;
            continue;
        }
        if (errno != EEXIST) break;
        out = wanted.parent_path() / free_name_candidate(wanted.filename().string(), n++);
    }
    if (fd < 0) return errno_error(errno);
    File file(fd);
    auto size = write_entry(reader, file.fd());
    Result<void> closed = size ? file.close() : Result<void>();
    if (!size || !closed) {
        (void)file.close();
        remove_file_quietly(out.string());
        return size ? closed.take_error() : size.take_error();
    }
    return EntryFile{std::move(out), *size};
}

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
    Connection& conn_;
    std::optional<ModelInserter> insert_;
    Statement link_;
    std::optional<Transaction> tx_;
    std::chrono::steady_clock::time_point started_;
    std::size_t rows_ = 0;
};

Result<void> extract_entries(archive::ZipArchive& zip, const ProjectTarget& target,
                             const std::string& project_id, RowBatch& rows,
                             std::vector<Model>& models) {
    const std::string stamp = now_timestamp();
    const size_t count = zip.size();
    for (size_t i = 0; i < count; ++i) {
        auto reader = zip.open_entry(i);
        if (!reader) return reader.take_error();
        const std::string& name = zip.entry(i).name;
        const auto parts = archive::plain_components(name);
        // The system cannot hold a NUL in a name; cutting the name there would change it.
        for (const auto& p : parts)
            if (p.find('\0') != std::string::npos) return errno_error(EINVAL);
        fs::path out = target.files;
        for (const auto& p : parts)
            out /= p;

        if (archive::is_folder_name(name)) {
            if (auto r = make_dirs(out); !r) return r.take_error();
            continue;
        }
        if (parts.empty()) continue;
        auto written = extract_entry(*reader, out);
        if (!written) return written.take_error();

        const SourceNames names = source_names(parts.back());
        if (category_from_extension(names.extension) == "OTHER") continue;

        Model m = new_model(names, new_id(), written->path, written->size, target.images, stamp);
        m.project_id = project_id;
        if (auto r = rows.add(m, project_id); !r) return r;
        models.push_back(std::move(m));
    }
    return {};
}

} // namespace

std::string free_name_candidate(std::string_view file_name, int n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(file_name) + suffix;
    return std::string(file_name.substr(0, dot)) + suffix + std::string(file_name.substr(dot));
}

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
    auto extracted = extract_entries(*zip, *target, project_id, rows, models);
    // What was extracted before a failure stays, rows included.
    auto committed = rows.commit();
    if (!extracted) return extracted.take_error();
    if (!committed) return committed.take_error();
    return models;
}

} // namespace dizor
