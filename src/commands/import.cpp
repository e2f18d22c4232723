/*
 * Brings one file from outside into the vault: the source is checked, copied to a staged file,
 * described by a model row, and put at its final path once that row has committed. import_model
 * creates a folder for the model itself, while import_file_to_project uses the project's folders
 * and adds a link; both then hand over to catalogue_copy. The name helpers derive the model's
 * default texts from the source path alone, without touching the disk.
 */
#include "import.hpp"

#include "base/file_system.hpp"
#include "base/utf8.hpp"
#include "categories.hpp"
#include "clock_ids.hpp"
#include "imaging/thumbnail.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "vault_session.hpp"
#include "vault_staging.hpp"

#include <vector>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// Only a regular file is imported: a FIFO or a device would block or never end. The copy checks
// the open file again, for anything put in the source's place since.
Result<void> check_source(const std::string& path) {
    const FileKind kind = file_kind(path);
    if (kind == FileKind::missing) return fail("File not found: " + path);
    if (kind != FileKind::regular) return not_a_file_error(kind, path);
    return {};
}

struct Prepared {
    SourceNames names;
    std::string id;
};

// The optional texts the caller chose in place of the defaults.
struct ChosenTexts {
    const std::optional<std::string>& name;
    const std::optional<std::string>& description;
    const std::optional<std::string>& maker_category;
};

// Named by id, so two imports of "part.stl" into one project do not collide.
std::string stored_file_name(const Prepared& p) {
    return p.id + "." + p.names.extension;
}

// The thumbnail of an image, made from its staged copy into a staged file of its own.
std::optional<StagedFile> stage_thumbnail(VaultSession& session, const Prepared& p,
                                          const StagedCopy& copy, const fs::path& images) {
    if (category_from_extension(p.names.extension) != "LASER_RASTER") return std::nullopt;
    (void)make_dirs(images);
    auto staged = stage_file(session, images, "png");
    if (!staged) return std::nullopt;
    if (!imaging::generate_thumbnail(copy.file.path(), p.names.extension, staged->path()))
        return std::nullopt;
    return std::move(*staged);
}

// One unit: the model's row, its link to a project when there is one, and its two files. The
// files are placed only once the rows have committed; a failure before leaves nothing.
Result<Model> catalogue_copy(VaultSession& session, Connection& conn, const Prepared& p,
                             StagedCopy copy, const fs::path& files, const fs::path& images,
                             const ChosenTexts& chosen, const std::string* project_id) {
    const fs::path dest = files / stored_file_name(p);
    // The size and the thumbnail are both taken from `copy` before its file is moved into the
    // placements below.
    Model m = new_model(p.names, p.id, dest, copy.size, now_timestamp());
    auto thumbnail = stage_thumbnail(session, p, copy, images);
    // The model's file first: a thumbnail is never placed for a file that was not.
    Placements placements(session);
    placements.add(std::move(copy.file), dest, false, p.id);
    if (thumbnail) {
        const fs::path path = images / (p.id + ".png");
        // Set before the insert, so that the row already names the path the thumbnail will get.
        m.thumbnail_path = path_text(path);
        placements.add(std::move(*thumbnail), path, true, p.id);
    }
    if (chosen.name) m.name = *chosen.name;
    // Assigned even when absent, because new_model sets no description; the name and maker
    // category keep their defaults unless one was chosen.
    m.description = chosen.description;
    if (chosen.maker_category) m.maker_category = *chosen.maker_category;

    auto tx = Transaction::begin(conn);
    if (!tx) return tx.take_error();
    if (auto r = insert_model(conn, m); !r) return r.take_error();
    if (project_id) {
        if (auto r = link_model_to_project(conn, *project_id, m.id); !r) return r.take_error();
        m.project_id = *project_id;
    }
    // Recorded in the same transaction as the model, so the rows and the record of the files still
    // to be placed commit together or not at all.
    if (auto r = placements.record(conn); !r) return r.take_error();
    if (auto r = tx->commit(); !r) return r.take_error();
    auto placed = placements.place_all(conn);
    // The model's file is the import, so failing to place it fails the call, even though the rows
    // have committed by now.
    if (placed.unplaced.count(dest.string()))
        return fail("Copy failed: " + placed.first_error->text);
    // Only the thumbnail can be left here; the import stands, and the model returned no longer
    // names a picture that is not there.
    if (!placed.unplaced.empty()) m.thumbnail_path.reset();
    return m;
}

Result<StagedCopy> copy_into_vault(VaultSession& session, const Prepared& p,
                                   const std::string& source, const fs::path& files) {
    auto copied = stage_copy_of(source, session, files, p.names.extension);
    if (!copied) return fail("Copy failed: " + copied.error());
    return copied;
}

} // namespace

// Splits at both kinds of slash, so a Windows path works too: "C:\a\Part.STL" gives the stem
// "Part" and the extension "stl". Empty parts and "." are skipped, so "/a/b/" ends in "b"; a path
// ending in ".." has no name and gives empty fields.
SourceNames source_names(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end, so that the last part is closed like the others.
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
    // A leading dot alone starts no extension: ".profile" is all stem. Otherwise the last dot
    // counts, so "a.tar.gz" gives "a.tar" and "gz".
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

// Built by hand because a number needs no JSON escaping; 1024 gives {"file_size":1024}.
std::string model_metadata_text(std::uint64_t file_size) {
    return "{\"file_size\":" + std::to_string(file_size) + "}";
}

// Sets no project, thumbnail or description; those are left for the caller to fill in. Both
// timestamps start out equal.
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

Result<Model> import_model(VaultSession& session, const std::string& file_path,
                           const std::optional<std::string>& name,
                           const std::optional<std::string>& description,
                           const std::optional<std::string>& maker_category) {
    // Comes first, so a missing or unsuitable source fails before any folder is created.
    if (auto r = check_source(file_path); !r) return r.take_error();
    const Prepared p{source_names(file_path), new_id()};
    const std::string vault = get_vault_path(session);
    const fs::path folder = fs::path(vault) / "models" / p.id;
    // The model's folder first, so that each sub-folder costs one call.
    const fs::path files = folder / "files";
    const fs::path images = folder / "images";
    if (auto r = make_dirs(folder); !r) return r.take_error();
    if (auto r = make_dirs(files); !r) return r.take_error();
    if (auto r = make_dirs(images); !r) return r.take_error();
    (void)make_dirs(folder / "documentation");
    // Copied before the connection is asked for; a failure up to here has touched no row.
    auto copy = copy_into_vault(session, p, file_path, files);
    if (!copy) return copy.take_error();
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return catalogue_copy(session, *conn, p, std::move(*copy), files, images,
                          ChosenTexts{name, description, maker_category}, nullptr);
}

Result<Model> import_file_to_project(VaultSession& session, const std::string& project_id,
                                     const std::string& file_path,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& description,
                                     const std::optional<std::string>& maker_category) {
    if (auto r = check_source(file_path); !r) return r.take_error();
    const Prepared p{source_names(file_path), new_id()};
    const std::string vault = get_vault_path(session);
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // Unlike in import_model, the connection is needed before the copy, because the project
    // decides which folders the files go to.
    auto target = prepare_project_target(*conn, project_id, vault);
    if (!target) return target.take_error();
    auto copy = copy_into_vault(session, p, file_path, target->files);
    if (!copy) return copy.take_error();
    return catalogue_copy(session, *conn, p, std::move(*copy), target->files, target->images,
                          ChosenTexts{name, description, maker_category}, &project_id);
}

} // namespace dizor
