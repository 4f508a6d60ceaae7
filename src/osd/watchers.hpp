#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>

#include "osd/event.hpp"

namespace osd {

/// How often the backlight is read: the kernel offers no change notification
/// for most backlight drivers.
inline constexpr std::chrono::milliseconds BACKLIGHT_POLL_MS{200};

inline constexpr const char* kBacklightDir = "/sys/class/backlight";

/// Body of the volume thread. Follows `pactl subscribe` (found through PATH)
/// and, for every change line about a sink or sink input, sends the default
/// sink's volume and mute state, blocking while the queue is full. Returns
/// when that output ends, fails or is not UTF-8, or at once when `pactl`
/// cannot be started; reports nothing.
void watch_volume(OsdSender sender);

/// The brightness watcher: polls the first device listed in a backlight
/// folder and sends its brightness whenever it changes.
class BrightnessWatcher {
 public:
  explicit BrightnessWatcher(std::filesystem::path backlight_dir = kBacklightDir,
                             std::chrono::milliseconds poll_period = BACKLIGHT_POLL_MS);

  /// Body of the brightness thread. Returns at once, reporting nothing, when
  /// the folder has no usable device; otherwise polls until `stop` is
  /// requested (the program never requests it), failed sends included.
  void run(OsdSender sender, std::stop_token stop = {}) const;

 private:
  std::filesystem::path backlight_dir_;
  std::chrono::milliseconds poll_period_;
};

/// Body of the brightness thread for the real backlight folder.
void watch_brightness(OsdSender sender);

}  // namespace osd
