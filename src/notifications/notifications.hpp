#pragma once

namespace notifications {

/// Creates the notification queue, starts the service on the runtime and the
/// popup loop on the main context. Main thread.
void start_notifications();

}  // namespace notifications
