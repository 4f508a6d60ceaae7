// Which IconPixmap entry the tray shows: the input is a list of (width,
// height) pairs of 32-bit signed integers. The choice must be a usable entry
// whose larger side is nearest 22 of all usable entries, the first of equals.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.hpp"
#include "tray/tray_logic.hpp"

namespace {

// Distance of the larger side from the target, in unsigned 64 bits.
std::uint64_t distance(const tray::PixmapSize& s) {
  const std::int64_t side = std::max(s.width, s.height);
  return side >= tray::PIXMAP_TARGET_SIZE ? static_cast<std::uint64_t>(side - tray::PIXMAP_TARGET_SIZE)
                                          : static_cast<std::uint64_t>(tray::PIXMAP_TARGET_SIZE - side);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<tray::PixmapSize> sizes(size / 8);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::memcpy(&sizes[i].width, data + 8 * i, 4);
    std::memcpy(&sizes[i].height, data + 8 * i + 4, 4);
  }
  const auto chosen = tray::choose_pixmap(sizes);

  const auto usable = [](const tray::PixmapSize& s) { return s.width > 0 && s.height > 0; };
  if (!chosen) {
    FUZZ_CHECK(std::none_of(sizes.begin(), sizes.end(), usable));
    return 0;
  }
  FUZZ_CHECK(*chosen < sizes.size() && usable(sizes[*chosen]));
  const std::uint64_t best = distance(sizes[*chosen]);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (!usable(sizes[i])) continue;
    FUZZ_CHECK(distance(sizes[i]) >= best);
    if (i < *chosen) FUZZ_CHECK(distance(sizes[i]) > best);
  }
  return 0;
}
