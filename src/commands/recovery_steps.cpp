/*
 * Keeps one process-wide hook in an atomic and runs it, when set, at each call.
 */
#include "recovery_steps.hpp"

#include <atomic>

namespace dizor {

namespace {
std::atomic<RecoveryStepHook> g_hook{nullptr};
} // namespace

void set_recovery_step_hook(RecoveryStepHook hook) {
    g_hook.store(hook);
}

void recovery_step_done() {
    if (auto hook = g_hook.load()) hook();
}

} // namespace dizor
