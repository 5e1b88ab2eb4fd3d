/*
 * Parses the text of a spin control into an integer kept within [min, max]. Spaces and tabs around
 * the text are dropped and one leading sign is allowed. Text that is not a decimal 32-bit integer
 * yields min rather than a clamped value, so "abc" and "99999999999" both give min.
 */
#include "winui/controls_spin_rules.h"

#include <cstdint>
#include <limits>

namespace lnt::winui {

int ClampSpinValue(long long value, int min, int max) {
    if (value < min) return min;
    if (value > max) return max;
    return static_cast<int>(value);
}

int SpinValueFromText(std::string_view text, int min, int max) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A blank string or a lone sign also gives min.
    if (text.empty()) return min;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return min;
        value = value * 10 + (c - '0');
        // Beyond a 32-bit number the text is no number at all, not a very large one.
        if (value > static_cast<long long>(std::numeric_limits<int32_t>::max()) + 1) return min;
    }
    if (negative) value = -value;
    // The loop lets the magnitude reach 2147483648 so that "-2147483648" negates to the 32-bit
    // minimum. The same digits without a minus sign fail this check and give min.
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return min;
    return ClampSpinValue(value, min, max);
}

}  // namespace lnt::winui
