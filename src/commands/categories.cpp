#include "categories.hpp"

#include <array>

namespace dizor {

std::string category_from_extension(std::string_view extension) {
    // Every listed extension is ASCII, and no non-ASCII letter lower-cases onto one of
    // their letters, so folding ASCII alone decides the match.
    std::string lower(extension);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Row {
        std::string_view ext;
        const char* category;
    };
    static constexpr std::array<Row, 16> kTable{{
        {"stl", "THREE_D"},
        {"obj", "THREE_D"},
        {"glb", "THREE_D"},
        {"3mf", "THREE_D"},
        {"gltf", "THREE_D"},
        {"ai", "LASER_VECTOR"},
        {"svg", "LASER_VECTOR"},
        {"dxf", "LASER_VECTOR"},
        {"xcs", "LASER_VECTOR"},
        {"lbrn2", "LASER_VECTOR"},
        {"png", "LASER_RASTER"},
        {"jpg", "LASER_RASTER"},
        {"jpeg", "LASER_RASTER"},
        {"webp", "LASER_RASTER"},
        {"bmp", "LASER_RASTER"},
        {"gif", "LASER_RASTER"},
    }};
    for (const auto& row : kTable)
        if (row.ext == lower) return row.category;
    return "OTHER";
}

std::string default_maker_category() {
    return "other";
}

} // namespace dizor
