/*
 * Wraps POSIX descriptors and C streams so that failures come back as Result values carrying the
 * system's text. A File owns one descriptor, with -1 standing for none; a move hands it over and
 * the destructor closes what is still held. Its reads name their own offset, so they share no file
 * position and need no order among themselves. read_exact_at builds on read_at and turns a short
 * count into an error.
 */
#include "base/file.hpp"

#include "base/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor {

Result<File> File::open_read(const std::string& path) {
    // The system ends a path at its first NUL, which would open another file.
    if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
    int fd;
    do {
        // Non-blocking, so that a FIFO cannot hold the open; it then reads as an empty file.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(os_error_text(errno));
    return File(fd);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were not closed here. Setting the other
        // object's to -1 keeps its destructor from closing the same number again.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> File::close() {
    // Cleared before the system call, so that a second close, or the destructor, finds nothing
    // left to do.
    int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails, so it is never retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(os_error_text(errno));
    return {};
}

Result<uint64_t> File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(os_error_text(errno));
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    return static_cast<uint64_t>(st.st_size);
}

Result<size_t> File::read_at(uint64_t offset, uint8_t* buf, size_t n) const {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // Zero bytes means the end of the file: 100 bytes asked for at offset 950 of a 1000-byte
        // file give 50.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

Result<void> File::read_exact_at(uint64_t offset, uint8_t* buf, size_t n) const {
    auto got = read_at(offset, buf, n);
    if (!got) return got.take_error();
    if (*got != n) return fail(kUnexpectedEof);
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<Stream> open_stream(const std::filesystem::path& path, const char* mode) {
    Stream file(std::fopen(path.c_str(), mode));
    if (!file) return fail(path.string() + ": " + std::strerror(errno));
    return file;
}

} // namespace dizor
