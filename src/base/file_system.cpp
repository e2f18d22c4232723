#include "base/file_system.hpp"

#include "base/os_error.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor {

std::string path_text(const std::filesystem::path& p) {
    return p.string();
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<void> make_dirs(const std::filesystem::path& p) {
    // mkdir(2) first: the folder is usually new below an existing parent, which costs one
    // call; parents are made only when missing. A file in the way reports what the system
    // says about it ("File exists") rather than a library's reworded error.
    if (::mkdir(p.c_str(), 0777) == 0) return {};
    int err = errno;
    // A missing parent, or a file where a parent must be: the parent's own attempt names it.
    if (err == ENOENT || err == ENOTDIR) {
        const auto parent = p.parent_path();
        if (!parent.empty() && parent != p) {
            if (auto r = make_dirs(parent); !r) return r;
            if (::mkdir(p.c_str(), 0777) == 0) return {};
            err = errno;
        }
    }
    std::error_code ec;
    if (err == EEXIST && std::filesystem::is_directory(p, ec)) return {};
    return errno_error(err);
}

FileKind file_kind_of_mode(unsigned mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISSOCK(mode)) return FileKind::socket;
    return FileKind::device;
}

FileKind file_kind(const std::string& path) {
    struct stat st {};
    // stat does not open: a FIFO cannot hold it.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
        return FileKind::missing;
    return file_kind_of_mode(st.st_mode);
}

Error not_a_file_error(FileKind kind, const std::string& path) {
    const char* what = "something else";
    switch (kind) {
    case FileKind::folder:
        what = "a folder";
        break;
    case FileKind::fifo:
        what = "a named pipe (FIFO)";
        break;
    case FileKind::device:
        what = "a device";
        break;
    case FileKind::socket:
        what = "a socket";
        break;
    case FileKind::missing:
    case FileKind::regular:
        break;
    }
    return fail(std::string("Not a file but ") + what + ": " + path);
}

Result<void> remove_owned_file(const std::string& path) {
    if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return {};
    return fail("Could not remove " + path + ": " + os_error_text(errno));
}

} // namespace dizor
