/*
 * Moves single values between a statement's row, a record's members and JSON text, with one
 * overload for each member type; the column table's templates choose among them through
 * std::visit. The rule changes the outcome only for text, and a failed read leaves the member as
 * it was.
 */
#include "column_table.hpp"

#include "categories.hpp"

namespace dizor::columns {

Result<void> read_value(const Statement& row, int col, Rule rule, std::string& out) {
    if (rule == Rule::null_is_default_maker) {
        auto v = row.optional_text_view(col);
        if (!v) return v.take_error();
        if (*v)
            out.assign(**v);
        else
            out = default_maker_category();
        return {};
    }
    auto v = row.text_view(col);
    if (!v) return v.take_error();
    out.assign(*v);
    return {};
}

Result<void> read_value(const Statement& row, int col, Rule rule, std::optional<std::string>& out) {
    auto v = row.optional_text_view(col);
    if (!v) return v.take_error();
    // Under empty_is_none both NULL and '' read as none; under the other rules '' stays a present,
    // empty string.
    if (!*v || (rule == Rule::empty_is_none && (*v)->empty()))
        out.reset();
    else if (out)
        out->assign(**v);
    else
        out.emplace(**v);
    return {};
}

Result<void> read_value(const Statement& row, int col, Rule, std::int64_t& out) {
    auto v = row.integer(col);
    if (!v) return v.take_error();
    out = *v;
    return {};
}

Result<void> read_value(const Statement& row, int col, Rule, std::optional<std::int64_t>& out) {
    auto v = row.optional_integer(col);
    if (!v) return v.take_error();
    out = *v;
    return {};
}

Param stored_value(Rule, const std::string& v) {
    return Param(v);
}

// Mirrors the read: under empty_is_none a missing value is bound as '' and not as NULL, and it
// reads back as none.
Param stored_value(Rule rule, const std::optional<std::string>& v) {
    if (!v && rule == Rule::empty_is_none) return Param("");
    return Param(v);
}

Param stored_value(Rule, std::int64_t v) {
    return Param(v);
}

Param stored_value(Rule, const std::optional<std::int64_t>& v) {
    return v ? Param(*v) : Param(nullptr);
}

void write_value(std::string& out, const std::string& v) {
    append_json_string(out, v);
}

void write_value(std::string& out, const std::optional<std::string>& v) {
    append_json_optional(out, v);
}

void write_value(std::string& out, std::int64_t v) {
    append_json_int(out, v);
}

void write_value(std::string& out, const std::optional<std::int64_t>& v) {
    if (v)
        append_json_int(out, *v);
    else
        out += "null";
}

Result<void> step_once(Statement& stmt) {
    auto done = stmt.step();
    // Reset comes before the result is examined, so the statement can be bound again even after a
    // failed step.
    stmt.reset();
    if (!done) return done.take_error();
    return {};
}

} // namespace dizor::columns
