#pragma once
// One app per vault. The first start claims the vault with a lock in its "db" folder, held for
// the whole run (the system drops it when the process ends, however it ends), and listens on a
// local channel; a later start on the same vault finds the lock held, asks the running app to
// bring its window forward, and ends. The lock needs no session bus. dizor-ipc takes no such
// claim: it is a tool used on the vault beside the running app (each records its own run).
#include "base/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dizor::platform {

class SingleInstance {
  public:
    // Claims the vault at `vault_root`, making its "db" folder when missing, before anything
    // else of the vault is touched. nullopt: another start holds it, and has been asked to
    // present its window (an app still starting is waited for a few seconds). An error: the
    // lock file cannot be made, opened or locked.
    static Result<std::optional<SingleInstance>> claim(const std::filesystem::path& vault_root);

    // Runs `present(activation_token)` on GLib's default main context whenever another start
    // of the same user asks; the token is the launcher's, possibly empty. A request that
    // arrived before this call is served once the main loop runs. Clients are read without
    // blocking the loop, and one that stalls is dropped.
    using Present = std::function<void(const std::string& activation_token)>;
    void serve(Present present);

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    ~SingleInstance();

    struct State; // the lock, the channel and the clients being read

  private:
    explicit SingleInstance(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace dizor::platform
