#pragma once

#include <string>

namespace lnt {

// The running program's file version from the fixed part of its version resource, as
// "major.minor.release.build"; empty when the program has no readable version resource.
std::wstring GetVersionText();

}  // namespace lnt
