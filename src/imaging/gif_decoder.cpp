#include "base/file.hpp"
#include "imaging/decode.hpp"

#include <gif_lib.h>

#include <array>
#include <vector>

namespace dizor::imaging {
namespace {

int read_from_file(GifFileType* gif, GifByteType* buffer, int length) {
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(length),
                                       static_cast<std::FILE*>(gif->UserData)));
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

Error gif_failure(int code) {
    const char* text = GifErrorString(code);
    return fail(std::string("GIF: ") + (text ? text : "cannot decode"));
}

// Reads up to the first image descriptor; answers the transparent index of its graphic
// control block, or -1.
Result<int> skip_to_first_frame(GifFileType* gif) {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_failure(gif->Error);
        if (type == IMAGE_DESC_RECORD_TYPE) return transparent;
        if (type == TERMINATE_RECORD_TYPE) return fail("GIF: no image in the file");
        if (type != EXTENSION_RECORD_TYPE) return fail("GIF: unexpected record");
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_failure(gif->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock gcb{};
            if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
        }
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_failure(gif->Error);
        }
    }
}

} // namespace

// The first frame only, on a canvas of the logical screen's size that stays transparent black
// where the frame does not reach.
Result<Image> decode_gif(const std::filesystem::path& path) {
    auto file = open_stream(path, "rb");
    if (!file) return file.take_error();
    int error = 0;
    GifHandle gif(DGifOpen(file->get(), read_from_file, &error));
    if (!gif) return gif_failure(error);

    auto canvas = allocate_image(static_cast<std::uint32_t>(gif->SWidth),
                                 static_cast<std::uint32_t>(gif->SHeight), 4, 8);
    if (!canvas) return canvas.take_error();

    auto transparent = skip_to_first_frame(gif.get());
    if (!transparent) return transparent.take_error();
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_failure(gif->Error);

    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return fail("GIF: no colour table");
    // Indices beyond the colour table stay transparent black.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        palette[i] = {c.Red, c.Green, c.Blue,
                      static_cast<std::uint8_t>(i == *transparent ? 0 : 255)};
    }

    if (frame.Width <= 0 || frame.Height <= 0) return canvas;
    // The frame is decoded whole, also where it overhangs the screen: a tiny file could
    // otherwise cost seconds of decoding for a canvas of one pixel.
    if (!within_allowance(std::uint32_t(frame.Width), std::uint32_t(frame.Height), 4))
        return fail(kTooLarge);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    const auto frame_row = [&](int i) {
        if (!frame.Interlace) return i;
        // Passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        const int h = frame.Height;
        const int pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
        if (i < pass1) return i * 8;
        if ((i -= pass1) < pass2) return 4 + i * 8;
        if ((i -= pass2) < pass3) return 2 + i * 4;
        return 1 + (i - pass3) * 2;
    };
    const long screen_w = gif->SWidth, screen_h = gif->SHeight;
    for (int i = 0; i < frame.Height; ++i) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
            return gif_failure(gif->Error);
        const long y = long{frame.Top} + frame_row(i);
        if (y < 0 || y >= screen_h || frame.Left >= screen_w) continue;
        const long visible = std::min<long>(frame.Width, screen_w - frame.Left);
        std::uint8_t* out =
            canvas->row(static_cast<std::uint32_t>(y)) + std::size_t(frame.Left) * 4;
        for (long x = 0; x < visible; ++x, out += 4) {
            const auto& c = palette[line[static_cast<std::size_t>(x)]];
            out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = c[3];
        }
    }
    return canvas;
}

} // namespace dizor::imaging
