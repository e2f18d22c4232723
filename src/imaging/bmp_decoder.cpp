/*
 * Turns a bitmap file into an 8-bit image in one pass over a single open stream. The header is
 * parsed into a checked BmpHeader first, and the later steps size their buffers and offsets from
 * it without validating it again. Next come the channel masks, the size limits and the palette,
 * and then one of two pixel readers fills the image row by row. The steps share the stream
 * position, so the decoder seeks to the palette and again to the pixel data. Failures come back as
 * error values, not as a partly filled image.
 */
#include "base/file.hpp"
#include "imaging/decode.hpp"

#include <sys/stat.h>

#include <array>
#include <bit>
#include <vector>

// Windows and OS/2 bitmaps: 1, 4 and 8 bits with a palette (RLE8 and RLE4 too), 16 and 32 bits
// with bit fields, 24 bits; bottom-up or top-down. Output is RGB, or RGBA for a bit-field image
// whose header gives an alpha mask.

namespace dizor::imaging {
namespace {

// These values are compared directly with the number stored in the header, so they must not be
// renumbered.
enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
// The top byte is widened before the shift, because shifting a promoted int by 24 could reach the
// sign bit.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// A short read counts as failure, whether it comes from end of file or an I/O error. Asking for
// zero bytes succeeds, which an empty palette relies on.
bool read_exact(std::FILE* file, std::uint8_t* out, std::size_t n) {
    return std::fread(out, 1, n, file) == n;
}

// One channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    // A zero mask leaves all three members zero, and the channel then reads as 0 for every pixel.
    std::uint32_t mask = 0;
    int shift = 0;
    // 64 bits wide so that v * 255 cannot overflow even when a mask covers all 32 bits.
    std::uint64_t max = 0;

    static Result<Field> from_mask(std::uint32_t mask) {
        Field f;
        if (mask == 0) return f;
        f.mask = mask;
        f.shift = std::countr_zero(mask);
        const std::uint32_t bits = mask >> f.shift;
        // A run of ones plus one shares no bit with the run: 0b111 & 0b1000 is 0, but 0b101 &
        // 0b110 is 0b100 and is refused. For a full 32-bit mask the addition wraps to 0, which
        // passes.
        if ((bits & (bits + 1)) != 0) return fail("BMP: bit-field mask is not contiguous");
        f.max = bits;
        return f;
    }
    // Rescales with rounding to nearest. With mask 0x7C00 the shift is 10 and max is 31, so a
    // stored 16 becomes (4080 + 15) / 31 = 132, and 31 becomes 255.
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// The header variants reduced to one form. Once read_header succeeds, width and height are at
// least 1, the bit count suits the compression, and data_offset is not below palette_offset.
struct BmpHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    unsigned bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t data_offset = 0;
    std::uint32_t palette_offset = 0;
    std::uint32_t palette_entry = 4; // bytes per palette entry (3 for the oldest header)
    std::uint32_t colors_used = 0;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    bool bit_fields = false;
};

// Reads forward from the start of the file and leaves the stream just behind the header, or behind
// the masks that follow it.
Result<BmpHeader> read_header(std::FILE* file) {
    std::uint8_t head[18];
    if (!read_exact(file, head, sizeof head)) return fail("BMP: truncated header");
    if (head[0] != 'B' || head[1] != 'M') return fail("BMP: not a bitmap");
    BmpHeader h;
    h.data_offset = le32(head + 10);
    const std::uint32_t info_size = le32(head + 14);

    // Header bytes keep their own offsets here: the size field was already read with head, so
    // reading resumes at info + 4. Fields that a shorter header lacks stay zero.
    std::uint8_t info[124] = {};
    if (info_size == 12) {
        if (!read_exact(file, info + 4, 8)) return fail("BMP: truncated header");
        h.width = le16(info + 4);
        h.height = le16(info + 6);
        h.bpp = le16(info + 10);
        h.palette_entry = 3;
    } else if (info_size == 16 || info_size == 40 || info_size == 52 || info_size == 56 ||
               info_size == 64 || info_size == 108 || info_size == 124) {
        if (!read_exact(file, info + 4, info_size - 4)) return fail("BMP: truncated header");
        const auto width = static_cast<std::int32_t>(le32(info + 4));
        const auto height = static_cast<std::int32_t>(le32(info + 8));
        // INT32_MIN is refused because its negation below would overflow.
        if (width <= 0 || height == 0 || height == INT32_MIN) return fail("BMP: bad image size");
        h.width = static_cast<std::uint32_t>(width);
        // A negative height marks rows stored from the top. The sign is kept in this flag and the
        // height itself becomes positive.
        h.top_down = height < 0;
        h.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
        h.bpp = le16(info + 14);
        // The 16-byte header ends before this field, so such a file keeps the default kRgb and a
        // colour count of 0.
        if (info_size >= 20) h.compression = le32(info + 16);
        if (info_size >= 36) h.colors_used = le32(info + 32);
        const bool os2 = info_size == 16 || info_size == 64;
        // OS/2 reuses 3 and 4 for Huffman and RLE24, which are not decoded here.
        if (os2 && h.compression != kRgb && h.compression != kRle8 && h.compression != kRle4)
            return fail("BMP: unsupported compression");
        // The masks mean something only to a bit-field image; writers leave anything there.
        const bool masks_used = h.compression == kBitFields || h.compression == kAlphaBitFields;
        // The longer headers hold the masks inside themselves from offset 40; the alpha mask is
        // present only from 56 bytes on.
        if (!os2 && info_size >= 52 && masks_used)
            for (int i = 0; i < (info_size >= 56 ? 4 : 3); ++i)
                h.masks[i] = le32(info + 40 + 4 * i);
    } else {
        return fail("BMP: unsupported header");
    }
    if (h.width == 0 || h.height == 0) return fail("BMP: bad image size");

    h.palette_offset = 14 + info_size;
    h.bit_fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (h.bit_fields && info_size == 40) {
        // The masks follow the header; three of them, or four with an alpha mask.
        const int count = h.compression == kAlphaBitFields ? 4 : 3;
        std::uint8_t raw[16];
        if (!read_exact(file, raw, 4u * count)) return fail("BMP: truncated header");
        for (int i = 0; i < count; ++i)
            h.masks[i] = le32(raw + 4 * i);
        // The masks take up file space ahead of the palette position, so the offset check below
        // must count them too.
        h.palette_offset += 4u * count;
    }

    const unsigned b = h.bpp;
    bool valid = false;
    switch (h.compression) {
    case kRgb:
        valid = b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32;
        break;
    case kRle8:
        valid = b == 8;
        break;
    case kRle4:
        valid = b == 4;
        break;
    case kBitFields:
    case kAlphaBitFields:
        valid = b == 16 || b == 32;
        break;
    default:
        return fail("BMP: unsupported compression");
    }
    if (!valid) return fail("BMP: unsupported bit count for its compression");
    // Plain 16-bit pixels are read as 5-5-5 and plain 32-bit ones as 8-8-8 through the same Field
    // code as explicit masks. The zero alpha mask means their spare bits are ignored.
    if (!h.bit_fields) {
        if (b == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
        if (b == 32) h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    }
    // A 16-bit pixel never has higher bits set, so a wider mask would scale against a maximum the
    // channel cannot reach.
    if (b == 16)
        for (auto m : h.masks)
            if (m > 0xFFFF) return fail("BMP: bit-field mask wider than the pixel");
    // read_palette subtracts these two as unsigned numbers and depends on this order to avoid
    // wrapping around.
    if (h.data_offset < h.palette_offset) return fail("BMP: bad pixel data offset");
    return h;
}

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

// Entries missing from a short palette stay black.
Result<Palette> read_palette(std::FILE* file, const BmpHeader& h) {
    Palette palette{};
    // Deeper pixels hold their colours directly, so the stream is not touched and the palette goes
    // unused.
    if (h.bpp > 8) return palette;
    std::uint32_t count = 1u << h.bpp;
    // Zero means the full count for the bit depth, and a larger number than the depth can index is
    // cut down to it.
    if (h.colors_used != 0 && h.colors_used < count) count = h.colors_used;
    // The palette must also end before the pixel data. With 4 bits, an offset of 54 and data at
    // 118, (118 - 54) / 4 gives room for all 16 entries.
    count = std::min(count, (h.data_offset - h.palette_offset) / h.palette_entry);
    std::vector<std::uint8_t> raw(std::size_t{count} * h.palette_entry);
    if (std::fseek(file, static_cast<long>(h.palette_offset), SEEK_SET) != 0 ||
        !read_exact(file, raw.data(), raw.size()))
        return fail("BMP: truncated palette");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = raw.data() + std::size_t{i} * h.palette_entry;
        // Entries are stored blue, green, red; a fourth byte, if there is one, is skipped.
        palette[i] = {e[2], e[1], e[0]};
    }
    return palette;
}

struct Fields {
    Field r, g, b, a;
};

// Converts one stored row to output order. The palette and 24-bit cases write 3 bytes per pixel
// whatever channels says, which fits because a 4-channel image needs bit fields and so 16 or 32
// bits.
void convert_row(const std::uint8_t* in, std::uint8_t* out, const BmpHeader& h,
                 const Palette& palette, const Fields& f, unsigned channels) {
    const std::uint32_t w = h.width;
    switch (h.bpp) {
    case 1:
    case 4:
    case 8: {
        const unsigned per_byte = 8 / h.bpp, mask = (1u << h.bpp) - 1;
        for (std::uint32_t x = 0; x < w; ++x, out += 3) {
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1
            // by 0; at 1 bit, x = 0 shifts by 7.
            const unsigned shift = 8 - h.bpp * (x % per_byte + 1);
            const auto& c = palette[(in[x / per_byte] >> shift) & mask];
            out[0] = c[0], out[1] = c[1], out[2] = c[2];
        }
        break;
    }
    case 24:
        for (std::uint32_t x = 0; x < w; ++x, in += 3, out += 3)
            out[0] = in[2], out[1] = in[1], out[2] = in[0];
        break;
    default: {
        const unsigned step = h.bpp / 8;
        for (std::uint32_t x = 0; x < w; ++x, in += step, out += channels) {
            const std::uint32_t px = step == 2 ? le16(in) : le32(in);
            out[0] = f.r(px), out[1] = f.g(px), out[2] = f.b(px);
            if (channels == 4) out[3] = f.a(px);
        }
        break;
    }
    }
}

Result<void> read_uncompressed(std::FILE* file, const BmpHeader& h, const Palette& palette,
                               const Fields& fields, Image& image) {
    // Rows are padded to 4 bytes. A width of 5 at 24 bits is 120 bits, giving a stride of 16 and
    // 15 bytes of real pixels. The 64-bit product keeps large widths from overflowing.
    const std::uint64_t stride = (std::uint64_t{h.width} * h.bpp + 31) / 32 * 4;
    const std::uint64_t last_row = (std::uint64_t{h.width} * h.bpp + 7) / 8;
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t i = 0; i < h.height; ++i) {
        // The last row's padding may be missing.
        const std::size_t want = i + 1 == h.height ? last_row : stride;
        if (!read_exact(file, row.data(), want)) return fail("BMP: pixel data is truncated");
        // Bottom-up files store the lowest row first: with height 3, stored row 0 goes to image
        // row 2.
        const std::uint32_t y = h.top_down ? i : h.height - 1 - i;
        convert_row(row.data(), image.row(y), h, palette, fields, image.channels);
    }
    return {};
}

// Run-length data: pixels that the runs skip stay black.
Result<void> read_rle(std::FILE* file, const BmpHeader& h, const Palette& palette, Image& image) {
    const bool four = h.compression == kRle4;
    std::uint64_t x = 0, i = 0; // column, and row counted from the first stored row
    // Pixels outside the image are dropped but still advance the column. A run that is too long
    // therefore never wraps into the next row; only an end-of-line code resets x.
    const auto put = [&](unsigned index) {
        if (x < h.width && i < h.height) {
            const std::uint32_t y = h.top_down ? std::uint32_t(i) : h.height - 1 - std::uint32_t(i);
            std::uint8_t* out = image.row(y) + x * 3;
            const auto& c = palette[index];
            out[0] = c[0], out[1] = c[1], out[2] = c[2];
        }
        ++x;
    };
    std::uint8_t pair[2];
    // The longest literal run is 255 bytes plus one of padding, which exactly fills this.
    std::uint8_t literal[256];
    while (i < h.height) {
        if (!read_exact(file, pair, 2)) return fail("BMP: pixel data is truncated");
        if (pair[0] > 0) {
            // In the 4-bit form the two halves of the byte alternate, high half first: the pair 05
            // 3A gives 3, A, 3, A, 3.
            for (unsigned n = 0; n < pair[0]; ++n)
                put(four ? (n % 2 ? pair[1] & 0x0F : pair[1] >> 4) : pair[1]);
            continue;
        }
        switch (pair[1]) {
        case 0:
            x = 0, ++i;
            break;
        case 1:
            return {};
        case 2: {
            std::uint8_t delta[2];
            if (!read_exact(file, delta, 2)) return fail("BMP: pixel data is truncated");
            // A delta moves right and onward in stored order, which is upwards in a bottom-up
            // image. It may leave the image; put and the loop condition handle that.
            x += delta[0], i += delta[1];
            break;
        }
        default: {
            const unsigned count = pair[1];
            // Five 4-bit pixels take 3 bytes, and the read below fetches 4 to stay aligned.
            const unsigned bytes = four ? (count + 1) / 2 : count;
            // Literal runs are padded to a 16-bit boundary.
            if (!read_exact(file, literal, bytes + (bytes & 1)))
                return fail("BMP: pixel data is truncated");
            for (unsigned n = 0; n < count; ++n)
                put(four ? (n % 2 ? literal[n / 2] & 0x0F : literal[n / 2] >> 4) : literal[n]);
            break;
        }
        }
    }
    return {};
}

} // namespace

Result<Image> decode_bmp(const std::filesystem::path& path) {
    auto opened = open_stream(path, "rb");
    if (!opened) return opened.take_error();
    std::FILE* file = opened->get();
    auto header = read_header(file);
    if (!header) return header.take_error();
    const BmpHeader& h = *header;

    Fields fields;
    for (auto [field, mask] :
         {std::pair{&fields.r, h.masks[0]}, std::pair{&fields.g, h.masks[1]},
          std::pair{&fields.b, h.masks[2]}, std::pair{&fields.a, h.masks[3]}}) {
        auto f = Field::from_mask(mask);
        if (!f) return f.take_error();
        *field = *f;
    }
    // Alpha is output only for bit fields with an alpha mask, so the fourth byte of plain 32-bit
    // pixels is dropped.
    const unsigned channels = h.bit_fields && h.masks[3] != 0 ? 4 : 3;
    if (!within_allowance(h.width, h.height, channels)) return fail(kTooLarge);

    // Run-length data has no length that follows from the image size, so the file size check
    // applies only to the other forms.
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    if (!rle) {
        // Refuse a file too short for its pixels before allocating for them.
        struct stat st {};
        const std::uint64_t stride = (std::uint64_t{h.width} * h.bpp + 31) / 32 * 4;
        // All rows but the last count with padding, matching what read_uncompressed asks for.
        // Height is at least 1 here, so the subtraction cannot wrap.
        const std::uint64_t needed =
            h.data_offset + stride * (h.height - 1) + (std::uint64_t{h.width} * h.bpp + 7) / 8;
        if (fstat(fileno(file), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < needed)
            return fail("BMP: pixel data is truncated");
    }

    auto palette = read_palette(file, h);
    if (!palette) return palette.take_error();
    auto image = allocate_image(h.width, h.height, channels, 8);
    if (!image) return image.take_error();
    // The stream stands behind the header or the palette at this point, and a gap may lie before
    // the pixels.
    if (std::fseek(file, static_cast<long>(h.data_offset), SEEK_SET) != 0)
        return fail("BMP: bad pixel data offset");
    auto done = rle ? read_rle(file, h, *palette, *image)
                    : read_uncompressed(file, h, *palette, fields, *image);
    if (!done) return done.take_error();
    return image;
}

} // namespace dizor::imaging
