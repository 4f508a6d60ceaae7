#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "notifications/popup_msg.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace notifications {

/// The object served at "/org/freedesktop/Notifications". Its method calls
/// run as tasks of their own on the runtime worker, except a `Notify` that
/// finds room in the queue, which is answered at once on GDBus's own thread;
/// all use it at the same time: `tx` takes many senders and the counters are
/// atomic, so no lock.
struct NotificationServer : std::enable_shared_from_this<NotificationServer> {
  explicit NotificationServer(runtime::Sender<PopupMsg> sender) : tx(std::move(sender)) {}

  runtime::Sender<PopupMsg> tx;  // the only sending end of the notification queue
  std::atomic<std::uint32_t> next_id{1};
  // Notify and CloseNotification calls handed on to the method tasks and not
  // yet queued. While there are any, no Notify is answered on GDBus's thread:
  // it would overtake them.
  std::atomic<std::uint32_t> handed_on{0};
};

/// The notification service, a task on the runtime: opens a session-bus
/// connection of its own, serves `NotificationServer` and claims
/// "org.freedesktop.Notifications" (allow replacement, replace existing, do
/// not queue). Throws `runtime::Fault` (ending only this task, which closes
/// the queue) when the bus address is unusable, or with "failed to claim
/// org.freedesktop.Notifications on D-Bus session bus" and the error when
/// connecting, serving or claiming fails. Serves until the bus closes the
/// connection.
runtime::Task run_notification_server(runtime::Sender<PopupMsg> tx);

}  // namespace notifications
