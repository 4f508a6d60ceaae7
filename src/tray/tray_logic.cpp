#include "tray/tray_logic.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tray {

ItemAddress split_service(std::string_view service, std::string_view sender) {
  if (!service.empty() && service.front() == '/') return {std::string(sender), std::string(service)};
  return split_item_id(service);
}

ItemAddress split_item_id(std::string_view id) {
  // "/" is ASCII, so the first one is always on a character boundary of UTF-8.
  const auto slash = id.find('/');
  if (slash == std::string_view::npos) return {std::string(id), DEFAULT_ITEM_PATH};
  return {std::string(id.substr(0, slash)), std::string(id.substr(slash))};
}

std::optional<std::size_t> choose_pixmap(std::span<const PixmapSize> sizes) {
  std::optional<std::size_t> best;
  std::int64_t best_key = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto& s = sizes[i];
    if (s.width <= 0 || s.height <= 0) continue;
    // 64 bits: a side near INT32_MAX minus the target must not overflow.
    const std::int64_t key = std::abs(static_cast<std::int64_t>(std::max(s.width, s.height)) - PIXMAP_TARGET_SIZE);
    if (!best || key < best_key) {
      best = i;
      best_key = key;
    }
  }
  return best;
}

}  // namespace tray
