#pragma once
// Building the application context on a thread of its own with an 8 MiB stack.
#include "app_context.hpp"

namespace dizor {

using ContextBuilder = Result<AppContext> (*)(FrontendAssetTable);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The thread's body: builds the context from the table it was handed.
Result<AppContext> run_context_builder(FrontendAssetTable table);

// Runs `builder` on a new thread and waits for it. A failure of the builder, an error or an
// exception, comes back as an error. A thread that cannot be created is fatal (exit 101).
Result<AppContext> build_context_on_thread(FrontendAssetTable table,
                                           ContextBuilder builder = run_context_builder);

// The context, or one line on standard error and exit code 101.
AppContext context_or_exit(Result<AppContext> built);

} // namespace dizor
