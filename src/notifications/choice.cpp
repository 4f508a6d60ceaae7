#include "notifications/choice.hpp"

namespace notifications {

std::uint32_t choose_id(std::atomic<std::uint32_t>& next_id, std::uint32_t replaces_id) {
  if (replaces_id != 0) return replaces_id;
  std::uint32_t id = next_id.fetch_add(1, std::memory_order_relaxed);
  // Only the call that drew the wrapped 0 draws again, so concurrent callers
  // still get distinct ids.
  if (id == 0) id = next_id.fetch_add(1, std::memory_order_relaxed);
  return id;
}

std::int32_t choose_timeout_ms(std::int32_t expire_timeout) {
  return expire_timeout > 0 ? expire_timeout : DEFAULT_EXPIRE_MS;
}

}  // namespace notifications
