#pragma once
// Start-up: the vault, the context on its own thread, then the shell, which owns the rest of
// the process's life.
#include "shell/shell.hpp"

namespace dizor {

[[noreturn]] void run(const ShellOptions& options = {});

} // namespace dizor
