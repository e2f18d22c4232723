#pragma once
// The page's JSON.stringify writes a lone UTF-16 surrogate as a \uXXXX escape, which no UTF-8
// JSON reader accepts. Such escapes become U+FFFD so the rest of the call still arrives.
#include <string>
#include <string_view>

namespace dizor::shell {

// `json_text` with every escaped surrogate that is not half of a pair written as \ufffd;
// everything else, well-formed pairs included, is kept byte for byte.
std::string replace_lone_surrogates(std::string_view json_text);

} // namespace dizor::shell
