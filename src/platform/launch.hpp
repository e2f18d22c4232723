#pragma once
// Starting other programs: from an argument vector, never through a shell, not waited for.
#include <string>
#include <system_error>
#include <vector>

namespace dizor::platform {

// Starts argv[0] with the given arguments and returns at once; the child inherits the working
// folder, the environment and the standard streams, and is reaped in the background when it
// ends. `search_path`: look argv[0] up in PATH (else it is a path). An empty error code means
// the program started; otherwise the system's error for the start (ENOENT, EACCES, …).
std::error_code spawn_detached(const std::vector<std::string>& argv, bool search_path);

} // namespace dizor::platform
