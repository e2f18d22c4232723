// libFuzzer target: an arbitrary file opened as a zip archive, every entry's name reduced to
// its path components and every entry's data decoded to the end (or its first error).
#include "archive/zip_names.hpp"
#include "archive/zip_reader.hpp"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace dizor::archive;

namespace {
// Bounds the work per input: a few bytes of Deflate64 can stand for gigabytes.
constexpr size_t kMaxOutput = size_t{64} << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("zip", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    auto zip = ZipArchive::open(dizor::File(fd));
    if (!zip) return 0;
    size_t budget = kMaxOutput;
    for (size_t i = 0; i < zip->size() && budget > 0; ++i) {
        for (const auto& part : plain_components(zip->entry(i).name))
            if (part.empty() || part == "." || part == ".." ||
                part.find_first_of("/\\") != std::string::npos)
                std::abort();
        auto reader = zip->open_entry(i);
        if (!reader) continue;
        uint64_t delivered = 0;
        while (budget > 0) {
            auto chunk = reader->next();
            if (!chunk || chunk->empty()) break;
            budget -= std::min(budget, chunk->size());
            // No entry may deliver more than its directory record declares.
            delivered += chunk->size();
            if (delivered > zip->entry(i).uncompressed_size) std::abort();
        }
    }
    return 0;
}
