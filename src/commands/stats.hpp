#pragma once
#include "app_state.hpp"
#include "records.hpp"
#include "result.hpp"

namespace dizor {

Result<Stats> get_stats(const AppState& state);

} // namespace dizor
