/*
 * Checks the exact request text sent to a camera, status-line parsing, the model-to-path table and
 * the retry delays. kHead holds the two header lines every request carries after the request line.
 * Each case then expects Host and Connection, plus a Basic Authorization line only when auth is
 * required and a user or password is set.
 */
#include "camera/http_request.h"
#include "camera/retry_pacing.h"

#include <gtest/gtest.h>

namespace {

constexpr char kHead[] =
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";

TEST(CameraRequest, TextByteForByte) {
    const struct {
        const char* name;
        lnt::CameraRequest req;
        std::string expected;
    } cases[] = {
        {"root path, port 80 still written", {"cam.local", 80, false, "", "", ""},
         std::string("GET / HTTP/1.1\r\n") + kHead + "Host: cam.local:80\r\nConnection: close\r\n"},
        {"path and authorization", {"10.0.0.9", 8080, true, "root", "pass", "axis-cgi/mjpg/video.cgi?x=1"},
         std::string("GET /axis-cgi/mjpg/video.cgi?x=1 HTTP/1.1\r\n") + kHead +
             "Host: 10.0.0.9:8080\r\nConnection: close\r\nAuthorization: Basic cm9vdDpwYXNz\r\n"},
        {"auth required, both empty: no line", {"h", 81, true, "", "", "p"},
         std::string("GET /p HTTP/1.1\r\n") + kHead + "Host: h:81\r\nConnection: close\r\n"},
        {"empty user, password set: colon then password", {"h", 81, true, "", "secret", "p"},
         std::string("GET /p HTTP/1.1\r\n") + kHead + "Host: h:81\r\nConnection: close\r\nAuthorization: Basic OnNlY3JldA==\r\n"},
        {"auth not required: credentials ignored", {"h", 81, false, "root", "pass", "p"},
         std::string("GET /p HTTP/1.1\r\n") + kHead + "Host: h:81\r\nConnection: close\r\n"},
        {"Host carries the stored port, not its low 16 bits", {"h", 65536 + 80, false, "", "", ""},
         std::string("GET / HTTP/1.1\r\n") + kHead + "Host: h:65616\r\nConnection: close\r\n"},
    };
    // The Host line always carries the port, even 80.
    for (const auto& c : cases) EXPECT_EQ(lnt::BuildCameraRequest(c.req), c.expected) << c.name;
    // ConnectPort keeps only the low 16 bits for the connection, so 65616 gives 80 and 65536 gives
    // 0, while Host shows the whole stored value.
    EXPECT_EQ(lnt::ConnectPort(65536 + 80), 80);
    EXPECT_EQ(lnt::ConnectPort(65536), 0);
}

TEST(StatusLine, OnlyTwoHundredAndFourOhOneSurvive) {
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 401 Unauthorized", 401},
        {"HTTP/1.1 404 Not Found", 0},
        {"HTTP/1.0 200", 0},  // no blank after the code
        {"", 0},
        {"HTTP/1.1 abc OK", 0},
        {"HTTP/1.1  200 OK", 0},  // two blanks: the code's place is empty
        {"garbage", 0},
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 99999999999999 OK", 0},
        {"ICY 200 OK", 200},
    };
    // Only 200 and 401 are returned, and every other line gives 0: another code, no blank after
    // the code, a double blank, or a code too long. The word before the code need not be HTTP, as
    // the ICY line shows.
    for (const auto& c : cases) EXPECT_EQ(lnt::ParseStatusLine(c.line), c.status) << '"' << c.line << '"';
}

TEST(MakeTable, FirstMatchInTheLowerCasedModelWins) {
    const std::string axis320 = "axis-cgi/mjpg/video.cgi?resolution=320x240&compression=5";
    const std::string pana_b = "nphMotionJpeg?Resolution=320x240&Quality=Clarity";
    const struct {
        const char* model;
        int w, h;
        std::string path;
    } cases[] = {
        {"Axis 206", 320, 240, axis320},
        {"AXIS 211M", 640, 480, "axis-cgi/mjpg/video.cgi?resolution=640x480&compression=5"},
        {"Sony Axis hybrid", 320, 240, axis320},  // axis is searched first
        {"SONY SNC-RZ30", 640, 480, "image?speed=10"},
        {"Mobotix M12", 320, 240, "control/faststream.jpg?stream=full&fps=16"},
        {"Panasonic BB-HCM311", 640, 480, pana_b},  // still 320x240 at target 640x480
        {"Panasonic BL-C1", 320, 240, pana_b},
        {"Panasonic WV-NS202", 320, 240, "cgi-bin/camera?framrerate=15&resolution=320"},
        {"Panasonic KX-HCM10", 320, 240, ""},
        {"Generic", 320, 240, ""},
        {"", 320, 240, ""},
    };
    // PathForModel lower-cases the model and takes the first table entry found in it, so a model
    // string naming two makers gets the entry listed first. Some entries ignore the requested
    // size, and unknown or empty models give an empty path.
    for (const auto& c : cases) EXPECT_EQ(lnt::PathForModel(c.model, c.w, c.h), c.path) << c.model;
}

}  // namespace

namespace {

TEST(RetryPacing, FirstRetryAtOnceThenAGrowingPause) {
    EXPECT_EQ(lnt::RetryDelayMs(0), 0u);
    EXPECT_EQ(lnt::RetryDelayMs(1), 0u);  // a dropped stream comes back at once
    for (int f = 2; f < 50; ++f) {
        EXPECT_GE(lnt::RetryDelayMs(f), lnt::RetryDelayMs(f - 1));
        EXPECT_LE(lnt::RetryDelayMs(f), 4000u);
    }
    // A camera that refuses every attempt at once (401, a refused port) for a minute.
    int attempts = 0;
    unsigned t = 0;
    for (int failures = 1; t < 60000; ++failures) {
        ++attempts;
        t += lnt::RetryDelayMs(failures);
    }
    EXPECT_LE(attempts, 20);
    EXPECT_GE(attempts, 15);
}

}  // namespace
