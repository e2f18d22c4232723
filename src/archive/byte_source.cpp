#include "archive/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace dizor::archive {

std::string os_error_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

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

Result<size_t> FileRange::read(uint8_t* buf, size_t cap) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(cap, left_));
    if (want == 0) return size_t{0};
    auto got = file_->read_at(pos_, buf, want);
    if (!got) return got;
    // The directory promised these bytes: a short file is damage, not the end of the data.
    if (*got == 0) return fail(kUnexpectedEof);
    pos_ += *got;
    left_ -= *got;
    return got;
}

Result<size_t> MemorySource::read(uint8_t* buf, size_t cap) {
    size_t n = std::min(cap, data_.size());
    if (n) std::memcpy(buf, data_.data(), n);
    data_ = data_.subspan(n);
    return n;
}

} // namespace dizor::archive
