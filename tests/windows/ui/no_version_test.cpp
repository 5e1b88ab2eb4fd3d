// A program without a version resource: the version text is empty, so the about box's title
// line ends in " v".
#include <gtest/gtest.h>

#include "ui/version_text.h"

TEST(VersionText, EmptyWithoutVersionResource) { EXPECT_EQ(lnt::GetVersionText(), L""); }
