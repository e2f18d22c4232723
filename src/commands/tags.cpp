/*
 * Creates, lists and links tags in the database, each call on a connection it gets from the
 * session and gives up on return. Reads share one SELECT and turn rows into tags with row_to_tag;
 * both ways of linking share one INSERT. Only replacing a model's whole set opens a transaction
 * here.
 */
#include "tags.hpp"

#include "clock_ids.hpp"
#include "vault_session.hpp"

namespace dizor {

namespace {

// OR IGNORE skips a row that would break a uniqueness constraint and still reports success; it
// does not cover foreign key failures.
constexpr const char* kLinkTag =
    "INSERT OR IGNORE INTO model_tags (id, model_id, tag_id) VALUES (?1, ?2, ?3)";

// Callers append their clauses, which must start with a space and use the alias t.
const std::string kTagQuery = "SELECT " + tag_select_list() + " FROM tags t";

} // namespace

Result<Tag> create_tag(VaultSession& session, const std::string& name) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    if (auto r = insert_tag_unless_named(*conn, {new_id(), name}); !r) return r.take_error();
    // Read back by name, since the stored row may carry another id than the one just generated.
    return conn->query_row(kTagQuery + " WHERE t.name = ?1", {name}, row_to_tag);
}

Result<std::vector<Tag>> get_tags(VaultSession& session) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return query_rows(*conn, kTagQuery + " ORDER BY t.name ASC", {}, row_to_tag);
}

Result<std::vector<Tag>> get_model_tags(VaultSession& session, const std::string& model_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return query_rows(*conn,
                      kTagQuery + " JOIN model_tags mt ON mt.tag_id = t.id WHERE mt.model_id = ?1"
                                  " ORDER BY t.name ASC",
                      {model_id}, row_to_tag);
}

Result<void> add_tag_to_model(VaultSession& session, const std::string& model_id,
                              const std::string& tag_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return conn->execute(kLinkTag, {new_id(), model_id, tag_id});
}

Result<void> remove_tag_from_model(VaultSession& session, const std::string& model_id,
                                   const std::string& tag_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // Removing a link that does not exist matches no row and still succeeds.
    return conn->execute("DELETE FROM model_tags WHERE model_id = ?1 AND tag_id = ?2",
                         {model_id, tag_id});
}

Result<void> set_model_tags(VaultSession& session, const std::string& model_id,
                            const std::vector<std::string>& tag_ids) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // A tag that fails to link leaves the model with exactly the tags it had.
    auto tx = Transaction::begin(*conn);
    // Declared after conn, so an early return rolls back while the connection is still open. With
    // no tag_ids, the commit leaves the model untagged.
    if (!tx) return tx.take_error();
    if (auto r = conn->execute("DELETE FROM model_tags WHERE model_id = ?1", {model_id}); !r)
        return r;
    for (const auto& tag_id : tag_ids) {
        if (auto r = conn->execute(kLinkTag, {new_id(), model_id, tag_id}); !r) return r;
    }
    return tx->commit();
}

} // namespace dizor
