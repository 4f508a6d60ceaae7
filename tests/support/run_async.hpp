#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

#include "main_loop.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace quorlane::test {

/// Runs one awaitable to its end as a task on this thread's default context
/// and returns its result; a default value, and a failed expectation, when it
/// does not end within `timeout`.
template <typename T>
T run_to_end(runtime::Async<T> async, std::chrono::milliseconds timeout = kDefaultWait) {
  std::optional<T> out;
  runtime::spawn_on(g_main_context_default(),
                    [](runtime::Async<T> a, std::optional<T>& o) -> runtime::Task { o = co_await std::move(a); }(
                        std::move(async), out));
  EXPECT_TRUE(run_main_context_until([&] { return out.has_value(); }, timeout));
  return out.value_or(T{});
}

}  // namespace quorlane::test
