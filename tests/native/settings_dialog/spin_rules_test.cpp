// The port field's number rules: text that is no whole number reads as the lower end, a number
// outside the range is brought to its nearest end.
#include <gtest/gtest.h>

#include "winui/controls_spin_rules.h"

namespace {

using lnt::winui::ClampSpinValue;
using lnt::winui::SpinValueFromText;

struct Case {
    const char* text;
    int expected;
};

TEST(SpinRules, PortTextReadsAsWholeNumberInRange) {
    const Case cases[] = {
        {"80", 80},
        {"1", 1},
        {"65535", 65535},
        {"", 1},                // cleared by the user
        {"   ", 1},
        {" 8080 ", 8080},       // blanks around a number do not make it text
        {"+443", 443},
        {"0", 1},               // below the range: lower end
        {"-5", 1},
        {"65536", 65535},       // above the range: upper end
        {"99999", 65535},
        {"2147483647", 65535},  // the largest 32-bit number is still a number
        {"-2147483648", 1},
        {"2147483648", 1},      // beyond 32 bits: not a number at all
        {"99999999999999999999999", 1},
        {"80a", 1},
        {"8 0", 1},
        {"8.0", 1},
        {"0x50", 1},
        {"-", 1},
        {"+", 1},
        {"abc", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(SpinValueFromText(c.text, 1, 65535), c.expected) << '"' << c.text << '"';
}

TEST(SpinRules, ClampBringsValueToNearestEnd) {
    EXPECT_EQ(ClampSpinValue(-1LL << 40, 1, 65535), 1);
    EXPECT_EQ(ClampSpinValue(0, 1, 65535), 1);
    EXPECT_EQ(ClampSpinValue(1234, 1, 65535), 1234);
    EXPECT_EQ(ClampSpinValue(65536, 1, 65535), 65535);
    EXPECT_EQ(ClampSpinValue(1LL << 40, 1, 65535), 65535);
}

}  // namespace
