// Tray registrations and item ids: the service text (and, after a NUL, the
// caller's name). The parts put together give back the text, and an item id
// made of them splits back into the same parts.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "tray/tray_logic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [service, sender] = fuzz::split_at_nul(fuzz::as_text(data, size));
  const auto [bus, path] = tray::split_service(service, sender);

  FUZZ_CHECK(!path.empty() && path.front() == '/');
  if (!service.empty() && service.front() == '/') {
    FUZZ_CHECK(bus == sender && path == service);
  } else if (service.find('/') == std::string_view::npos) {
    FUZZ_CHECK(bus == service && path == tray::DEFAULT_ITEM_PATH);
  } else {
    FUZZ_CHECK(bus.find('/') == std::string::npos && bus + path == service);
  }

  // The watcher keeps the item as bus + path and splits that again later.
  if (bus.find('/') == std::string::npos) FUZZ_CHECK(tray::split_item_id(bus + path) == tray::ItemAddress(bus, path));
  const auto [id_bus, id_path] = tray::split_item_id(service);
  FUZZ_CHECK(!id_path.empty() && id_path.front() == '/' && id_bus.find('/') == std::string::npos);
  return 0;
}
