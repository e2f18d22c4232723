#pragma once
// Where compressed bytes come from: an open archive file, or memory (tests, fuzzing).
#include "commands/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dizor::archive {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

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
    Result<uint64_t> size() const;
    // Reads up to n bytes at offset; fewer only at the end of the file.
    Result<size_t> read_at(uint64_t offset, uint8_t* buf, size_t n) const;
    // Reads exactly n bytes at offset; the end of the file first is an error.
    Result<void> read_exact_at(uint64_t offset, uint8_t* buf, size_t n) const;

  private:
    int fd_ = -1;
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Fills up to cap bytes; 0 means the end of the data.
    virtual Result<size_t> read(uint8_t* buf, size_t cap) = 0;
};

// A window [offset, offset + length) of a file; the file must outlive it.
class FileRange final : public ByteSource {
  public:
    FileRange(const File& file, uint64_t offset, uint64_t length)
        : file_(&file), pos_(offset), left_(length) {}
    Result<size_t> read(uint8_t* buf, size_t cap) override;

  private:
    const File* file_;
    uint64_t pos_;
    uint64_t left_;
};

// Bytes in memory that the caller keeps alive.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
    Result<size_t> read(uint8_t* buf, size_t cap) override;

  private:
    std::span<const uint8_t> data_;
};

} // namespace dizor::archive
