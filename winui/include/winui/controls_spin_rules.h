// How a spin edit turns its text into a number. Portable, so the rules are tested natively.
#pragma once

#include <string_view>

namespace lnt::winui {

// The number in `text` brought into [min, max]. Text that is not a whole 32-bit number
// (empty, letters, a fraction, too many digits) reads as `min`; surrounding blanks are ignored.
int SpinValueFromText(std::string_view text, int min, int max);

// `value` brought to the nearest end of [min, max].
int ClampSpinValue(long long value, int min, int max);

}  // namespace lnt::winui
