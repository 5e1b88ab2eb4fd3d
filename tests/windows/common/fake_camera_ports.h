// Ports of the fake camera that the ctest fixture started outside wine (tests/tools/fake_camera.py).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace lnt::test {

struct FakeCameraPorts {
    uint16_t port = 0;     // serves every scripted scenario
    uint16_t refused = 0;  // nothing listens
    uint16_t silent = 0;   // a connect stays pending
    // ffmpeg's own MJPEG server (one client each): red over blue 320x240 and 640x480, testsrc 352x288.
    uint16_t ffmpeg320 = 0, ffmpeg640 = 0, ffmpeg352 = 0;
};

inline FakeCameraPorts ReadFakeCameraPorts() {
    FakeCameraPorts p;
    const char* dir = std::getenv("LNT_FAKE_CAMERA_DIR");
    if (!dir) return p;
    std::ifstream f(std::string(dir) + "/ports");
    std::string line;
    while (std::getline(f, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const auto value = static_cast<uint16_t>(std::stoi(line.substr(eq + 1)));
        const std::string key = line.substr(0, eq);
        if (key == "port") p.port = value;
        if (key == "refused") p.refused = value;
        if (key == "silent") p.silent = value;
        if (key == "ffmpeg320") p.ffmpeg320 = value;
        if (key == "ffmpeg640") p.ffmpeg640 = value;
        if (key == "ffmpeg352") p.ffmpeg352 = value;
    }
    return p;
}

}  // namespace lnt::test
