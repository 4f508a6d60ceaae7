#pragma once

#include <atomic>
#include <cstdint>

namespace notifications {

inline constexpr std::int32_t DEFAULT_EXPIRE_MS = 5000;

/// The id a `Notify` answers: `replaces_id` when it is not 0 (the counter is
/// left alone), otherwise the counter's value, taken with fetch-and-add.
/// The protocol reserves 0 for "no id", so a counter that wraps skips it:
/// after 4294967295 comes 1. Safe to call from many threads at once.
std::uint32_t choose_id(std::atomic<std::uint32_t>& next_id, std::uint32_t replaces_id);

/// A card's lifetime in milliseconds: `expire_timeout` when it is positive,
/// DEFAULT_EXPIRE_MS for 0 and every negative value.
std::int32_t choose_timeout_ms(std::int32_t expire_timeout);

}  // namespace notifications
