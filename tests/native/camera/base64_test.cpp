/*
 * Checks Base64Encode against the standard test vectors, plus a credential string and bytes with
 * high bits and a zero, which must not end the input early.
 */
#include "camera/base64.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string in;
    const char* out;
};

TEST(Base64Encode, MatchesRfc4648Vectors) {
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"root:pass", "cm9vdDpwYXNz"},  // a typical Basic credential
        {std::string("\xff\xfe\x00", 3), "//4A"},  // high bits and NUL must survive
    };
    // The input is printed on failure, so a binary case shows as raw bytes.
    for (const Case& c : cases) EXPECT_EQ(lnt::Base64Encode(c.in), c.out) << "input: " << c.in;
}

}  // namespace
