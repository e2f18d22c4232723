#pragma once
// Open files that close themselves: a descriptor for raw reads and writes, a C stream for the
// image libraries that want one.
#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace dizor {

// The text of a read that ended before the bytes it needed.
inline constexpr const char* kUnexpectedEof = "unexpected end of file";

// An open file descriptor, closed when the object goes.
class File {
  public:
    static Result<File> open_read(const std::string& path);
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes now, so that a failure to write back is seen; the descriptor is gone either way.
    Result<void> close();
    Result<uint64_t> size() const;
    // Reads up to n bytes at offset; fewer only at the end of the file.
    Result<size_t> read_at(uint64_t offset, uint8_t* buf, size_t n) const;
    // Reads exactly n bytes at offset; the end of the file first is an error.
    Result<void> read_exact_at(uint64_t offset, uint8_t* buf, size_t n) const;

  private:
    int fd_ = -1;
};

// Writes all of `bytes`, retrying interrupted and partial writes.
Result<void> write_all(int fd, std::string_view bytes);

struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Failures read "<path>: <reason>".
Result<Stream> open_stream(const std::filesystem::path& path, const char* mode);

} // namespace dizor
