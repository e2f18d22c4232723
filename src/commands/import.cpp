#include "import.hpp"

#include "base/file.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "categories.hpp"
#include "clock_ids.hpp"
#include "fs_util.hpp"
#include "imaging/thumbnail.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "schema.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// In-kernel copy first (a reflink where the file system has them); a buffered loop where the
// kernel cannot copy between these two files.
// Answers the number of bytes copied.
Result<std::uint64_t> copy_bytes(int in, int out, std::uint64_t expected) {
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        // Some pseudo-files report a size yet give nothing here; those are read instead.
        if (n == 0 && !(copied == 0 && expected > 0)) return copied;
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                            errno == EOPNOTSUPP || errno == EBADF || errno == EPERM))
            break;
        return errno_error(errno);
    }
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) return copied;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (auto r = write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(n))); !r)
            return r.take_error();
        copied += static_cast<std::uint64_t>(n);
    }
}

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

// The model of a file just copied in, with what the caller chose in place of the defaults.
Model imported_model(const Prepared& p, const fs::path& copy, std::uint64_t size,
                     const fs::path& images, const std::optional<std::string>& name,
                     const std::optional<std::string>& description,
                     const std::optional<std::string>& maker_category) {
    Model m = new_model(p.names, p.id, copy, size, images, now_timestamp());
    if (name) m.name = *name;
    m.description = description;
    if (maker_category) m.maker_category = *maker_category;
    return m;
}

std::string stored_file_name(const Prepared& p) {
    return p.id + "." + p.names.extension;
}

Result<std::uint64_t> copy_into_vault(const std::string& source, const fs::path& dest) {
    auto copied = copy_whole_file(source, dest);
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
                std::uint64_t size, const fs::path& images, const std::string& created_at) {
    Model m;
    m.thumbnail_path = imaging::generate_thumbnail(stored, names.extension, images, id);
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

Result<std::uint64_t> copy_whole_file(const fs::path& from, const fs::path& to) {
    // Non-blocking open, so a FIFO cannot hold the command before it is looked at.
    File in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd() < 0) return errno_error(errno);
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0) return errno_error(errno);
    if (S_ISDIR(st.st_mode)) return errno_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return errno_error(EOPNOTSUPP);
    const mode_t perms = st.st_mode & 07777;
    // Truncated only once it is known not to be the source: a cover picked from the vault
    // may be the very file it would replace.
    File out(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, perms));
    if (out.fd() < 0) return errno_error(errno);
    struct stat target {};
    if (::fstat(out.fd(), &target) != 0) return errno_error(errno);
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino)
        return static_cast<std::uint64_t>(st.st_size);
    // A new file is neither truncated nor re-moded: on ext4 truncating makes close() start
    // writing the file out at once.
    if (target.st_size != 0 && ::ftruncate(out.fd(), 0) != 0) return errno_error(errno);
    if ((target.st_mode & 07777) != perms && ::fchmod(out.fd(), perms) != 0)
        return errno_error(errno);
    auto copied = copy_bytes(in.fd(), out.fd(), static_cast<std::uint64_t>(st.st_size));
    if (!copied) return copied.take_error();
    if (auto r = out.close(); !r) return r.take_error();
    return copied;
}

Result<void> write_whole_file(const fs::path& path, std::string_view bytes) {
    File out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.fd() < 0) return errno_error(errno);
    if (auto r = write_all(out.fd(), bytes); !r) return r;
    return out.close();
}

Result<Model> import_model(const AppState& state, const std::string& file_path,
                           const std::optional<std::string>& name,
                           const std::optional<std::string>& description,
                           const std::optional<std::string>& maker_category) {
    if (!is_regular_source(file_path)) return fail("File not found: " + file_path);
    const Prepared p{source_names(file_path), new_id()};
    const fs::path folder = fs::path(state.vault_path()) / "models" / p.id;
    // The model's folder first, so that each sub-folder costs one call.
    const fs::path files = folder / "files";
    const fs::path images = folder / "images";
    if (auto r = make_dirs(folder); !r) return r.take_error();
    if (auto r = make_dirs(files); !r) return r.take_error();
    if (auto r = make_dirs(images); !r) return r.take_error();
    (void)make_dirs(folder / "documentation");
    const fs::path dest = files / stored_file_name(p);
    auto size = copy_into_vault(file_path, dest);
    if (!size) return size.take_error();
    Model m = imported_model(p, dest, *size, images, name, description, maker_category);
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    if (auto r = insert_model(*conn, m); !r) return r.take_error();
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
    const fs::path dest = files / stored_file_name(p);
    auto size = copy_into_vault(file_path, dest);
    if (!size) return size.take_error();
    Model m = imported_model(p, dest, *size, images, name, description, maker_category);
    if (auto r = insert_model(*conn, m); !r) return r.take_error();
    if (auto r = link_model_to_project(*conn, project_id, m.id); !r) return r.take_error();
    m.project_id = project_id;
    return m;
}

} // namespace dizor
