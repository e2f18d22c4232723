#pragma once
#include "app_state.hpp"
#include "base/result.hpp"
#include "records.hpp"

namespace dizor {

Result<Stats> get_stats(const AppState& state);

} // namespace dizor
