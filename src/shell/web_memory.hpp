#pragma once
// The hard ceiling on the page's web process. The page decodes pictures and runs its parse
// workers there, so a file no bound foresaw can take memory until WebKit ends the process; the
// page guard then loads the page again.
#include <cstdint>

namespace dizor::shell {

// Half the machine's memory, at most 4 GiB; half of a machine too small to say (0) is taken as
// 2 GiB. In MiB, as WebKit takes it.
std::uint32_t web_memory_limit_mib(std::uint64_t physical_bytes);

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

} // namespace dizor::shell
