#include "import.hpp"

#include "base/utf8.hpp"
#include "categories.hpp"
#include "clock_ids.hpp"
#include "fs_util.hpp"
#include "imaging/thumbnail.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "schema.hpp"
#include "staged_file.hpp"

#include <sys/stat.h>
#include <vector>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// The source must still be a regular file when it is read: a FIFO or a device put in its
// place after the first check would otherwise block or never end.
bool is_regular_source(const std::string& path) {
    struct stat st {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

struct Prepared {
    SourceNames names;
    std::string id;
};

// The model of a file copied to `dest`, with what the caller chose in place of the defaults.
// The copy is placed only once its thumbnail is made, so that a crash between the two steps
// leaves no file that no row names; nothing but the row follows the rename.
Result<Model> place_imported_copy(const Prepared& p, StagedCopy copy, const fs::path& dest,
                                  const fs::path& images, const std::optional<std::string>& name,
                                  const std::optional<std::string>& description,
                                  const std::optional<std::string>& maker_category) {
    Model m = new_model(p.names, p.id, dest, copy.size, now_timestamp());
    m.thumbnail_path =
        imaging::generate_thumbnail(copy.file.path(), p.names.extension, images, p.id);
    if (auto r = copy.file.place(dest); !r) return fail("Copy failed: " + r.error());
    if (name) m.name = *name;
    m.description = description;
    if (maker_category) m.maker_category = *maker_category;
    return m;
}

std::string stored_file_name(const Prepared& p) {
    return p.id + "." + p.names.extension;
}

// A copy whose row could not be written goes again: no file stays that no row names.
Error forget_copy(const Model& m, Error error) {
    remove_file_quietly(m.file_path);
    if (m.thumbnail_path) remove_file_quietly(*m.thumbnail_path);
    return error;
}

Result<StagedCopy> copy_into_vault(const Prepared& p, const std::string& source,
                                   const std::string& vault, const fs::path& files) {
    auto copied = stage_copy(source, vault, files, p.names.extension);
    if (!copied) return fail("Copy failed: " + copied.error());
    return copied;
}

} // namespace

SourceNames source_names(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            const auto part = path.substr(start, i - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = i + 1;
        }
    }
    SourceNames out;
    if (parts.empty() || parts.back() == "..") return out;
    const std::string name = utf8_lossy(parts.back());
    out.file_name = name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        out.stem = name;
        return out;
    }
    out.stem = name.substr(0, dot);
    out.extension = unicode_lower(std::string_view(name).substr(dot + 1));
    out.has_extension = true;
    return out;
}

std::string default_model_name(std::string_view path) {
    return source_names(path).stem;
}

std::string model_metadata_text(std::uint64_t file_size) {
    return "{\"file_size\":" + std::to_string(file_size) + "}";
}

Model new_model(const SourceNames& names, std::string id, const fs::path& stored,
                std::uint64_t size, const std::string& created_at) {
    Model m;
    m.id = std::move(id);
    m.metadata = model_metadata_text(size);
    m.category = category_from_extension(names.extension);
    m.maker_category = default_maker_category();
    m.name = names.stem;
    m.extension = names.extension;
    m.original_filename = names.file_name;
    m.file_path = path_text(stored);
    m.created_at = created_at;
    m.updated_at = created_at;
    return m;
}

Result<Model> import_model(const AppState& state, const std::string& file_path,
                           const std::optional<std::string>& name,
                           const std::optional<std::string>& description,
                           const std::optional<std::string>& maker_category) {
    if (!is_regular_source(file_path)) return fail("File not found: " + file_path);
    const Prepared p{source_names(file_path), new_id()};
    const std::string vault = state.vault_path();
    const fs::path folder = fs::path(vault) / "models" / p.id;
    // The model's folder first, so that each sub-folder costs one call.
    const fs::path files = folder / "files";
    const fs::path images = folder / "images";
    if (auto r = make_dirs(folder); !r) return r.take_error();
    if (auto r = make_dirs(files); !r) return r.take_error();
    if (auto r = make_dirs(images); !r) return r.take_error();
    (void)make_dirs(folder / "documentation");
    auto copy = copy_into_vault(p, file_path, vault, files);
    if (!copy) return copy.take_error();
    // Connected before the copy is placed, so that only the row follows the rename.
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    auto m = place_imported_copy(p, std::move(*copy), files / stored_file_name(p), images, name,
                                 description, maker_category);
    if (!m) return m.take_error();
    if (auto r = insert_model(*conn, *m); !r) return forget_copy(*m, r.take_error());
    return m;
}

Result<Model> import_file_to_project(const AppState& state, const std::string& project_id,
                                     const std::string& file_path,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& description,
                                     const std::optional<std::string>& maker_category) {
    if (!is_regular_source(file_path)) return fail("File not found: " + file_path);
    const Prepared p{source_names(file_path), new_id()};
    const std::string vault = state.vault_path();
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    auto target = prepare_project_target(*conn, project_id, vault);
    if (!target) return target.take_error();
    const fs::path& files = target->files;
    const fs::path& images = target->images;
    auto copy = copy_into_vault(p, file_path, vault, files);
    if (!copy) return copy.take_error();
    auto m = place_imported_copy(p, std::move(*copy), files / stored_file_name(p), images, name,
                                 description, maker_category);
    if (!m) return m.take_error();
    if (auto r = insert_model(*conn, *m); !r) return forget_copy(*m, r.take_error());
    if (auto r = link_model_to_project(*conn, project_id, m->id); !r) return r.take_error();
    m->project_id = project_id;
    return m;
}

} // namespace dizor
