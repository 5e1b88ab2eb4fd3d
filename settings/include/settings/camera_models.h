// The camera makes and models the settings dialog offers, in the order it lists them. The
// dialog stores the chosen text unchanged; the camera component reads the make from its words.
#pragma once

#include <span>
#include <string_view>

namespace lnt {

std::span<const std::string_view> CameraModels();

}  // namespace lnt
