#pragma once
// A record's column table: each field's column, which is also its JSON key, and the member it
// fills, in one list from which the record's select list, row reader, insert and JSON come.
#include "base/result.hpp"
#include "json_text.hpp"
#include "sqlite.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace dizor::columns {

// How a column's stored value stands in the record.
enum class Rule {
    as_stored,
    empty_is_none,         // '' (the column's default) is none in the record and its JSON
    null_is_default_maker, // a NULL reads as the default maker category
};

template <class R> struct Field {
    const char* name;
    std::variant<std::string R::*, std::optional<std::string> R::*, std::int64_t R::*,
                 std::optional<std::int64_t> R::*>
        member;
    Rule rule = Rule::as_stored;
    // Set: the field is no column of the table but this expression, selected by the queries
    // that ask for the record's derived fields and never inserted.
    const char* expression = nullptr;
};

template <class R> struct Table {
    const char* name;
    const char* alias; // in the select lists
    std::span<const Field<R>> fields;
};

// One value each way, by the member's type. Reads assign into the record's existing strings,
// which reuses their buffers across rows.
Result<void> read_value(const Statement& row, int col, Rule rule, std::string& out);
Result<void> read_value(const Statement& row, int col, Rule rule, std::optional<std::string>& out);
Result<void> read_value(const Statement& row, int col, Rule rule, std::int64_t& out);
Result<void> read_value(const Statement& row, int col, Rule rule, std::optional<std::int64_t>& out);
Param stored_value(Rule rule, const std::string& v);
Param stored_value(Rule rule, const std::optional<std::string>& v);
Param stored_value(Rule rule, std::int64_t v);
Param stored_value(Rule rule, const std::optional<std::int64_t>& v);
void write_value(std::string& out, const std::string& v);
void write_value(std::string& out, const std::optional<std::string>& v);
void write_value(std::string& out, std::int64_t v);
void write_value(std::string& out, const std::optional<std::int64_t>& v);
// Steps a bound statement once and resets it for the next binding.
Result<void> step_once(Statement& stmt);

// Whether a field is read where the derived fields are (or are not) asked for.
template <class R> bool selected(const Field<R>& f, bool derived) {
    return derived || !f.expression;
}

// "a.col, …", the derived fields as "expression AS name" when asked for.
template <class R> std::string select_list(const Table<R>& table, bool derived) {
    std::string out;
    for (const auto& f : table.fields) {
        if (!selected(f, derived)) continue;
        if (!out.empty()) out += ", ";
        if (f.expression) {
            out += f.expression;
            out += " AS ";
        } else {
            out += table.alias;
            out += '.';
        }
        out += f.name;
    }
    return out;
}

// `verb` INTO the table with every stored column, numbered in the table's order.
template <class R> std::string insert_sql(const Table<R>& table, const char* verb) {
    std::string columns, values;
    int n = 0;
    for (const auto& f : table.fields) {
        if (f.expression) continue;
        if (n++) {
            columns += ", ";
            values += ", ";
        }
        columns += f.name;
        values += '?';
        values += std::to_string(n);
    }
    std::string sql = verb;
    sql += " INTO ";
    sql += table.name;
    sql += " (" + columns + ") VALUES (" + values + ")";
    return sql;
}

// Reads the fields of select_list(table, derived) in its order; the first that fails to
// convert is the result. Unread derived fields are cleared.
template <class R>
Result<void> read_record(const Statement& row, const Table<R>& table, R& rec, bool derived) {
    int col = 0;
    for (const auto& f : table.fields) {
        if (!selected(f, derived)) {
            std::visit([&](auto member) { rec.*member = {}; }, f.member);
            continue;
        }
        auto r = std::visit([&](auto member) { return read_value(row, col, f.rule, rec.*member); },
                            f.member);
        if (!r) return r;
        ++col;
    }
    return {};
}

template <class R> Result<R> read_new_record(const Statement& row, const Table<R>& table) {
    R rec;
    if (auto r = read_record(row, table, rec, true); !r) return r.take_error();
    return rec;
}

// Binds the stored fields to the statement of insert_sql(table, …).
template <class R> Result<void> bind_record(Statement& stmt, const Table<R>& table, const R& rec) {
    int index = 1;
    for (const auto& f : table.fields) {
        if (f.expression) continue;
        const Param value =
            std::visit([&](auto member) { return stored_value(f.rule, rec.*member); }, f.member);
        if (auto r = stmt.bind(index++, value); !r) return r;
    }
    return {};
}

// Binds the record to a statement of insert_sql(table, …) and steps it once, leaving it reset
// for the next record.
template <class R> Result<void> insert_bound(Statement& stmt, const Table<R>& table, const R& rec) {
    if (auto r = bind_record(stmt, table, rec); !r) {
        stmt.reset();
        return r;
    }
    return step_once(stmt);
}

template <class R>
Result<void> insert_record(Connection& conn, const Table<R>& table, const char* verb,
                           const R& rec) {
    auto stmt = conn.prepare(insert_sql(table, verb));
    if (!stmt) return stmt.take_error();
    return insert_bound(*stmt, table, rec);
}

// Every field, stored or derived, under its name.
template <class R> void write_json(const Table<R>& table, const R& rec, std::string& out) {
    out.push_back('{');
    for (const auto& f : table.fields) {
        append_json_key(out, f.name, &f == table.fields.data());
        std::visit([&](auto member) { write_value(out, rec.*member); }, f.member);
    }
    out.push_back('}');
}

} // namespace dizor::columns
