#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "runtime/channel.hpp"

namespace osd {

/// The default sink's state as the sound server reports it. `percent` is the
/// sound server's own figure, so it can exceed 100 (never 255).
struct Volume {
  bool muted = false;
  std::uint8_t percent = 0;
  bool operator==(const Volume&) const = default;
};

/// The backlight's brightness in percent of its maximum, 0 to 100.
struct Brightness {
  std::uint8_t percent = 0;
  bool operator==(const Brightness&) const = default;
};

/// One change for the on-screen display, from a watcher thread to the OSD
/// loop.
using OsdEvent = std::variant<Volume, Brightness>;

/// A watcher thread that finds this many events queued blocks until the OSD
/// loop takes one.
inline constexpr std::size_t OSD_QUEUE_CAPACITY = 8;

using OsdSender = runtime::Sender<OsdEvent>;
using OsdReceiver = runtime::Receiver<OsdEvent>;

}  // namespace osd
