/*
 * Runs a GLib main context until a predicate holds or a deadline passes. It acquires the context,
 * attaches a 10 ms timeout source so that blocking iterations wake regularly, and checks the
 * predicate before each iteration. run_main_context_for reuses this with a predicate that is
 * always false, so it runs for the full duration.
 */
#include "main_loop.hpp"

#include <thread>

namespace quorlane::test {

namespace {

// A blocking iteration returns at least this often, so the deadline and the
// predicate are rechecked even when nothing else is pending.
constexpr guint kTickMs = 10;

gboolean keep_ticking(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

bool run_main_context_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                            GMainContext* ctx) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  GMainContext* context = ctx ? ctx : g_main_context_default();

  // Acquiring fails when another thread owns the context; then the loop only polls pred and
  // sleeps.
  if (!g_main_context_acquire(context)) {
    while (!pred()) {
      if (clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    return true;
  }

  GSource* tick = g_timeout_source_new(kTickMs);
  g_source_set_callback(tick, keep_ticking, nullptr, nullptr);
  g_source_attach(tick, context);

  bool held = false;
  for (;;) {
    if (pred()) {
      held = true;
      break;
    }
    if (clock::now() >= deadline) break;
    g_main_context_iteration(context, TRUE);
  }

  // The tick is detached before the context is released, so it stops waking the context after
  // return; unref drops the reference from g_timeout_source_new.
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_context_release(context);
  return held;
}

void run_main_context_for(std::chrono::milliseconds duration, GMainContext* ctx) {
  run_main_context_until([] { return false; }, duration, ctx);
}

}  // namespace quorlane::test
