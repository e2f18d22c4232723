/*
 * Declares the tag calls, which report failure through their Result. Adding or removing changes
 * one link, while setting replaces them all.
 */
#pragma once
#include "base/result.hpp"
#include "records.hpp"
#include "vault_session.hpp"

#include <string>
#include <vector>

namespace dizor {

Result<Tag> create_tag(VaultSession& session, const std::string& name);
Result<std::vector<Tag>> get_tags(VaultSession& session);
Result<std::vector<Tag>> get_model_tags(VaultSession& session, const std::string& model_id);
Result<void> add_tag_to_model(VaultSession& session, const std::string& model_id,
                              const std::string& tag_id);
Result<void> remove_tag_from_model(VaultSession& session, const std::string& model_id,
                                   const std::string& tag_id);
// The given list is the complete new set: a model tagged A and B, set to B and C, ends with B and
// C.
Result<void> set_model_tags(VaultSession& session, const std::string& model_id,
                            const std::vector<std::string>& tag_ids);

} // namespace dizor
