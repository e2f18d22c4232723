#pragma once
// Plain records that the generated configuration constants are written in.
#include <cstddef>
#include <string_view>

namespace dizor::config {

struct GrantRow {
    std::string_view identifier;
    unsigned grants; // equal grants stored for the identifier
};

} // namespace dizor::config
