#pragma once
// Random bytes for names and ids, drawn from the system in blocks rather than a call each.
#include <cstddef>

namespace dizor {

void random_bytes(unsigned char* out, std::size_t n);

} // namespace dizor
