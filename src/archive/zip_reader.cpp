/*
 * Reads the central directory of a zip file into entry records and opens single entries as streams
 * of decoded data. Opening an archive works from the end of the file backwards: end record,
 * optional ZIP64 record, directory range, headers, then a check that no two entries share bytes.
 * Opening an entry reads its local header to find the data and puts a decoder over that range. The
 * stream checks size and CRC-32 as chunks pass, so an entry is verified only once the empty last
 * chunk arrives without an error.
 */
#include "archive/zip_reader.hpp"

#include "archive/zip_names.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <optional>
#include <zlib.h>

namespace dizor::archive {
namespace {

// Compared with little-endian u32 reads, so 0x06054b50 stands for the file bytes 50 4B 05 06.
constexpr uint32_t kEocdSig = 0x06054b50;
constexpr uint32_t kLocatorSig = 0x07064b50;
constexpr uint32_t kEocd64Sig = 0x06064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEocdSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kEocd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 65535;

constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraAes = 0x9901;
constexpr uint16_t kExtraUnicodePath = 0x7075;

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t* p) {
    // The cast comes before the shift because a uint16_t promotes to int, where a high half of
    // 0x8000 or more would reach the sign bit.
    return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16;
}
uint64_t u64(const uint8_t* p) {
    return u32(p) | static_cast<uint64_t>(u32(p + 4)) << 32;
}

struct Directory {
    uint64_t count = 0;
    uint64_t size = 0;
    uint64_t start = 0;          // where the directory lies in the file
    uint64_t archive_offset = 0; // bytes before the archive proper (self-extractors)
};

// Filled from the plain end record, then overwritten by apply_zip64. pos is the start of whichever
// record supplied the fields, since the directory is taken to end there.
struct EndRecord {
    uint64_t pos = 0;
    uint32_t disk = 0, cd_disk = 0;
    uint64_t count = 0, cd_size = 0, cd_offset = 0;
};

Result<EndRecord> find_end_record(const File& file, uint64_t file_size) {
    // The comment length is a 16-bit field, so the record starts within the last 22 + 65535 =
    // 65557 bytes.
    size_t tail_len = static_cast<size_t>(std::min<uint64_t>(file_size, kEocdSize + kMaxComment));
    if (tail_len < kEocdSize) return invalid_archive("Could not find EOCD");
    uint64_t tail_start = file_size - tail_len;
    std::vector<uint8_t> tail(tail_len);
    if (auto r = file.read_exact_at(tail_start, tail.data(), tail_len); !r)
        return io_failure(r.error());
    // The last record whose comment fits in the file; a comment may itself hold the signature.
    for (size_t pos = tail_len - kEocdSize + 1; pos-- > 0;) {
        const uint8_t* p = tail.data() + pos;
        // Offset 20 holds the comment length. With a 100-byte tail, a record at 70 may have a
        // comment of up to 8 bytes; a longer one means the signature was matched by chance. Bytes
        // after the comment are tolerated.
        if (u32(p) != kEocdSig || pos + kEocdSize + u16(p + 20) > tail_len) continue;
        EndRecord r;
        r.pos = tail_start + pos;
        r.disk = u16(p + 4);
        r.cd_disk = u16(p + 6);
        r.count = u16(p + 10);
        r.cd_size = u32(p + 12);
        r.cd_offset = u32(p + 16);
        return r;
    }
    return invalid_archive("Could not find EOCD");
}

// Replaces the record's fields by the ZIP64 record's when a locator precedes it.
Result<void> apply_zip64(const File& file, EndRecord& end) {
    // Too little room for a locator, or no locator signature below, means a plain archive: end
    // stays as it was and that is no error.
    if (end.pos < kLocatorSize) return {};
    uint8_t loc[kLocatorSize];
    uint64_t loc_pos = end.pos - kLocatorSize;
    if (auto r = file.read_exact_at(loc_pos, loc, sizeof loc); !r) return io_failure(r.error());
    if (u32(loc) != kLocatorSig) return {};
    // Where the locator says, or right before the locator when data was prepended.
    std::optional<uint64_t> recorded = u64(loc + 8);
    std::optional<uint64_t> adjacent;
    if (loc_pos >= kEocd64Size) adjacent = loc_pos - kEocd64Size;
    for (auto candidate : {recorded, adjacent}) {
        // The candidate must end at or before the locator. Testing it against loc_pos first keeps
        // the subtraction from wrapping.
        if (!candidate || *candidate > loc_pos || loc_pos - *candidate < kEocd64Size) continue;
        uint8_t rec[kEocd64Size];
        if (auto r = file.read_exact_at(*candidate, rec, sizeof rec); !r)
            return io_failure(r.error());
        if (u32(rec) != kEocd64Sig) continue;
        // The directory now ends at the ZIP64 record, so find_directory must measure back from
        // here and not from the plain end record.
        end.pos = *candidate;
        end.disk = u32(rec + 16);
        end.cd_disk = u32(rec + 20);
        end.count = u64(rec + 32);
        end.cd_size = u64(rec + 40);
        end.cd_offset = u64(rec + 48);
        return {};
    }
    return invalid_archive("Could not find ZIP64 EOCD");
}

Result<Directory> find_directory(const File& file, uint64_t file_size) {
    auto end = find_end_record(file, file_size);
    if (!end) return end.take_error();
    if (auto r = apply_zip64(file, *end); !r) return r.take_error();
    if (end->disk != end->cd_disk)
        return unsupported_archive("Support for multi-disk files is not implemented");
    // The directory ends where the end record starts; what lies before its recorded start
    // is data prepended to the archive.
    if (end->cd_size > end->pos || end->cd_offset > end->pos - end->cd_size)
        return invalid_archive("Invalid central directory size or offset");
    // Each header takes at least 46 bytes, so 460 bytes hold at most 10 entries. This also bounds
    // the reserve in read_entries.
    if (end->count > end->cd_size / kCentralSize)
        return invalid_archive("Invalid central directory size or number of entries");
    Directory d;
    d.count = end->count;
    d.size = end->cd_size;
    d.start = end->pos - end->cd_size;
    // With the end record at 1500, a size of 300 and a recorded offset of 1000, the directory
    // starts at 1200 and 200 bytes were prepended. The range check above keeps this from going
    // negative.
    d.archive_offset = d.start - end->cd_offset;
    return d;
}

struct Extras {
    bool has_aes = false;
    uint16_t aes_method = 0;
    std::optional<std::string> unicode_name;
};

// Writes ZIP64 values straight into e and returns the rest for the caller to apply. Without a
// ZIP64 record the 32-bit values in e stay.
Result<Extras> read_extras(const uint8_t* p, size_t len, std::string_view raw_name, ZipEntry& e,
                           bool offset_in_zip64, bool usize_in_zip64, bool csize_in_zip64) {
    Extras x;
    for (size_t q = 0; q + 4 <= len;) {
        uint16_t id = u16(p + q);
        size_t size = u16(p + q + 2);
        const uint8_t* data = p + q + 4;
        // A record that claims more than what is left ends the walk without an error; what was
        // read before it still counts.
        if (q + 4 + size > len) break;
        q += 4 + size;
        if (id == kExtraZip64) {
            size_t at = 0;
            // The ZIP64 record holds only the fields whose 32-bit form is all ones, in a fixed
            // order. If the uncompressed size and the offset are both there, the offset is read
            // from byte 8; if only the offset is, from byte 0.
            auto take = [&](uint64_t& field) -> bool {
                if (at + 8 > size) return false;
                field = u64(data + at);
                at += 8;
                return true;
            };
            if ((usize_in_zip64 && !take(e.uncompressed_size)) ||
                (csize_in_zip64 && !take(e.compressed_size)) ||
                (offset_in_zip64 && !take(e.header_offset)))
                return invalid_archive("Invalid ZIP64 extra field");
        } else if (id == kExtraAes && size >= 7) {
            x.has_aes = true;
            x.aes_method = u16(data + 5);
        } else if (id == kExtraUnicodePath && size >= 5 && data[0] == 1) {
            // The record carries the CRC-32 of the raw name it was made for. A mismatch means the
            // header name was changed since, so the Unicode name is stale and is ignored.
            uint32_t stored = u32(data + 1);
            uint32_t actual = static_cast<uint32_t>(
                crc32_z(0, reinterpret_cast<const Bytef*>(raw_name.data()), raw_name.size()));
            if (stored == actual)
                x.unicode_name = dizor::utf8_lossy(
                    std::string_view(reinterpret_cast<const char*>(data + 5), size - 5));
        }
    }
    return x;
}

Result<std::vector<ZipEntry>> read_entries(const std::vector<uint8_t>& cd, const Directory& d) {
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<size_t>(d.count));
    size_t p = 0;
    for (uint64_t i = 0; i < d.count; ++i) {
        // p only moves past headers that fit in full, so cd.size() - p cannot wrap.
        if (cd.size() - p < kCentralSize || u32(cd.data() + p) != kCentralSig)
            return invalid_archive("Invalid Central Directory header");
        const uint8_t* h = cd.data() + p;
        size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        if (cd.size() - p - kCentralSize < name_len + extra_len + comment_len)
            return invalid_archive("Invalid Central Directory header");
        ZipEntry e;
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.crc32 = u32(h + 16);
        e.compressed_size = u32(h + 20);
        e.uncompressed_size = u32(h + 24);
        e.header_offset = u32(h + 42);
        std::string_view raw(reinterpret_cast<const char*>(h + kCentralSize), name_len);
        // The three flags are worked out from the 32-bit fields before the call body runs; it may
        // then replace those same fields through e.
        auto extras = read_extras(h + kCentralSize + name_len, extra_len, raw, e,
                                  e.header_offset == 0xFFFFFFFF, e.uncompressed_size == 0xFFFFFFFF,
                                  e.compressed_size == 0xFFFFFFFF);
        if (!extras) return extras.take_error();
        // A Unicode name with a matching checksum wins over both the UTF-8 flag and the guess made
        // from the bytes.
        if (extras->unicode_name)
            e.name = std::move(*extras->unicode_name);
        else
            e.name = entry_name_text(raw, (e.flags & kFlagUtf8) != 0);
        if (extras->has_aes) {
            e.has_aes = true;
            e.method = extras->aes_method;
        }
        if (e.header_offset > UINT64_MAX - d.archive_offset)
            return invalid_archive("Invalid local header offset");
        // Recorded offsets count from the start of the archive proper; from here on header_offset
        // is a position in the file.
        e.header_offset += d.archive_offset;
        entries.push_back(std::move(e));
        p += kCentralSize + name_len + extra_len + comment_len;
    }
    return entries;
}

std::string entry_label(const std::string& name) {
    return "entry \"" + name + "\"";
}

// Where an entry lies in the file: from its local header to the end of its data.
struct Extent {
    uint64_t begin = 0;
    uint64_t end = 0;
    // Position in the entries vector, kept so that the error can name the entry after sorting.
    size_t index = 0;
};

// Overlapping entries let a small archive write the same compressed bytes many times over,
// so every entry must own its bytes. An entry whose local header cannot be read is left to
// open_entry, which answers that entry's own fault when its turn comes.
Result<void> refuse_overlaps(const File& file, const std::vector<ZipEntry>& entries,
                             uint64_t directory_start) {
    std::vector<Extent> extents;
    extents.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        uint8_t h[kLocalSize];
        if (!file.read_exact_at(e.header_offset, h, sizeof h) || u32(h) != kLocalSig) continue;
        // The lengths come from the local header, as its name and extra field may differ in length
        // from those in the directory.
        const uint64_t data_start = e.header_offset + kLocalSize + u16(h + 26) + u16(h + 28);
        if (e.compressed_size > directory_start || data_start > directory_start - e.compressed_size)
            return invalid_archive(entry_label(e.name) + " overlaps the central directory");
        extents.push_back({e.header_offset, data_start + e.compressed_size, i});
    }
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // After sorting, neighbours are enough: if each extent begins at or after the end of the one
    // before, no two can meet. Ends are exclusive, so touching entries pass, while two entries
    // with the same header offset fail.
    for (size_t k = 1; k < extents.size(); ++k)
        if (extents[k].begin < extents[k - 1].end)
            return invalid_archive(entry_label(entries[extents[k].index].name) + " overlaps " +
                                   entry_label(entries[extents[k - 1].index].name));
    return {};
}

} // namespace

Result<std::span<const uint8_t>> EntryReader::next() {
    if (done_) return std::span<const uint8_t>{};
    auto chunk = decoder_->next();
    if (!chunk) return chunk;
    // Checked before the subtraction, which would otherwise wrap, and before the caller gets to
    // see the excess bytes.
    if (chunk->size() > left_)
        return invalid_archive(entry_label(name_) + " holds more data than the size it declares");
    left_ -= chunk->size();
    if (chunk->empty()) {
        // Set before the comparison, so a bad checksum is reported once and later calls return an
        // empty span. Callers must stop at the first error.
        done_ = true;
        if (crc_ != expected_crc_) return fail("Invalid checksum");
        return chunk;
    }
    crc_ = static_cast<uint32_t>(crc32_z(crc_, chunk->data(), chunk->size()));
    return chunk;
}

Result<ZipArchive> ZipArchive::open(File file) {
    auto size = file.size();
    if (!size) return io_failure(size.error());
    auto dir = find_directory(file, *size);
    if (!dir) return dir.take_error();
    // find_directory has made sure that the directory fits before the end record, so this
    // allocation cannot exceed the file size.
    std::vector<uint8_t> cd(static_cast<size_t>(dir->size));
    if (auto r = file.read_exact_at(dir->start, cd.data(), cd.size()); !r)
        return io_failure(r.error());
    auto entries = read_entries(cd, *dir);
    if (!entries) return entries.take_error();
    if (auto r = refuse_overlaps(file, *entries, dir->start); !r) return r.take_error();
    // The file is moved only here, after the helpers that borrow it have finished.
    return ZipArchive(std::move(file), std::move(*entries));
}

Result<EntryReader> ZipArchive::open_entry(size_t index) const {
    if (index >= entries_.size()) return fail("specified file not found in archive");
    const ZipEntry& e = entries_[index];
    if (e.encrypted()) return unsupported_archive("Password required to decrypt file");
    uint8_t h[kLocalSize];
    if (auto r = file_->read_exact_at(e.header_offset, h, sizeof h); !r)
        return io_failure(r.error());
    if (u32(h) != kLocalSig) return invalid_archive("Invalid local file header");
    uint64_t data_start = e.header_offset + kLocalSize + u16(h + 26) + u16(h + 28);
    // For an AES entry the method is already the one from its extra field, so an unsupported
    // method is reported before the password error.
    if (!is_supported_method(e.method))
        return unsupported_archive("Compression method not supported");
    if (e.has_aes) return wrong_password();
    auto source = std::make_unique<FileRange>(*file_, data_start, e.compressed_size);
    return EntryReader(make_decoder(e.method, std::move(source), e.uncompressed_size), e);
}

// Compares size and CRC-32, not the bytes themselves. A file that cannot be opened or read counts
// as not holding the entry. An empty file skips the loop and keeps crc at 0, the CRC-32 of no
// data.
bool file_holds_entry(const std::string& path, const ZipEntry& entry) {
    auto file = File::open_read(path);
    if (!file) return false;
    auto size = file->size();
    if (!size || *size != entry.uncompressed_size) return false;
    std::vector<uint8_t> buf(1 << 16);
    uint32_t crc = 0;
    for (uint64_t at = 0; at < *size;) {
        auto got = file->read_at(at, buf.data(), buf.size());
        // A read of zero bytes before the known size means the file has shrunk; without this test
        // the loop would not end.
        if (!got || *got == 0) return false;
        crc = static_cast<uint32_t>(crc32_z(crc, buf.data(), *got));
        at += *got;
    }
    return crc == entry.crc32;
}

} // namespace dizor::archive
