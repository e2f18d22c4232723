// Makes one import thumbnail in a process of its own, for the app: decoding a hostile image may
// take any amount of memory or time, so the limits are set before the file is opened, and the
// app kills this process at its deadline.
// Usage: dizor-thumbnailer MEMORY_BYTES CPU_SECONDS EXTENSION SOURCE
// Writes the PNG to standard output and exits 0, or exits 1 with the reason on standard error.
#include "imaging/thumbnail.hpp"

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
    rlim_t memory = 0, cpu_seconds = 0;
    if (argc != 5 || !parse(argv[1], memory) || !parse(argv[2], cpu_seconds)) {
        std::fprintf(stderr, "usage: %s MEMORY_BYTES CPU_SECONDS EXTENSION SOURCE\n", argv[0]);
        return 2;
    }
    // No core file of a hostile decode, and no file written but the pipe we answer on.
    if (!limit(RLIMIT_AS, memory) || !limit(RLIMIT_CPU, cpu_seconds) || !limit(RLIMIT_CORE, 0) ||
        !limit(RLIMIT_FSIZE, 0)) {
        std::perror("setrlimit");
        return 1;
    }
    auto made = dizor::imaging::write_thumbnail(argv[4], argv[3], stdout);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
