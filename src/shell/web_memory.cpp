/*
 * Works out the web process's memory ceiling and measures what processes hold. The numbers come
 * from sysconf and from status text the caller passes in. Zero stands for "unknown" in the
 * physical size and leads to a fixed ceiling.
 */
#include "web_memory.hpp"

#include <algorithm>
#include <charconv>
#include <unistd.h>

namespace dizor::shell {

namespace {
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kMostMiB = 4096;
constexpr std::uint64_t kUnknownMiB = 2048;

// The "<number> kB" value of a "Name:" line; 0 when there is none.
std::uint64_t kilobytes_of(std::string_view status, std::string_view name) {
    for (std::size_t at = 0; at < status.size();) {
        std::size_t end = status.find('\n', at);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(at, end - at);
        // Moved on before the checks below, so a skipped line still advances the loop.
        at = end + 1;
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':')
            continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::uint64_t value = 0;
        // Stops at the blank before "kB"; without digits the value stays 0.
        std::from_chars(line.data(), line.data() + line.size(), value);
        return value;
    }
    return 0;
}
} // namespace

std::uint32_t web_memory_limit_mib(std::uint64_t physical_bytes) {
    if (physical_bytes == 0) return kUnknownMiB;
    // 6 GiB gives 3072 and 16 GiB is cut from 8192 to 4096. The lower bound of 1 keeps a tiny
    // machine from yielding 0.
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, std::min(kMostMiB, physical_bytes / kMiB / 2)));
}

std::uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t own_memory_bytes(std::string_view status) {
    return (kilobytes_of(status, "RssAnon") + kilobytes_of(status, "VmSwap")) * 1024;
}

std::vector<int> descendants_named(const std::vector<ProcessEntry>& processes, int root,
                                   std::string_view name) {
    // Both the queue still to walk and the set of processes already seen, so even a loop of
    // parents ends. The root itself is not reported.
    std::vector<int> below{root};
    std::vector<int> found;
    // Parents may come after their children in the listing: walk until nothing new is found.
    for (std::size_t seen = 0; seen < below.size(); ++seen)
        for (const ProcessEntry& p : processes)
            if (p.parent == below[seen] &&
                std::find(below.begin(), below.end(), p.pid) == below.end()) {
                below.push_back(p.pid);
                if (p.name.starts_with(name)) found.push_back(p.pid);
            }
    return found;
}

} // namespace dizor::shell
