#include "tags.hpp"

#include "clock_ids.hpp"
#include "schema.hpp"

namespace dizor {

namespace {
constexpr const char* kLinkTag =
    "INSERT OR IGNORE INTO model_tags (id, model_id, tag_id) VALUES (?1, ?2, ?3)";
}

Result<Tag> create_tag(const AppState& state, const std::string& name) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    if (auto r = conn->execute("INSERT OR IGNORE INTO tags (id, name) VALUES (?1, ?2)",
                               {new_id(), name});
        !r)
        return r.take_error();
    return conn->query_row("SELECT id, name FROM tags WHERE name = ?1", {name}, row_to_tag);
}

Result<std::vector<Tag>> get_tags(const AppState& state) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    return query_rows(*conn, "SELECT id, name FROM tags ORDER BY name ASC", {}, row_to_tag);
}

Result<std::vector<Tag>> get_model_tags(const AppState& state, const std::string& model_id) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    return query_rows(*conn,
                      "SELECT t.id, t.name FROM tags t\n"
                      "             JOIN model_tags mt ON mt.tag_id = t.id\n"
                      "             WHERE mt.model_id = ?1\n"
                      "             ORDER BY t.name ASC",
                      {model_id}, row_to_tag);
}

Result<void> add_tag_to_model(const AppState& state, const std::string& model_id,
                              const std::string& tag_id) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    return conn->execute(kLinkTag, {new_id(), model_id, tag_id});
}

Result<void> remove_tag_from_model(const AppState& state, const std::string& model_id,
                                   const std::string& tag_id) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    return conn->execute("DELETE FROM model_tags WHERE model_id = ?1 AND tag_id = ?2",
                         {model_id, tag_id});
}

Result<void> set_model_tags(const AppState& state, const std::string& model_id,
                            const std::vector<std::string>& tag_ids) {
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    // A tag that fails to link leaves the model with exactly the tags it had.
    auto tx = Transaction::begin(*conn);
    if (!tx) return tx.take_error();
    if (auto r = conn->execute("DELETE FROM model_tags WHERE model_id = ?1", {model_id}); !r)
        return r;
    for (const auto& tag_id : tag_ids) {
        if (auto r = conn->execute(kLinkTag, {new_id(), model_id, tag_id}); !r) return r;
    }
    return tx->commit();
}

} // namespace dizor
