#pragma once
// The native end of the page's command interface: a named command with a JSON argument
// object in, a JSON reply out.
#include "args.hpp"
#include "vault_session.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dizor {

// Who calls a command. The shell answers every command from the page alike; this records
// which ones the page's command client wraps, and a test holds the client to it.
enum class Caller { Page, ToolsOnly };

// A command as the page and the tools see it: its name and its arguments by key and kind.
struct CommandSignature {
    const char* name;
    std::vector<ArgSpec> args;
    Caller caller;
};

// Every command, in the table's order.
std::vector<CommandSignature> command_signatures();

// ok: `text` is the value's JSON. failure: `text` is the plain error text; each transport
// encodes it in its own way.
struct Reply {
    bool ok = false;
    std::string text;
};

// Receives a reply's JSON in pieces, in order. A listing hands its pieces on as it reads its
// rows and can still fail after them (a damaged page part-way): a transport passes the pieces
// on only once the reply is ok, and drops them on failure.
class ReplySink {
  public:
    virtual void write(std::string_view piece) = 0;

  protected:
    ~ReplySink() = default;
};

// nullopt when the name is not a command (the caller answers "Command <name> not found").
std::optional<Reply> invoke_handler(VaultSession& session, std::string_view name,
                                    const CallArgs& args);

// The same, with a success's JSON written to `value` in pieces (the reply's text stays empty);
// on failure what was written there is no answer. For answers too long to hold twice: a full
// listing.
std::optional<Reply> invoke_handler(VaultSession& session, std::string_view name,
                                    const CallArgs& args, ReplySink& value);

} // namespace dizor
