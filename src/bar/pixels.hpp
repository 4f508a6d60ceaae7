#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bar {

/// Turns ARGB32 in network byte order (A, R, G, B per pixel) into straight
/// RGBA of the same length. Nothing when `data` does not hold exactly
/// width × height × 4 bytes (computed without overflow), including for
/// negative sizes.
std::optional<std::vector<std::uint8_t>> argb_to_rgba(std::int32_t width, std::int32_t height,
                                                      std::span<const std::uint8_t> data);

}  // namespace bar
