#pragma once
// Taking a command's named arguments out of its JSON object, with the shell's exact errors.
#include "base/result.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dizor {

// The arguments of one call: a JSON value, or raw bytes from which no argument can be taken.
struct CallArgs {
    const nlohmann::json* json = nullptr; // null when raw_bytes
    bool raw_bytes = false;
};

enum class ArgKind { Text, OptionalText, Integer, TextList, OptionalFlag };

struct ArgSpec {
    const char* key;
    ArgKind kind;
};

// An optional flag that is absent or null reads as false.
using ArgValue = std::variant<std::string, std::optional<std::string>, std::int64_t,
                              std::vector<std::string>, bool>;

// The values of a command's arguments, read by their keys. A key the command does not declare,
// or read as another kind, is a fault of the command table and ends the program.
class ArgValues {
  public:
    ArgValues(const std::vector<ArgSpec>& specs, std::vector<ArgValue> values)
        : specs_(specs), values_(std::move(values)) {}
    const std::string& text(std::string_view key) const {
        return std::get<std::string>(at(key, ArgKind::Text));
    }
    const std::optional<std::string>& optional(std::string_view key) const {
        return std::get<std::optional<std::string>>(at(key, ArgKind::OptionalText));
    }
    std::int64_t integer(std::string_view key) const {
        return std::get<std::int64_t>(at(key, ArgKind::Integer));
    }
    const std::vector<std::string>& list(std::string_view key) const {
        return std::get<std::vector<std::string>>(at(key, ArgKind::TextList));
    }
    bool flag(std::string_view key) const { return std::get<bool>(at(key, ArgKind::OptionalFlag)); }

  private:
    const ArgValue& at(std::string_view key, ArgKind kind) const;

    const std::vector<ArgSpec>& specs_;
    std::vector<ArgValue> values_;
};

// The first argument that cannot be taken gives "invalid args `key` for command `cmd`: …".
Result<ArgValues> take_args(std::string_view command, const std::vector<ArgSpec>& specs,
                            const CallArgs& args);

// How a JSON value is named in a type error: "integer `5`", "string \"a\"", "map", …
std::string describe_json_value(const nlohmann::json& v);

} // namespace dizor
