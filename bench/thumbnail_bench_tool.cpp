// Makes the import thumbnail of every file given, as an import would, and reports failures.
// Usage: thumbnail_bench_tool IMAGES_FOLDER FILE...
#include "imaging/thumbnail.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGES_FOLDER FILE...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path images = argv[1];
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path source = argv[i];
        std::string ext = source.extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!dizor::imaging::generate_thumbnail(source, ext, images, source.stem().string())) {
            std::fprintf(stderr, "no thumbnail: %s\n", argv[i]);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
