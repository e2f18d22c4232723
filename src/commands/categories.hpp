#pragma once
#include <string>
#include <string_view>

namespace dizor {

// "THREE_D", "LASER_VECTOR", "LASER_RASTER" or "OTHER", from the extension in any case.
std::string category_from_extension(std::string_view extension);

// The maker category of a model when none is given or stored.
std::string default_maker_category();

} // namespace dizor
