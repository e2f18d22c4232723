#pragma once
// Unpacking a zip archive into a project.
#include "app_state.hpp"
#include "base/result.hpp"
#include "records.hpp"

#include <string>
#include <vector>

namespace dizor {

// Writes every entry below the project's "files" folder under its plain name components
// (never as a link) and catalogues each design file as a model of the project. Answers the
// models in the archive's order; a failure keeps what was done before it.
Result<std::vector<Model>> extract_zip_to_project(const AppState& state,
                                                  const std::string& project_id,
                                                  const std::string& zip_path);

} // namespace dizor
