#pragma once
// Where compressed bytes come from: an open archive file, or memory (tests, fuzzing).
#include "base/file.hpp"
#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace dizor::archive {

// A fixed block of bytes left uninitialised: every user writes before it reads, and an
// archive of many small entries should not pay for clearing large buffers.
class Buffer {
  public:
    explicit Buffer(size_t n) : bytes_(std::make_unique_for_overwrite<uint8_t[]>(n)), size_(n) {}
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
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
