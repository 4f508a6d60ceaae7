#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "runtime/channel.hpp"

namespace notifications {

/// A notification to show: the id that `Notify` answered and what a card
/// shows of the call's texts (`platform::text::shown_text`).
struct Show {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  std::int32_t timeout_ms = 0;  // always from 1 to INT32_MAX
};

/// A client withdrew the notification `id`.
struct Close {
  std::uint32_t id = 0;
};

/// What the service hands the popup window, in order.
using PopupMsg = std::variant<Show, Close>;

inline constexpr std::size_t NOTIFICATION_QUEUE_CAPACITY = 32;

/// The notification queue: a full queue makes the sending D-Bus call wait
/// (and its reply with it) rather than pile up cards without bound.
inline std::pair<runtime::Sender<PopupMsg>, runtime::Receiver<PopupMsg>> make_notification_queue() {
  return runtime::channel<PopupMsg>(NOTIFICATION_QUEUE_CAPACITY);
}

}  // namespace notifications
