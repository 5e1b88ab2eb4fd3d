// The model list: its size, order, makes, and the one entry that ends with a blank.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "settings/camera_models.h"

namespace {

// The four make counts add up to 151, so the first word of every entry is one of these four makes.
TEST(CameraModels, ListHoldsEveryModelInOrder) {
    auto models = lnt::CameraModels();
    ASSERT_EQ(models.size(), 151u);
    EXPECT_EQ(models.front(), "Axis 206");  // the default model is the first entry
    EXPECT_EQ(models[17], "Axis 212 Day & Night");
    EXPECT_EQ(models[100], "Axis Q6034");
    EXPECT_EQ(models[101], "Mobotix D12");
    EXPECT_EQ(models[108], "Panasonic BB-HCE481");
    EXPECT_EQ(models.back(), "Sony SNC-Z20P");

    std::map<std::string, int> makes;
    // find returns npos for an entry without a blank, and substr then takes the whole entry.
    for (auto m : models) makes[std::string(m.substr(0, m.find(' ')))]++;
    EXPECT_EQ(makes, (std::map<std::string, int>{{"Axis", 101}, {"Mobotix", 7}, {"Panasonic", 35}, {"Sony", 8}}));
}

// Entries must be unique, non-empty and free of a leading blank. A trailing blank is allowed on
// exactly one entry, and the trimmed form of that name must be absent.
TEST(CameraModels, OnlyBlC111EndsWithBlankAndNoEntryRepeats) {
    std::set<std::string_view> seen;
    for (auto m : lnt::CameraModels()) {
        EXPECT_TRUE(seen.insert(m).second) << "repeated: " << m;
        EXPECT_FALSE(m.empty());
        EXPECT_NE(m.front(), ' ');
        if (m.back() == ' ') {
            EXPECT_EQ(m, "Panasonic BL-C111 ");
        }
    }
    EXPECT_TRUE(seen.count("Panasonic BL-C111 "));
    EXPECT_FALSE(seen.count("Panasonic BL-C111"));
}

}  // namespace
