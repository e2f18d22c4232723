#pragma once
// Unpacking a zip archive into a project.
#include "app_state.hpp"
#include "base/result.hpp"
#include "records.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dizor {

// Writes every entry below the project's "files" folder under its plain name components
// (never as a link) and catalogues each design file as a model of the project. An entry never
// replaces an existing file or folder: a file takes the first free name of
// free_name_candidate ("b (2).stl"), a folder whose name a file holds the first free "x (n)".
// Answers the models in the archive's order; a failure keeps what was done before it, and a
// failed entry leaves no file behind.
Result<std::vector<Model>> extract_zip_to_project(const AppState& state,
                                                  const std::string& project_id,
                                                  const std::string& zip_path);

} // namespace dizor
