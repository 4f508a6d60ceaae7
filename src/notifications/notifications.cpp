#include "notifications/notifications.hpp"

namespace notifications {

void start_notifications() {}

}  // namespace notifications
