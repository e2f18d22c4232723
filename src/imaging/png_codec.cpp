#include "imaging/png_codec.hpp"

#include "base/file.hpp"
#include "imaging/decode.hpp"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>

// libpng reports errors by longjmp. Every function below that calls setjmp holds only trivially
// destructible locals, and everything with a destructor lives in its caller, so a jump never
// skips a destructor.

namespace dizor::imaging {
namespace {

struct PngMessage {
    char text[200] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngMessage*>(png_get_error_ptr(png));
    if (out) std::snprintf(out->text, sizeof out->text, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 0; // after the expansions set below
    unsigned depth = 0;
    int passes = 1;
};

// A thumbnail needs only the image, its palette and its transparency. Every other chunk is
// skipped unread (text and profiles are never inflated, none is kept, however many there
// are), and what libpng still allocates for one chunk stays small.
void skip_ancillary_chunks(png_structp png) {
    static constexpr png_byte kSkipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0"
                                           "pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    constexpr int kCount = sizeof kSkipped / 5;
    constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, kCount);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
}

// Reads the chunks before the image data and sets the expansions to the layout we keep:
// palette to RGB, transparency chunk to alpha, grey below 8 bits to 8 bits, 16 bits kept.
bool read_png_header(png_structp png, png_infop info, std::FILE* file, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // No bound on width or height of our own; the decoded-size allowance applies instead.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    skip_ancillary_chunks(png);
    png_read_info(png, info);

    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
        header.channels = has_trns ? 2 : 1;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        header.channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB:
        header.channels = has_trns ? 4 : 3;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        header.channels = 4;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        header.channels = has_trns ? 4 : 3;
        break;
    default:
        return false;
    }
    header.depth = bit_depth == 16 ? 16 : 8;

    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (has_trns) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    header.passes = png_set_interlace_handling(png);
    return true;
}

bool read_png_rows(png_structp png, png_infop info, const PngHeader& header, Image& image) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != header.channels ||
        png_get_bit_depth(png, info) != header.depth ||
        png_get_rowbytes(png, info) != image.row_bytes())
        return false;
    // Row by row, so no table of row pointers is needed even for very tall images.
    for (int pass = 0; pass < header.passes; ++pass)
        for (std::uint32_t y = 0; y < header.height; ++y)
            png_read_row(png, image.row(y), nullptr);
    return true;
}

bool write_png_stream(png_structp png, png_infop info, std::FILE* file, const Image& image) {
    if (setjmp(png_jmpbuf(png))) return false;
    static constexpr int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                          PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, image.depth, kColorTypes[image.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    if (image.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.row(y));
    png_write_end(png, nullptr);
    return true;
}

Error png_failure(const char* what, const PngMessage& message) {
    return fail(std::string(what) + (message.text[0] ? std::string(": ") + message.text : ""));
}

} // namespace

Result<Image> decode_png(const std::filesystem::path& path) {
    auto file = open_stream(path, "rb");
    if (!file) return file.take_error();

    PngMessage message;
    PngReader reader;
    reader.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
    if (!reader.png) return fail("PNG: out of memory");
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return fail("PNG: out of memory");

    PngHeader header;
    if (!read_png_header(reader.png, reader.info, file->get(), header))
        return png_failure("PNG: bad header", message);

    auto image = allocate_image(header.width, header.height, header.channels, header.depth);
    if (!image) return image.take_error();
    if (!read_png_rows(reader.png, reader.info, header, *image))
        return png_failure("PNG: bad image data", message);
    return image;
}

namespace {

Result<void> check_layout(const Image& image) {
    if (image.channels < 1 || image.channels > 4 || (image.depth != 8 && image.depth != 16) ||
        image.width == 0 || image.height == 0)
        return fail("PNG: unsupported pixel layout");
    return {};
}

Result<void> encode_png(const Image& image, std::FILE* out) {
    PngMessage message;
    PngWriter writer;
    writer.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.info || !write_png_stream(writer.png, writer.info, out, image))
        return png_failure("PNG: encoding failed", message);
    return {};
}

} // namespace

Result<void> write_png(const Image& image, std::FILE* out) {
    if (auto r = check_layout(image); !r) return r;
    return encode_png(image, out);
}

Result<void> write_png(const Image& image, const std::filesystem::path& dest) {
    if (auto r = check_layout(image); !r) return r;

    char buffer[8192]; // outlives the stream, which is closed below
    auto opened = open_stream(dest, "wb");
    if (!opened) return opened.take_error();
    Stream file = std::move(*opened);
    std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);

    auto encoded = encode_png(image, file.get());
    // Bytes still in the buffer are written here; losing them leaves an unreadable thumbnail.
    const bool closed = std::fclose(file.release()) == 0;
    if (!encoded) return encoded;
    if (!closed) return fail(dest.string() + ": " + std::strerror(errno));
    return {};
}

} // namespace dizor::imaging
