// The ceiling on the page's web process, kept by the shell itself: WebKit's own memory kill does
// not act in every setup, so the shell reads the process's memory twice a second and ends it
// past the limit. The page guard then loads the page again, as after any death of the process.
#include "shell_internal.hpp"
#include "shell/web_memory.hpp"

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace dizor::shell {

namespace {

constexpr const char* kWebProcessName = "WebKitWebProces"; // "WebKitWebProcess" cut by the kernel
constexpr guint kIntervalMs = 500;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every process of the system with its parent and name, from /proc/<pid>/stat.
struct Listing {
    std::vector<std::string> names;
    std::vector<ProcessEntry> entries;
};

Listing list_processes() {
    Listing listing;
    std::vector<std::pair<int, int>> ids;
    DIR* proc = opendir("/proc");
    if (!proc) return listing;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        const std::string stat = read_text("/proc/" + std::string(entry->d_name) + "/stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        int parent = 0;
        std::istringstream rest(stat.substr(close + 4)); // past ") S "
        rest >> parent;
        listing.names.push_back(stat.substr(open + 1, close - open - 1));
        ids.emplace_back(static_cast<int>(pid), parent);
    }
    closedir(proc);
    for (std::size_t i = 0; i < ids.size(); ++i)
        listing.entries.push_back({ids[i].first, ids[i].second, listing.names[i]});
    return listing;
}

struct Watch {
    Shell* shell;
    std::uint64_t limit_bytes;
};

gboolean check_web_memory(gpointer data) {
    const auto& watch = *static_cast<Watch*>(data);
    Shell& shell = *watch.shell;
    if (!shell.view) return G_SOURCE_CONTINUE;
    const Listing listing = list_processes();
    for (int pid : descendants_named(listing.entries, getpid(), kWebProcessName)) {
        const std::uint64_t used =
            own_memory_bytes(read_text("/proc/" + std::to_string(pid) + "/status"));
        if (used <= watch.limit_bytes || shell.ended_for_memory) continue;
        std::fprintf(stderr, "the page's web process holds %llu MiB, past its %llu MiB\n",
                     static_cast<unsigned long long>(used >> 20),
                     static_cast<unsigned long long>(watch.limit_bytes >> 20));
        shell.ended_for_memory = true;
        webkit_web_view_terminate_web_process(shell.view);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

void watch_web_memory(Shell& shell, std::uint32_t limit_mib) {
    auto* watch = new Watch{&shell, static_cast<std::uint64_t>(limit_mib) << 20};
    g_timeout_add_full(G_PRIORITY_DEFAULT, kIntervalMs, check_web_memory, watch,
                       [](gpointer data) { delete static_cast<Watch*>(data); });
}

} // namespace dizor::shell
