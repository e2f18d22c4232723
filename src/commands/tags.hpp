#pragma once
#include "app_state.hpp"
#include "base/result.hpp"
#include "records.hpp"

#include <string>
#include <vector>

namespace dizor {

Result<Tag> create_tag(const AppState& state, const std::string& name);
Result<std::vector<Tag>> get_tags(const AppState& state);
Result<std::vector<Tag>> get_model_tags(const AppState& state, const std::string& model_id);
Result<void> add_tag_to_model(const AppState& state, const std::string& model_id,
                              const std::string& tag_id);
Result<void> remove_tag_from_model(const AppState& state, const std::string& model_id,
                                   const std::string& tag_id);
Result<void> set_model_tags(const AppState& state, const std::string& model_id,
                            const std::vector<std::string>& tag_ids);

} // namespace dizor
