#include "base/file.hpp"
#include "imaging/decode.hpp"
#include "imaging/lanczos.hpp"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

// libjpeg reports errors through error_exit, which longjmps back here. The functions that call
// setjmp hold only trivially destructible locals; everything with a destructor lives in the
// caller, so a jump never skips a destructor.

namespace dizor::imaging {
namespace {

// A hostile progressive file can hold thousands of tiny scans, each a pass over the image.
constexpr int kMaxScans = 500;

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void on_jpeg_message(j_common_ptr) {}

// Entropy data that stops early or does not decode leaves blocks of grey: no thumbnail then.
// Other warnings (stray bytes between segments, which some cameras write) are let pass.
void on_jpeg_emit(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE)) on_jpeg_error(cinfo);
}

void on_jpeg_progress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->progressive_mode && dinfo->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "too many progressive scans");
        std::longjmp(err->jump, 1);
    }
}

// Reads from a stream; unlike libjpeg's own, the end of the file before the image is complete
// is an error rather than grey padding.
struct FileSource {
    jpeg_source_mgr mgr;
    std::FILE* file;
    JOCTET* buffer;
    std::size_t capacity;
};

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    const std::size_t n = std::fread(src->buffer, 1, src->capacity, src->file);
    if (n == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
    src->mgr.next_input_byte = src->buffer;
    src->mgr.bytes_in_buffer = n;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    while (count > static_cast<long>(src->mgr.bytes_in_buffer)) {
        count -= static_cast<long>(src->mgr.bytes_in_buffer);
        source_fill(cinfo);
    }
    if (count > 0) {
        src->mgr.next_input_byte += count;
        src->mgr.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    FileSource source{};
    jpeg_progress_mgr progress{};
    std::vector<JOCTET> buffer = std::vector<JOCTET>(64 * 1024);
    bool created = false;
    ~JpegDecoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

struct JpegHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    J_COLOR_SPACE color_space = JCS_UNKNOWN;
    bool adobe = false;
};

bool read_jpeg_header(JpegDecoder& d, std::FILE* file, JpegHeader& header) {
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = on_jpeg_error;
    d.err.mgr.output_message = on_jpeg_message;
    d.err.mgr.emit_message = on_jpeg_emit;
    if (setjmp(d.err.jump)) return false;
    d.created = true; // destroying a half-created struct is safe
    jpeg_create_decompress(&d.cinfo);

    d.source.file = file;
    d.source.buffer = d.buffer.data();
    d.source.capacity = d.buffer.size();
    d.source.mgr.init_source = source_init;
    d.source.mgr.fill_input_buffer = source_fill;
    d.source.mgr.skip_input_data = source_skip;
    d.source.mgr.resync_to_restart = jpeg_resync_to_restart;
    d.source.mgr.term_source = source_term;
    d.cinfo.src = &d.source.mgr;
    d.progress.progress_monitor = on_jpeg_progress;
    d.cinfo.progress = &d.progress;

    jpeg_read_header(&d.cinfo, TRUE);
    header.width = d.cinfo.image_width;
    header.height = d.cinfo.image_height;
    header.components = d.cinfo.num_components;
    header.color_space = d.cinfo.jpeg_color_space;
    header.adobe = d.cinfo.saw_Adobe_marker;
    return true;
}

// Four-channel files hold CMYK (or YCCK, which libjpeg turns into CMYK); Adobe's writers
// store the inks inverted, and mark such files with their APP14 segment.
void cmyk_to_rgb(const JSAMPLE* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

bool read_jpeg_pixels(JpegDecoder& d, J_COLOR_SPACE out_space, unsigned scale_num, bool adobe,
                      Image& image, JSAMPLE* cmyk_row) {
    if (setjmp(d.err.jump)) return false;
    j_decompress_ptr cinfo = &d.cinfo;
    cinfo->out_color_space = out_space;
    cinfo->scale_num = scale_num;
    cinfo->scale_denom = 8;
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(cinfo);
    const int out_components = out_space == JCS_CMYK ? 4 : image.channels;
    if (cinfo->output_width != image.width || cinfo->output_height != image.height ||
        cinfo->output_components != out_components) {
        std::snprintf(d.err.message, sizeof d.err.message, "unexpected output size");
        return false;
    }
    if (cmyk_row) {
        while (cinfo->output_scanline < cinfo->output_height) {
            const std::uint32_t y = cinfo->output_scanline;
            JSAMPROW rows[1] = {cmyk_row};
            if (jpeg_read_scanlines(cinfo, rows, 1) != 1) return false;
            cmyk_to_rgb(cmyk_row, image.row(y), image.width, adobe);
        }
        return true;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[16];
        const std::uint32_t y = cinfo->output_scanline;
        const std::uint32_t count = std::min<std::uint32_t>(16, image.height - y);
        for (std::uint32_t i = 0; i < count; ++i)
            rows[i] = image.row(y + i);
        if (jpeg_read_scanlines(cinfo, rows, count) == 0) return false;
    }
    return true;
}

std::uint32_t scaled(std::uint32_t length, unsigned scale_num) {
    return static_cast<std::uint32_t>((std::uint64_t{length} * scale_num + 7) / 8);
}

// The smallest DCT scale (1/8, 1/4, 1/2) that keeps both sides at least about twice the
// thumbnail's; the Lanczos pass then does the rest, and the result looks the same.
unsigned choose_scale(const JpegHeader& header, std::uint32_t box) {
    if (box == 0) return 8;
    const Size target = fit_size({header.width, header.height}, box);
    for (unsigned num : {1u, 2u, 4u}) {
        if (scaled(header.width, num) >= kShrinkOversample * target.width &&
            scaled(header.height, num) >= kShrinkOversample * target.height)
            return num;
    }
    return 8;
}

Error jpeg_failure(const JpegDecoder& d) {
    return fail(std::string("JPEG: ") + (d.err.message[0] ? d.err.message : "cannot decode"));
}

} // namespace

Result<Decoded> decode_jpeg(const std::filesystem::path& path, const DecodeOptions& options) {
    auto file = open_stream(path, "rb");
    if (!file) return file.take_error();

    JpegDecoder d;
    JpegHeader header;
    if (!read_jpeg_header(d, file->get(), header)) return jpeg_failure(d);

    J_COLOR_SPACE out_space = JCS_UNKNOWN;
    unsigned channels = 0;
    if (header.components == 1 && header.color_space == JCS_GRAYSCALE) {
        out_space = JCS_GRAYSCALE, channels = 1;
    } else if (header.components == 3 &&
               (header.color_space == JCS_YCbCr || header.color_space == JCS_RGB)) {
        out_space = JCS_RGB, channels = 3;
    } else if (header.components == 4 &&
               (header.color_space == JCS_CMYK || header.color_space == JCS_YCCK)) {
        out_space = JCS_CMYK, channels = 3;
    } else {
        return fail("JPEG: unsupported colour space");
    }
    // The allowance is judged on the file's full size, whatever scale we then decode at.
    if (!within_allowance(header.width, header.height, channels)) return fail(kTooLarge);

    const unsigned num = choose_scale(header, options.shrink_box);
    auto image = allocate_image(scaled(header.width, num), scaled(header.height, num), channels, 8);
    if (!image) return image.take_error();
    std::vector<JSAMPLE> cmyk_row(out_space == JCS_CMYK ? std::size_t{image->width} * 4 : 0);
    if (!read_jpeg_pixels(d, out_space, num, header.adobe, *image,
                          cmyk_row.empty() ? nullptr : cmyk_row.data()))
        return jpeg_failure(d);

    Decoded out;
    out.full = {header.width, header.height};
    out.extent_width = header.width * (num / 8.0);
    out.extent_height = header.height * (num / 8.0);
    out.image = std::move(*image);
    return out;
}

} // namespace dizor::imaging
