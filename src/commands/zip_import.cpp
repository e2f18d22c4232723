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
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace dizor {
namespace {

namespace fs = std::filesystem;

// Creates or truncates the file and streams the entry's data into it.
Result<void> write_entry(archive::EntryReader& reader, const fs::path& out) {
    int fd;
    do {
        fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_error(errno);
    File file(fd);
    for (;;) {
        auto chunk = reader.next();
        if (!chunk) return chunk.take_error();
        if (chunk->empty()) return file.close();
        std::string_view bytes(reinterpret_cast<const char*>(chunk->data()), chunk->size());
        if (auto r = write_all(file.fd(), bytes); !r) return r;
    }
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
    const fs::path& files = target->files;
    const fs::path& images = target->images;

    auto zip_file = File::open_read(zip_path);
    if (!zip_file) return zip_file.take_error();
    auto zip = archive::ZipArchive::open(std::move(*zip_file));
    if (!zip) return zip.take_error();

    const std::string stamp = now_timestamp();
    std::vector<Model> models;
    const size_t count = zip->size();
    for (size_t i = 0; i < count; ++i) {
        auto reader = zip->open_entry(i);
        if (!reader) return reader.take_error();
        const std::string& name = zip->entry(i).name;
        const auto parts = archive::plain_components(name);
        // The system cannot hold a NUL in a name; cutting the name there would change it.
        for (const auto& p : parts)
            if (p.find('\0') != std::string::npos) return errno_error(EINVAL);
        fs::path out = files;
        for (const auto& p : parts)
            out /= p;

        if (archive::is_folder_name(name)) {
            if (auto r = make_dirs(out); !r) return r.take_error();
            continue;
        }
        if (parts.empty()) continue;
        if (auto r = make_dirs(out.parent_path()); !r) return r.take_error();
        if (auto r = write_entry(*reader, out); !r) return r.take_error();

        const SourceNames names = source_names(parts.back());
        if (category_from_extension(names.extension) == "OTHER") continue;

        Model m = new_model(names, new_id(), out, images, stamp);
        m.project_id = project_id;
        if (auto r = insert_model(*conn, m); !r) return r.take_error();
        if (auto r = link_model_to_project(*conn, project_id, m.id); !r) return r.take_error();
        models.push_back(std::move(m));
    }
    return models;
}

} // namespace dizor
