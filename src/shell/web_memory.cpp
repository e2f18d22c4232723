#include "web_memory.hpp"

#include <algorithm>
#include <unistd.h>

namespace dizor::shell {

namespace {
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMostMiB = 4096;
constexpr std::uint64_t kUnknownMiB = 2048;
} // namespace

std::uint32_t web_memory_limit_mib(std::uint64_t physical_bytes) {
    if (physical_bytes == 0) return kUnknownMiB;
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, std::min(kMostMiB, physical_bytes / kMiB / 2)));
}

std::uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

} // namespace dizor::shell
