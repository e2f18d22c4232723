// libFuzzer target: the first byte picks the format (PNG, JPEG, GIF, BMP), the rest is the
// file. Each image is decoded; small ones go on through the whole thumbnail step (Lanczos3
// and PNG writing).
#include "imaging/decode.hpp"
#include "imaging/thumbnail.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const char* const kFormats[] = {"png", "jpg", "gif", "bmp"};

// Per process, so that parallel jobs do not share files.
std::string scratch(const char* name) {
    return "/dev/shm/dizor-image-fuzz-" + std::to_string(getpid()) + "-" + name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string ext = kFormats[data[0] % 4];
    const std::string source = scratch("in.") + ext, dest = scratch("out.png");
    std::FILE* f = std::fopen(source.c_str(), "wb");
    if (!f || std::fwrite(data + 1, 1, size - 1, f) != size - 1 || std::fclose(f) != 0)
        std::abort();
    auto decoded = dizor::imaging::decode_image(source);
    // Resampling a large image takes long under the sanitizers and runs no other code than
    // a small one, so only small images go on through the whole step.
    if (!decoded || std::uint64_t{decoded->image.width} * decoded->image.height > (1u << 20))
        return 0;
    // In this process: the helper that the app runs calls the same function.
    std::FILE* out = std::fopen(dest.c_str(), "wb");
    if (!out) std::abort();
    (void)dizor::imaging::write_thumbnail(source, ext, out);
    std::fclose(out);
    return 0;
}
