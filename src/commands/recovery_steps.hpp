#pragma once
// Start-up's recovery is a row of steps, each one rename, removal or committed statement,
// ordered so that a stop between any two leaves what the next start-up repairs. A test stops
// it there through the hook.
namespace dizor {

using RecoveryStepHook = void (*)();

// Called after each step; none is set outside tests.
void set_recovery_step_hook(RecoveryStepHook hook);
void recovery_step_done();

} // namespace dizor
