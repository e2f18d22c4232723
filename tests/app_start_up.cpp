// The app's start-up on the vault of this HOME without its window, for tests: the claim on the
// vault, then the preparation the app runs. Answers one line once the vault is prepared and
// exits cleanly when its input ends. Given a number N, it ends at once with code 3 after the
// Nth step of start-up's recovery, as a kill there would leave it.
#include "commands/recovery_steps.hpp"
#include "commands/vault_startup.hpp"
#include "platform/single_instance.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

long g_stop_after = 0;
long g_steps = 0;

void count_step() {
    if (++g_steps == g_stop_after) ::_exit(3);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        g_stop_after = std::strtol(argv[1], nullptr, 10);
        dizor::set_recovery_step_hook(count_step);
    }
    auto claim = dizor::platform::SingleInstance::claim(dizor::vault_root());
    if (!claim || !*claim) return 1;
    auto session = dizor::prepare_vault();
    std::printf("{\"ok\":%ld}\n", g_steps);
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
