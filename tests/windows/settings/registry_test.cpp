// The settings store against wine's real registry.
#include <gtest/gtest.h>

#include "registry_sandbox.h"
#include "settings/tam_registry.h"

namespace lnt {
namespace {

using namespace std::string_literals;
using test::kCameraPath;
using test::kSettingsPath;

// Every test starts and ends without the settings key, so defaults are really defaults.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { test::DeleteSettingsKey(); }
    void TearDown() override { test::DeleteSettingsKey(); }
};

// Every value lnt reads, with its default, on a fresh profile.
TEST_F(SettingsStore, FreshProfileReadsDefaultsAndCreatesTheKeys) {
    // A read creates the settings key even when the value is absent, but only down to the subkeys
    // it names. The camera key appears only after a read under "IPCam".
    ASSERT_FALSE(test::KeyExists(kSettingsPath));
    EXPECT_EQ(RegReadInteger("", "", "", "Instances", 0), 0);
    EXPECT_TRUE(test::KeyExists(kSettingsPath));
    EXPECT_FALSE(test::KeyExists(kCameraPath));

    EXPECT_EQ(RegReadString("IPCam", "", "", "Model", "Axis 206"), "Axis 206");
    EXPECT_EQ(RegReadString("IPCam", "", "", "Hostname", "127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(RegReadInteger("IPCam", "", "", "Port", 80), 80);
    EXPECT_EQ(RegReadString("IPCam", "", "", "Res", "320x240"), "320x240");
    // With nothing stored, RegReadBool returns whichever default it is given, false here and true
    // on the next line.
    EXPECT_FALSE(RegReadBool("IPCam", "", "", "AuthRequired", false));
    EXPECT_TRUE(RegReadBool("IPCam", "", "", "AuthRequired", true));
    EXPECT_EQ(RegReadString("IPCam", "", "", "Username", ""), "");
    EXPECT_TRUE(test::KeyExists(kCameraPath));
}

// Non-empty subkey parts are joined below the settings key in argument order, and empty ones are
// skipped. So ("", "A", "") gives ...\A, and ("x", "y", "z") gives ...\x\y\z.
TEST_F(SettingsStore, SubkeysAreJoinedInOrderSkippingEmptyOnes) {
    RegWriteInteger("", "A", "", "v", 7);
    RegWriteInteger("IPCam", "", "B", "v", 8);
    EXPECT_EQ(test::GetDword("Software\\Corvane\\Lanternis\\A", "v"), 7u);
    EXPECT_EQ(test::GetDword("Software\\Corvane\\Lanternis\\IPCam\\B", "v"), 8u);
    RegWriteInteger("x", "y", "z", "v", 9);
    EXPECT_EQ(test::GetDword("Software\\Corvane\\Lanternis\\x\\y\\z", "v"), 9u);
}

// One raw stored value and what each of the three readers returns for it.
struct StoredCase {
    const char* why;
    const char* name;
    DWORD type;
    std::string data;  // raw bytes as stored
    // what each reader gives back (with defaults "dflt", 42, true)
    std::string asText;
    std::int32_t asInteger;
    bool asBool;
};

// The DWORD's four bytes in memory order, which is how a REG_DWORD is stored.
std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Each reader takes only its own type. Text readers take REG_SZ and REG_EXPAND_SZ, cut at the
// first NUL, and use the default when the result is empty. A value that is present but not a
// REG_DWORD reads as integer 1 and bool false, not as the defaults 42 and true. For example,
// "8080" stored as text reads as 1, and 0x80000000 reads as INT32_MIN and true.
const StoredCase kStoredCases[] = {
    {"empty text reads as the default", "Hostname", REG_SZ, "\0"s, "dflt", 1, false},
    {"number stored as text (Port edited by hand)", "Port", REG_SZ, "8080\0"s, "8080", 1, false},
    {"flag stored as text", "AuthRequired", REG_SZ, "1\0"s, "1", 1, false},
    {"expandable text is read unexpanded", "Model", REG_EXPAND_SZ, "%TEMP%\\x\0"s, "%TEMP%\\x", 1, false},
    {"text ends at its first NUL", "Model", REG_SZ, "ab\0cd\0"s, "ab", 1, false},
    {"text without its terminating NUL", "Model", REG_SZ, "abc"s, "abc", 1, false},
    {"a number", "Port", REG_DWORD, Dword(554), "dflt", 554, true},
    {"zero is false", "AuthRequired", REG_DWORD, Dword(0), "dflt", 0, false},
    {"any non-zero number is true", "AuthRequired", REG_DWORD, Dword(0x80000000u), "dflt", INT32_MIN, true},
    {"binary value is the wrong type", "Port", REG_BINARY, "\x01\x02\x03\x04"s, "dflt", 1, false},
    {"a QWORD is the wrong type", "Port", REG_QWORD, Dword(5) + Dword(0), "dflt", 1, false},
};

TEST_F(SettingsStore, StoredValuesOfEveryTypeAsEachReaderSeesThem) {
    for (const auto& c : kStoredCases) {
        SCOPED_TRACE(c.why);
        // Each case overwrites the value the previous case left, so nothing carries over.
        test::SetRaw(kCameraPath, c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        EXPECT_EQ(RegReadString("IPCam", "", "", c.name, "dflt"), c.asText);
        EXPECT_EQ(RegReadInteger("IPCam", "", "", c.name, 42), c.asInteger);
        EXPECT_EQ(RegReadBool("IPCam", "", "", c.name, true), c.asBool);
    }
}

// Values written from outside that no reader should take in whole: type and size decide first.
TEST_F(SettingsStore, HugeValuesReadAsTheirTypeSaysWithoutTakingThemIn) {
    struct {
        const char* why;
        DWORD type;
        std::size_t size;
        bool readAsText;
    } cases[] = {
        {"multi-megabyte binary Hostname", REG_BINARY, 6u << 20, false},
        {"multi-megabyte text", REG_SZ, 6u << 20, false},
        {"text just over 64 KiB", REG_SZ, (64u << 10) + 1, false},
        {"long text", REG_SZ, 30u << 10, true},
        {"long expandable text", REG_EXPAND_SZ, 30u << 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string data(c.size, 'h');
        // The last byte becomes the terminator. A 30 KiB case, 30720 bytes, should therefore read
        // as 30719 characters.
        data.back() = '\0';
        test::SetRaw(kCameraPath, "Hostname", c.type, data.data(), static_cast<DWORD>(data.size()));
        std::string text = RegReadString("IPCam", "", "", "Hostname", "127.0.0.1");
        if (c.readAsText) {
            EXPECT_EQ(text.size(), c.size - 1);
        } else {
            EXPECT_EQ(text, "127.0.0.1");
        }
        EXPECT_EQ(RegReadInteger("IPCam", "", "", "Hostname", 80), 1);
        EXPECT_FALSE(RegReadBool("IPCam", "", "", "Hostname", true));
    }
    // The store reads the next value as usual.
    RegWriteString("IPCam", "", "", "Hostname", "cam.example");
    EXPECT_EQ(RegReadString("IPCam", "", "", "Hostname", ""), "cam.example");
}

// The text "3" is not a REG_DWORD, so the integer reader gives 1: neither the stored 3 nor the
// default 0.
TEST_F(SettingsStore, InstancesStoredAsTextReadsAsOne) {
    test::SetText(kSettingsPath, "Instances", "3");
    EXPECT_EQ(RegReadInteger("", "", "", "Instances", 0), 1);
}

// Each writer stores its own type and replaces whatever type was there: text Port becomes a DWORD,
// bools become DWORD 1 or 0, and an integer Res becomes REG_SZ with its terminator.
TEST_F(SettingsStore, WritersStoreTheirTypeAndReplaceAValueOfAnotherType) {
    test::SetText(kCameraPath, "Port", "80");
    RegWriteInteger("IPCam", "", "", "Port", 8080);
    EXPECT_EQ(test::GetDword(kCameraPath, "Port"), 8080u);

    RegWriteBool("IPCam", "", "", "AuthRequired", true);
    EXPECT_EQ(test::GetDword(kCameraPath, "AuthRequired"), 1u);
    // A bool written as true reads through the integer reader as 1.
    EXPECT_EQ(RegReadInteger("IPCam", "", "", "AuthRequired", 0), 1);
    RegWriteBool("IPCam", "", "", "AuthRequired", false);
    EXPECT_EQ(test::GetDword(kCameraPath, "AuthRequired"), 0u);

    RegWriteInteger("IPCam", "", "", "Res", -1);
    RegWriteString("IPCam", "", "", "Res", "640x480");
    auto raw = test::GetRaw(kCameraPath, "Res");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw->data, "640x480\0"s) << "stored with its terminating NUL";
}

TEST_F(SettingsStore, AnsiTextRoundTripsInTheSystemCodePage) {
    // Bytes above 127 are characters of the ANSI code page, not UTF-8.
    const std::string text = "Kamera \xe4\xf6\xfc";
    RegWriteString("IPCam", "", "", "Model", text);
    // The narrow text comes back byte for byte, with no conversion on either side.
    EXPECT_EQ(RegReadString("IPCam", "", "", "Model", ""), text);
}

// Every call goes to the registry. A value changed behind the store's back is seen on the next
// read, and once the key is deleted the default comes back.
TEST_F(SettingsStore, NothingIsCachedBetweenCalls) {
    RegWriteInteger("", "", "", "Instances", 5);
    test::SetDword(kSettingsPath, "Instances", 2);  // another process writes
    EXPECT_EQ(RegReadInteger("", "", "", "Instances", 0), 2);
    test::DeleteSettingsKey();
    EXPECT_EQ(RegReadInteger("", "", "", "Instances", 9), 9);
}

}  // namespace
}  // namespace lnt
