#pragma once

#include <string>
#include <string_view>

namespace lnt {

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks), as HTTP Basic
// authorization expects it.
std::string Base64Encode(std::string_view bytes);

}  // namespace lnt
