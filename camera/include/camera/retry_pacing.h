#pragma once

namespace lnt {

// Pause before the next connection attempt after failures attempts in a row that published no
// picture: none after the first (a dropped stream comes back at once, a Digest challenge is
// answered at once), then 0.5, 1, 1.5, 2 s and 4 s from then on: 19 attempts in the first
// minute against a camera that keeps refusing us, 15 a minute after that. A camera back within
// a few seconds (a restart, a cable) is found at once: its attempts fall 0.5 to 2 s apart.
constexpr unsigned RetryDelayMs(int failures) {
    constexpr unsigned kDelays[] = {0, 0, 500, 1000, 1500, 2000, 4000};
    constexpr int kLast = static_cast<int>(sizeof kDelays / sizeof kDelays[0]) - 1;
    return kDelays[failures < 0 ? 0 : failures > kLast ? kLast : failures];
}

}  // namespace lnt
