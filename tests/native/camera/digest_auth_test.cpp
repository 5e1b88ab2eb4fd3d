/*
 * Tests MD5 against standard vectors, the choice and parsing of Digest challenges, the
 * Authorization value computed from a challenge, and how BuildCameraRequest inserts that value.
 * Challenge wraps PickDigestChallenge for a single header value and records a failure when nothing
 * is picked. Expected responses are either published examples or rebuilt from their definitions
 * with Md5Hex, so the digest tests also depend on the MD5 vectors at the top being right.
 */
#include "camera/digest_auth.h"

#include <gtest/gtest.h>

#include "camera/http_request.h"

namespace {

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        std::string text;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding boundary (55, 56, 64 bytes) and bytes above 0x7F.
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {std::string("\xFF\x80\x00\x01", 4), "883e2d326d4e7e9c5113416474a914bb"},
    };
    // The failure message shows the length instead of the text, because some inputs are binary.
    for (const auto& c : cases) EXPECT_EQ(lnt::Md5Hex(c.text), c.md5) << c.text.size() << " bytes";
}

// When no challenge is picked it returns a default DigestChallenge, so the calling test goes on
// and fails on its own checks.
lnt::DigestChallenge Challenge(const std::string& header) {
    const auto c = lnt::PickDigestChallenge({header});
    EXPECT_TRUE(c.has_value()) << header;
    return c.value_or(lnt::DigestChallenge{});
}

TEST(DigestAuth, AnswersTheRfcExamples) {
    // RFC 2617, section 3.5.
    lnt::DigestChallenge c2617 = Challenge(
        "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    // The two arguments after the URI are the nonce count (1, written as 00000001) and the client
    // nonce.
    EXPECT_EQ(lnt::DigestAuthorization(c2617, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", 1, "0a4f113b"),
              "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
              "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", "
              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001, cnonce=\"0a4f113b\"");
    // RFC 7616, section 3.9.1 (MD5).
    lnt::DigestChallenge c7616 = Challenge(
        "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\", "
        "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
    // The header value carries a SHA-256 challenge first and an MD5 one second, and the MD5 one
    // must be picked.
    EXPECT_EQ(c7616.algorithm, "MD5");
    const std::string answer = lnt::DigestAuthorization(c7616, "Mufasa", "Circle of Life", "GET", "/dir/index.html",
                                                        1, "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
    EXPECT_NE(answer.find("response=\"8ca523f5e9506fed4657c9700eebdbec\""), std::string::npos) << answer;
    // An algorithm given in the challenge is echoed back, unquoted, between commas.
    EXPECT_NE(answer.find(", algorithm=MD5,"), std::string::npos);
}

// Every case uses user u, password p, realm r, nonce n, client nonce c and count 10, which is
// written as 0000000a. Without qop the response hashes ha1:nonce:ha2; with qop=auth the count,
// client nonce and qop join in; MD5-sess replaces ha1 with the MD5 of ha1:nonce:cnonce. Unquoted
// values and algorithm names in either case are accepted.
TEST(DigestAuth, ResponseByAlgorithmAndQop) {
    // Each response worked out by hand from its definition.
    const std::string ha1 = lnt::Md5Hex("u:r:p");
    const std::string ha2 = lnt::Md5Hex("GET:/v?x=1");
    const std::string sess = lnt::Md5Hex(ha1 + ":n:c");
    const struct {
        const char* header;
        std::string response;
    } cases[] = {
        {"Digest realm=\"r\", nonce=\"n\"", lnt::Md5Hex(ha1 + ":n:" + ha2)},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\"", lnt::Md5Hex(ha1 + ":n:0000000a:c:auth:" + ha2)},
        {"Digest realm=r, nonce=n, algorithm=md5-sess, qop=auth", lnt::Md5Hex(sess + ":n:0000000a:c:auth:" + ha2)},
        {"Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess", lnt::Md5Hex(sess + ":n:" + ha2)},
    };
    for (const auto& c : cases) {
        const std::string answer = lnt::DigestAuthorization(Challenge(c.header), "u", "p", "GET", "/v?x=1", 10, "c");
        EXPECT_NE(answer.find("response=\"" + c.response + "\""), std::string::npos) << c.header << "\n" << answer;
        // No field of the answer ends in p, so a p followed by a quote could only be the password
        // written out as a value.
        EXPECT_EQ(answer.find("p\""), std::string::npos) << "the password must not appear";
    }
}

TEST(DigestAuth, WhichChallengeIsAnswered) {
    const struct {
        std::vector<std::string> headers;
        bool answered;
        const char* nonce;
    } cases[] = {
        {{"Basic realm=\"cam\""}, false, ""},
        {{"Basic realm=\"cam\"", "Digest realm=\"cam\", nonce=\"abc\""}, true, "abc"},
        {{"Basic realm=\"cam\", Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\""}, true, "abc"},
        {{"Digest realm=\"cam\", nonce=\"sha\", algorithm=SHA-256", "Digest realm=\"cam\", nonce=\"md5\""}, true, "md5"},
        {{"Digest realm=\"cam\", nonce=\"sha\", algorithm=SHA-256"}, false, ""},
        {{"Digest realm=\"cam\", nonce=\"x\", qop=\"auth-int\""}, false, ""},
        {{"Digest realm=\"cam\""}, false, ""},  // no nonce
        {{"DIGEST REALM=\"a,b\", NONCE=\"q\\\"uote\""}, true, "q\"uote"},
        {{"Negotiate YII=, Digest nonce=z"}, true, "z"},
        {{""}, false, ""},
    };
    // Basic is passed over. Digest may come in a later header or after Basic in the same one.
    // SHA-256-only, auth-int-only and nonce-less challenges are refused. Parameter names match in
    // any case, and quoted values keep their commas and escaped quotes.
    for (const auto& c : cases) {
        const auto d = lnt::PickDigestChallenge(c.headers);
        EXPECT_EQ(d.has_value(), c.answered) << c.headers[0];
        if (d) {
            EXPECT_EQ(d->nonce, c.nonce);
        }
    }
    // stale=TRUE sets the flag, and leaving it out leaves the flag false.
    EXPECT_TRUE(Challenge("Digest realm=\"r\", nonce=\"n\", stale=TRUE").stale);
    EXPECT_FALSE(Challenge("Digest realm=\"r\", nonce=\"n\"").stale);
}

TEST(DigestAuth, RequestTextChangesOnlyInTheAuthorizationLine) {
    const lnt::CameraRequest r{"10.0.0.9", 8080, true, "root", "pass", "axis-cgi/mjpg/video.cgi?x=1"};
    const lnt::DigestAnswer digest{Challenge("Digest realm=\"AXIS\", nonce=\"n1\", qop=\"auth\""), 3, "c0ffee"};
    const std::string basic = lnt::BuildCameraRequest(r);
    const std::string text = lnt::BuildCameraRequest(r, &digest);
    // Adding 15 keeps the 15 characters of "Authorization: " in the part both texts must share.
    const std::string before = basic.substr(0, basic.find("Authorization: ") + 15);
    EXPECT_EQ(text.substr(0, before.size()), before);
    // The path given to DigestAuthorization gains a leading slash, matching the request line.
    EXPECT_EQ(text.substr(before.size()),
              lnt::DigestAuthorization(digest.challenge, "root", "pass", "GET", "/axis-cgi/mjpg/video.cgi?x=1", 3,
                                       "c0ffee") + "\r\n");
    EXPECT_EQ(text.find("pass"), std::string::npos);
    // Without credentials to answer with, there is no Authorization line, as with Basic.
    const lnt::CameraRequest none{"h", 80, true, "", "", ""};
    EXPECT_EQ(lnt::BuildCameraRequest(none, &digest), lnt::BuildCameraRequest(none));
    const lnt::CameraRequest off{"h", 80, false, "root", "pass", ""};
    EXPECT_EQ(lnt::BuildCameraRequest(off, &digest), lnt::BuildCameraRequest(off));
}

}  // namespace
