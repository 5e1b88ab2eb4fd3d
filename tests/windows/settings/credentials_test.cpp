// Credentials stored scrambled under per-user numbers that are kept sealed, never in the code.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "credential_fakes.h"
#include "registry_sandbox.h"
#include "settings/credentials.h"
#include "settings/tam_registry.h"

namespace lnt {
namespace {

using test::kCameraPath;
using test::kSettingsPath;

class Credentials : public ::testing::Test {
protected:
    void SetUp() override { test::DeleteSettingsKey(); }
    void TearDown() override { test::DeleteSettingsKey(); }
};

// Writes both fields through the credential API and reads them back, then reads the raw stored
// values to check two things: they are scrambled, and the stored numbers decrypt them.
TEST_F(Credentials, RoundTripThroughTheRegistryStoresNoPlainText) {
    WriteCredential(Credential::Username, "operator");
    WriteCredential(Credential::Password, "pa55:word");
    EXPECT_EQ(ReadCredential(Credential::Username), "operator");
    EXPECT_EQ(ReadCredential(Credential::Password), "pa55:word");

    // RegReadString returns the stored text as is, bypassing ReadCredential, so these are the
    // scrambled forms.
    std::string storedUser = RegReadString("IPCam", "", "", "Username", "");
    std::string storedPass = RegReadString("IPCam", "", "", "Password", "");
    EXPECT_EQ(storedUser.size(), 11u) << "8 bytes encode as 4 + 4 + 3 characters";
    // The plain text must not appear anywhere inside the stored form, not even as a substring.
    EXPECT_EQ(storedUser.find("operator"), std::string::npos);
    EXPECT_EQ(storedPass.find("pa55"), std::string::npos);

    auto keys = LoadCredentialKeys();
    ASSERT_TRUE(keys);
    // The username and the password each get their own number from the same loaded set.
    EXPECT_NE(keys->UsernameKey, keys->PasswordKey);
    // The raw stored text, decrypted with the username number and the shared Params alone, gives
    // back the plain text. So nothing beyond what LoadCredentialKeys returns is needed to read a
    // field.
    EXPECT_EQ(DecryptString(storedUser, keys->UsernameKey, keys->Params), "operator");
}

// The first write draws the numbers and stores them only as a REG_BINARY blob in the settings key.
// The second write, to the other field, must reuse them, or the username written first would no
// longer decrypt.
TEST_F(Credentials, NumbersAreKeptSealedAndReusedByEveryWriter) {
    WriteCredential(Credential::Username, "a");
    auto first = LoadCredentialKeys();
    ASSERT_TRUE(first);
    auto sealed = test::GetRaw(kSettingsPath, kCredentialKeysValue);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_GT(sealed->data.size(), 8u) << "a sealed blob, not the four numbers";

    WriteCredential(Credential::Password, "b");
    auto second = LoadCredentialKeys();
    ASSERT_TRUE(second);
    // The number and the multiplier are the same before and after the second write, so nothing was
    // redrawn.
    EXPECT_EQ(first->UsernameKey, second->UsernameKey);
    EXPECT_EQ(first->Params.Multiplier, second->Params.Multiplier);
    // The earlier username still reads back after the password write.
    EXPECT_EQ(ReadCredential(Credential::Username), "a");
}

// Empty handling. A read with nothing stored gives "", and writing "" stores a bare terminator,
// not ciphertext. No numbers are created.
TEST_F(Credentials, EmptyFieldsAreStoredAndReadAsEmptyText) {
    EXPECT_EQ(ReadCredential(Credential::Username), "");
    WriteCredential(Credential::Password, "");
    auto raw = test::GetRaw(kCameraPath, kPasswordValue);
    ASSERT_TRUE(raw);
    // The stored data is a single NUL byte, so the empty text was written unscrambled.
    EXPECT_EQ(raw->data, std::string(1, '\0'));
    EXPECT_EQ(ReadCredential(Credential::Password), "");
    EXPECT_FALSE(LoadCredentialKeys()) << "no numbers are drawn for nothing";
}

// One way the stored number blob can be broken. It holds a label for SCOPED_TRACE, the registry
// type to store (REG_NONE means leave the value deleted) and the raw bytes.
struct BrokenSeal {
    const char* why;
    DWORD type;
    std::string data;
};

const BrokenSeal kBrokenSeals[] = {
    {"sealed numbers removed", REG_NONE, ""},
    {"sealed blob damaged", REG_BINARY, std::string(64, '\x5a')},
    {"four plain numbers put there by hand", REG_BINARY, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
    {"wrong type", REG_SZ, std::string("1234\0", 5)},
};

// For every broken blob, both fields read as empty rather than decrypting into garbage. The next
// write draws fresh numbers. The other field, scrambled under the lost numbers, is then deleted,
// not left behind.
TEST_F(Credentials, UnreadableNumbersMakeBothFieldsEmptyNotGarbage) {
    for (const auto& b : kBrokenSeals) {
        SCOPED_TRACE(b.why);
        // The loop reuses one fixture, so each case clears the key itself before writing fresh
        // credentials.
        test::DeleteSettingsKey();
        WriteCredential(Credential::Username, "user");
        WriteCredential(Credential::Password, "secret");
        // The good blob is removed first. The REG_NONE case therefore leaves it absent, and every
        // other case replaces it through SetRaw.
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kSettingsPath, kCredentialKeysValue);
        if (b.type != REG_NONE) {
            test::SetRaw(kSettingsPath, kCredentialKeysValue, b.type, b.data.data(), static_cast<DWORD>(b.data.size()));
        }
        EXPECT_EQ(ReadCredential(Credential::Username), "");
        EXPECT_EQ(ReadCredential(Credential::Password), "");

        // The next write draws new numbers; the other field, unreadable, is emptied.
        WriteCredential(Credential::Username, "new");
        EXPECT_EQ(ReadCredential(Credential::Username), "new");
        EXPECT_EQ(ReadCredential(Credential::Password), "");
        EXPECT_EQ(RegReadString("IPCam", "", "", "Password", "<none>"), "<none>");
    }
}

using test::DataProtectionSpy;
using test::StoredCredentials;

// Counts unseal calls through the spy. Numbers drawn by this process are used without unsealing. A
// blob stored from outside is unsealed once and the result is kept while the stored bytes stay the
// same. A blob that fails is also tried only once.
TEST_F(Credentials, EachSealedBlobIsUnsealedOnceHoweverOftenTheCameraReads) {
    DataProtectionSpy spy;
    // Numbers drawn here are known without unsealing them.
    WriteCredential(Credential::Username, "root");
    WriteCredential(Credential::Password, "secret");
    // Snapshot of the first blob and the stored username, written back below as another process
    // would.
    const StoredCredentials first = StoredCredentials::Now();
    for (int attempt = 0; attempt < 20; ++attempt) {
        EXPECT_EQ(ReadCredential(Credential::Username), "root");
        EXPECT_EQ(ReadCredential(Credential::Password), "secret");
    }
    // Forty reads in all, and not one unseal, because the numbers were drawn here.
    EXPECT_EQ(DataProtectionSpy::unseals, 0);

    // Another blob, then the first one back (as another process or a restore would store them):
    // each is unsealed once, and the one kept follows what is stored.
    test::DeleteSettingsKey();
    WriteCredential(Credential::Username, "other");
    // The first blob and its username ciphertext replace the ones just written for "other". The
    // next read must notice that the stored blob changed, not keep using the numbers it holds.
    test::SetRaw(kSettingsPath, kCredentialKeysValue, REG_BINARY, first.sealed->data.data(),
                 static_cast<DWORD>(first.sealed->data.size()));
    test::SetRaw(kCameraPath, kUsernameValue, REG_SZ, first.username->data.data(),
                 static_cast<DWORD>(first.username->data.size()));
    // Every read gives "root", so the kept numbers follow the restored blob.
    for (int attempt = 0; attempt < 20; ++attempt) EXPECT_EQ(ReadCredential(Credential::Username), "root");
    // One unseal for twenty reads of the restored blob.
    EXPECT_EQ(DataProtectionSpy::unseals, 1);

    // A blob that cannot be unsealed is tried once too, not at every connection attempt.
    test::MakeStoredCredentialsUnreadable();
    // TryReadCredential gives nullopt for an unreadable field, where ReadCredential would give "".
    for (int attempt = 0; attempt < 20; ++attempt) EXPECT_EQ(TryReadCredential(Credential::Username), std::nullopt);
    // Two unseals in total, one per distinct blob, however many reads.
    EXPECT_EQ(DataProtectionSpy::unseals, 2);
}

// WriteCredentials with nullopt for a field means "leave it as stored". Unreadable fields passed
// as nullopt stay byte for byte, and the call still returns true. Giving new text for both
// replaces the fields and the numbers.
TEST_F(Credentials, UnreadableFieldsAreKeptUntilNewTextReplacesBoth) {
    WriteCredential(Credential::Username, "user");
    WriteCredential(Credential::Password, "secret");
    test::MakeStoredCredentialsUnreadable();
    const StoredCredentials before = StoredCredentials::Now();

    EXPECT_EQ(TryReadCredential(Credential::Username), std::nullopt) << "unreadable, not empty";
    EXPECT_EQ(TryReadCredential(Credential::Password), std::nullopt);
    EXPECT_TRUE(WriteCredentials(std::nullopt, std::nullopt));
    // StoredCredentials::Now captures the whole stored state, so equality means no byte changed.
    EXPECT_TRUE(StoredCredentials::Now() == before) << "kept: nothing is written over them";

    EXPECT_TRUE(WriteCredentials("new user", "new secret"));
    EXPECT_EQ(TryReadCredential(Credential::Username), "new user");
    EXPECT_EQ(TryReadCredential(Credential::Password), "new secret");
}

// With sealing refused, writes that need numbers return false and change nothing. This holds on a
// fresh profile and over unreadable credentials. Writes of empty texts still succeed.
TEST_F(Credentials, RefusedSealingOverwritesNothingAndSaysSo) {
    DataProtectionSpy spy;
    DataProtectionSpy::refuseSeal = true;
    struct {
        const char* why;
        bool storedBefore;  // credentials stored (then made unreadable) before the refused write
    } cases[] = {{"fresh profile", false}, {"unreadable credentials stored", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::DeleteSettingsKey();
        if (c.storedBefore) {
            // Sealing is allowed only for the setup write, so there really are sealed credentials
            // to protect before refusal starts.
            DataProtectionSpy::refuseSeal = false;
            WriteCredentials("user", "secret");
            DataProtectionSpy::refuseSeal = true;
            test::MakeStoredCredentialsUnreadable();
        }
        const StoredCredentials before = StoredCredentials::Now();
        EXPECT_FALSE(WriteCredentials("new user", "new secret"));
        // The single-field writer refuses the same way as the two-field one.
        EXPECT_FALSE(WriteCredential(Credential::Password, "new secret"));
        EXPECT_TRUE(StoredCredentials::Now() == before);
        // Empty texts need no numbers: they are stored.
        EXPECT_TRUE(WriteCredentials("", ""));
        EXPECT_EQ(RegReadString("IPCam", "", "", "Username", "<none>"), "<none>");
    }
}

}  // namespace
}  // namespace lnt
