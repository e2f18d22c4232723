#pragma once
// Taking a command's named arguments out of its JSON object, with the shell's exact errors.
#include "base/result.hpp"
#include "dispatcher.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dizor {

enum class ArgKind { Text, OptionalText, Integer, TextList };

struct ArgSpec {
    const char* key;
    ArgKind kind;
};

using ArgValue =
    std::variant<std::string, std::optional<std::string>, std::int64_t, std::vector<std::string>>;

// The values of a command's arguments, in the order of its specs.
class ArgValues {
  public:
    explicit ArgValues(std::vector<ArgValue> v) : v_(std::move(v)) {}
    const std::string& text(std::size_t i) const { return std::get<std::string>(v_[i]); }
    const std::optional<std::string>& optional(std::size_t i) const {
        return std::get<std::optional<std::string>>(v_[i]);
    }
    std::int64_t integer(std::size_t i) const { return std::get<std::int64_t>(v_[i]); }
    const std::vector<std::string>& list(std::size_t i) const {
        return std::get<std::vector<std::string>>(v_[i]);
    }

  private:
    std::vector<ArgValue> v_;
};

// The first argument that cannot be taken gives "invalid args `key` for command `cmd`: …".
Result<ArgValues> take_args(std::string_view command, const std::vector<ArgSpec>& specs,
                            const CallArgs& args);

// How a JSON value is named in a type error: "integer `5`", "string \"a\"", "map", …
std::string describe_json_value(const nlohmann::json& v);

} // namespace dizor
