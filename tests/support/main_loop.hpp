#pragma once

#include <chrono>
#include <functional>

#include <glib.h>

namespace quorlane::test {

/// Long enough for a loaded two-core CI machine; a test that needs it is hung.
inline constexpr std::chrono::milliseconds kDefaultWait{10'000};

/// Iterates `ctx` (the default context when null) until `pred` holds or
/// `timeout` passes; returns whether `pred` held. `pred` is checked before each
/// iteration, so a condition that is already true costs no iteration.
/// Tests ASSERT on the result so that a hang becomes a failure. When another
/// thread owns `ctx`, it only polls `pred`.
bool run_main_context_until(const std::function<bool()>& pred,
                            std::chrono::milliseconds timeout = kDefaultWait,
                            GMainContext* ctx = nullptr);

/// Iterates `ctx` for `duration` whatever happens: for checking that something
/// does *not* happen within a window.
void run_main_context_for(std::chrono::milliseconds duration, GMainContext* ctx = nullptr);

}  // namespace quorlane::test
