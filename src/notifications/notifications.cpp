/*
 * Joins the notification service to the popup window through one bounded queue: the service sends
 * cards from the runtime, and the popup receives them.
 */
#include "notifications/notifications.hpp"

#include <glib.h>

#include "notifications/popup.hpp"
#include "notifications/popup_msg.hpp"
#include "notifications/service.hpp"
#include "runtime/runtime.hpp"

namespace notifications {

void start_notifications() {
  auto [tx, rx] = make_notification_queue();
  runtime::spawn(run_notification_server(std::move(tx)));
  // The popup loop runs on the default main context because the window and its widgets are
  // main-thread only.
  runtime::spawn_on(g_main_context_default(), run_popup_window(std::move(rx)));
}

}  // namespace notifications
