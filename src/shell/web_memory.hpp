#pragma once
// The hard ceiling on the page's web process. The page decodes pictures and runs its parse
// workers there, so a file no bound foresaw can take memory until the process is ended; the
// page guard then loads the page again.
#include <cstdint>
#include <string_view>
#include <vector>

namespace dizor::shell {

// Half the machine's memory, at most 4 GiB; half of a machine too small to say (0) is taken as
// 2 GiB. In MiB, as WebKit takes it.
std::uint32_t web_memory_limit_mib(std::uint64_t physical_bytes);

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// The memory a process holds of its own (resident anonymous memory and swap), from the text of
// its /proc/<pid>/status; 0 when the text says neither.
std::uint64_t own_memory_bytes(std::string_view status);

struct ProcessEntry {
    int pid;
    int parent;
    std::string_view name; // as /proc/<pid>/comm gives it, cut to 15 characters
};

// The processes below `root` (children, their children...) whose name starts with `name`.
std::vector<int> descendants_named(const std::vector<ProcessEntry>& processes, int root,
                                   std::string_view name);

} // namespace dizor::shell
