#pragma once
// Reads zip archives: the central directory (ZIP64 included) once at open, then each entry's
// data streamed through its decoder with the CRC-32 checked at the end.
#include "archive/byte_source.hpp"
#include "archive/codecs.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dizor::archive {

// The display forms of the reader's errors.
inline Error io_failure(const std::string& text) {
    return fail("i/o error: " + text);
}
inline Error invalid_archive(const std::string& detail) {
    return fail("invalid Zip archive: " + detail);
}
inline Error unsupported_archive(const std::string& detail) {
    return fail("unsupported Zip archive: " + detail);
}
inline Error wrong_password() {
    return fail("The password provided is incorrect");
}

struct ZipEntry {
    std::string name; // decoded to UTF-8
    uint16_t flags = 0;
    uint16_t method = 0; // for AES entries, the method named in the AES field
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t header_offset = 0; // of the local header, in the file
    bool has_aes = false;

    bool encrypted() const { return flags & 1; }
};

class EntryReader {
  public:
    EntryReader(std::unique_ptr<Decoder> decoder, const ZipEntry& entry)
        : decoder_(std::move(decoder)), name_(entry.name), expected_crc_(entry.crc32),
          left_(entry.uncompressed_size) {}

    // The next run of the entry's data, valid until the next call; empty at the end. The call
    // that reaches the end fails with "Invalid checksum" when the data's CRC-32 is wrong.
    // Never delivers more than the entry declares: a stream that holds more fails, naming
    // the entry, before any byte past the declared size is handed out.
    Result<std::span<const uint8_t>> next();

  private:
    std::unique_ptr<Decoder> decoder_;
    std::string name_;
    uint32_t expected_crc_;
    uint64_t left_; // of the declared size
    uint32_t crc_ = 0;
    bool done_ = false;
};

// Whether the file at `path` holds exactly the entry's data: its declared size and CRC-32.
// A file that cannot be read does not.
bool file_holds_entry(const std::string& path, const ZipEntry& entry);

class ZipArchive {
  public:
    // Reads the directory; the file stays open until the archive goes. Refuses an archive in
    // which one entry's header or data overlaps another's or the directory itself.
    static Result<ZipArchive> open(File file);

    size_t size() const { return entries_.size(); }
    const ZipEntry& entry(size_t index) const { return entries_.at(index); }

    // Checks the entry and its local header and sets up its decoder. The reader must not
    // outlive the archive; it may outlive a move of it.
    Result<EntryReader> open_entry(size_t index) const;

  private:
    ZipArchive(File file, std::vector<ZipEntry> entries)
        : file_(std::make_unique<File>(std::move(file))), entries_(std::move(entries)) {}

    // Behind a pointer so that open readers keep pointing at it when the archive moves.
    std::unique_ptr<File> file_;
    std::vector<ZipEntry> entries_;
};

} // namespace dizor::archive
