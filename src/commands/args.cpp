/*
 * Turns the JSON arguments of one call into typed values, in the order the command declares them,
 * and words the errors for those that do not fit. take_args runs a Taker over the specs and stops
 * at the first failure. Values are stored by position, so value i belongs to spec i, and
 * ArgValues::at relies on that pairing when it looks one up by key and kind. The result refers to
 * the caller's spec list instead of copying it, so that list must outlive it. Keys in the JSON
 * that no spec names are ignored.
 */
#include "args.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace dizor {

namespace {

// Without a precision, to_chars gives the shortest text that reads back as the same double. The
// search for a point also accepts an exponent and the n of inf and nan, so 1e+300 gets no ".0".
std::string shortest_double(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ec == std::errc() ? end : buf);
    // A whole float still reads as a float: 5.0, not 5.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string invalid_type(const nlohmann::json& v, const char* expected) {
    return "invalid type: " + describe_json_value(v) + ", expected " + expected;
}

struct Taker {
    std::string_view command;
    const CallArgs& args;

    Error error(const char* key, const std::string& detail) const {
        return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + detail);
    }
    Error missing(const char* key) const {
        return error(key, "command " + std::string(command) + " missing required key " + key);
    }

    // nullptr when the key is missing (or the arguments are not an object).
    const nlohmann::json* find(const char* key) const {
        if (!args.json || !args.json->is_object()) return nullptr;
        auto it = args.json->find(key);
        return it == args.json->end() ? nullptr : &*it;
    }

    Result<ArgValue> take(const ArgSpec& arg) const {
        // Tested before the kind, so with a bytes payload even an optional argument is an error
        // and does not read as absent.
        if (args.raw_bytes)
            return error(arg.key, "command " + std::string(command) + " expected a value for key " +
                                      arg.key + " but the IPC call used a bytes payload");
        const nlohmann::json* v = find(arg.key);
        switch (arg.kind) {
        case ArgKind::Text:
            // Only an absent key counts as missing. An explicit null is found and fails as
            // "invalid type: null, expected a string".
            if (!v) return missing(arg.key);
            if (!v->is_string()) return error(arg.key, invalid_type(*v, "a string"));
            return ArgValue(v->get<std::string>());
        case ArgKind::OptionalText:
            if (!v || v->is_null()) return ArgValue(std::optional<std::string>());
            if (!v->is_string()) return error(arg.key, invalid_type(*v, "a string"));
            return ArgValue(std::optional<std::string>(v->get<std::string>()));
        case ArgKind::OptionalFlag:
            if (!v || v->is_null()) return ArgValue(false);
            if (!v->is_boolean()) return error(arg.key, invalid_type(*v, "a boolean"));
            return ArgValue(v->get<bool>());
        case ArgKind::Integer:
            if (!v) return missing(arg.key);
            // is_number_integer is also true for unsigned values, hence the second test. Parsed
            // JSON holds -5 as signed, taken here, and 5 as unsigned, taken below.
            if (v->is_number_integer() && !v->is_number_unsigned())
                return ArgValue(v->get<std::int64_t>());
            if (v->is_number_unsigned()) {
                const auto u = v->get<std::uint64_t>();
                // Checked before the cast, which would turn a larger value negative:
                // 9223372036854775807 passes, 9223372036854775808 is refused.
                if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return error(arg.key,
                                 "invalid value: " + describe_json_value(*v) + ", expected i64");
                return ArgValue(static_cast<std::int64_t>(u));
            }
            // Floats end here even when whole: 5.0 is not taken as 5.
            return error(arg.key, invalid_type(*v, "i64"));
        case ArgKind::TextList: {
            if (!v) return missing(arg.key);
            if (!v->is_array()) return error(arg.key, invalid_type(*v, "a sequence"));
            std::vector<std::string> out;
            out.reserve(v->size());
            for (const auto& e : *v) {
                // One element of another type fails the whole list, and the error names the key
                // but not the position. An empty array gives an empty list.
                if (!e.is_string()) return error(arg.key, invalid_type(e, "a string"));
                out.push_back(e.get<std::string>());
            }
            return ArgValue(std::move(out));
        }
        }
        // Every declared kind returns inside the switch; this covers a value outside the enum.
        return missing(arg.key);
    }
};

} // namespace

// Matching the kind as well as the key ensures that the std::get in the calling accessor meets the
// alternative that Taker::take stored for that kind.
const ArgValue& ArgValues::at(std::string_view key, ArgKind kind) const {
    for (std::size_t i = 0; i < specs_.size(); ++i)
        if (key == specs_[i].key && kind == specs_[i].kind) return values_[i];
    std::fprintf(stderr, "command table: argument `%.*s` is not declared with that kind\n",
                 static_cast<int>(key.size()), key.data());
    std::abort();
}

std::string describe_json_value(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
        return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + shortest_double(v.get<double>()) + "`";
    case nlohmann::json::value_t::string: {
        std::string out = "string \"";
        for (char c : v.get_ref<const std::string&>()) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "bytes";
    }
}

Result<ArgValues> take_args(std::string_view command, const std::vector<ArgSpec>& specs,
                            const CallArgs& args) {
    Taker taker{command, args};
    std::vector<ArgValue> values;
    values.reserve(specs.size());
    for (const auto& arg : specs) {
        auto v = taker.take(arg);
        if (!v) return v.take_error();
        values.push_back(std::move(*v));
    }
    return ArgValues(specs, std::move(values));
}

} // namespace dizor
