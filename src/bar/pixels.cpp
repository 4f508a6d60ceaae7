#include "bar/pixels.hpp"

namespace bar {

std::optional<std::vector<std::uint8_t>> argb_to_rgba(std::int32_t width, std::int32_t height,
                                                      std::span<const std::uint8_t> data) {
  if (width < 0 || height < 0) return std::nullopt;
  // Both factors fit in 31 bits, so the product of three fits in 64.
  const std::uint64_t expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u;
  if (expected != data.size()) return std::nullopt;
  std::vector<std::uint8_t> out(data.size());
  for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
    out[i] = data[i + 1];
    out[i + 1] = data[i + 2];
    out[i + 2] = data[i + 3];
    out[i + 3] = data[i];
  }
  return out;
}

}  // namespace bar
