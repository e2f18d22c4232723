// Makes one import thumbnail, or one picture drawn at the size the page shows it, in a process
// of its own, for the app: decoding a hostile image or drawing a hostile SVG may take any amount
// of memory or time, so the limits are set before the file is opened, and the app kills this
// process at its deadline.
// Usage: dizor-thumbnailer MEMORY_BYTES CPU_SECONDS EXTENSION SOURCE [WIDTH HEIGHT]
// With a box (a HEIGHT of 0 bounds the width only) the picture is fitted into it; without, it
// becomes a thumbnail. Writes the PNG to standard output and exits 0, or exits 1 with the
// reason on standard error.
#include "imaging/picture_render.hpp"
#include "imaging/thumbnail.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

bool limit(int resource, rlim_t value) {
    const rlimit r{value, value};
    return ::setrlimit(resource, &r) == 0;
}

bool parse(const char* text, rlim_t& value) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return false;
    value = static_cast<rlim_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    rlim_t memory = 0, cpu_seconds = 0, width = 0, height = 0;
    const bool boxed = argc == 7;
    if ((argc != 5 && !boxed) || !parse(argv[1], memory) || !parse(argv[2], cpu_seconds) ||
        (boxed &&
         (!parse(argv[5], width) || !parse(argv[6], height) ||
          width > dizor::imaging::kMaxRenderSide || height > dizor::imaging::kMaxRenderSide))) {
        std::fprintf(stderr, "usage: %s MEMORY_BYTES CPU_SECONDS EXTENSION SOURCE [WIDTH HEIGHT]\n",
                     argv[0]);
        return 2;
    }
    // No core file of a hostile decode, and no file written but the pipe we answer on.
    if (!limit(RLIMIT_AS, memory) || !limit(RLIMIT_CPU, cpu_seconds) || !limit(RLIMIT_CORE, 0) ||
        !limit(RLIMIT_FSIZE, 0)) {
        std::perror("setrlimit");
        return 1;
    }
    // A library that caches to disk (fontconfig) gets a failed write instead of the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    const dizor::imaging::RenderBox box{static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height)};
    auto made = boxed ? dizor::imaging::write_render(argv[4], argv[3], box, stdout)
                      : dizor::imaging::write_thumbnail(argv[4], argv[3], stdout);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return dizor::imaging::over_limits(made.error()) ? dizor::imaging::kHelperOverLimits
                                                         : dizor::imaging::kHelperUnreadable;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
