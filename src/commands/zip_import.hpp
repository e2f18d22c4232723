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
// replaces an existing file: it takes the first free name of free_name_candidate. Answers the
// models in the archive's order; a failure keeps what was done before it, and a failed entry
// leaves no file behind.
// "b.stl", 2 -> "b (2).stl"; "notes", 3 -> "notes (3)"; ".hidden", 2 -> ".hidden (2)".
std::string free_name_candidate(std::string_view file_name, int n);

Result<std::vector<Model>> extract_zip_to_project(const AppState& state,
                                                  const std::string& project_id,
                                                  const std::string& zip_path);

} // namespace dizor
