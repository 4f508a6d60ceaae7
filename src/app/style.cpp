#include "app/style.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <coroutine>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "runtime/fault.hpp"
#include "runtime/runtime.hpp"
#include "ulmot/color.hpp"
#include "ulmot/gtk.hpp"
#include "ulmot/palette.hpp"

namespace app {

namespace {

// Main thread only: the one theme provider (600) and the one user provider
// (800) of the display. Filled by the first apply_theme, released when the
// thread ends.
thread_local ulmot::ProviderSlot THEME_PROVIDER;
thread_local ulmot::ProviderSlot USER_PROVIDER;

// Turns GLib's SIGHUP source on the task's context into one awaitable
// notification each. GLib merges signals that arrive before its source is
// dispatched; every dispatch counts once here, so none is lost while the task
// is busy.
class SighupWatch {
 public:
  SighupWatch() : source_(g_unix_signal_source_new(SIGHUP)) {
    if (!source_) throw runtime::Fault("SIGHUP handler");
    g_source_set_callback(source_, &SighupWatch::notified, this, nullptr);
    g_source_attach(source_, runtime::current_context());
  }
  ~SighupWatch() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  SighupWatch(const SighupWatch&) = delete;
  SighupWatch& operator=(const SighupWatch&) = delete;

  /// `co_await watch.next()`: the next notification.
  auto next() {
    struct Awaiter {
      SighupWatch& watch;
      bool await_ready() const noexcept { return watch.pending_ > 0; }
      void await_suspend(std::coroutine_handle<> h) noexcept { watch.waiter_ = h; }
      void await_resume() noexcept { --watch.pending_; }
    };
    return Awaiter{*this};
  }

 private:
  static gboolean notified(gpointer self) {
    auto* watch = static_cast<SighupWatch*>(self);
    ++watch->pending_;
    // Dispatched on the task's own context, so resuming here is resuming it
    // where it runs.
    if (auto waiter = std::exchange(watch->waiter_, {})) waiter.resume();
    return G_SOURCE_CONTINUE;
  }

  GSource* source_;
  unsigned pending_ = 0;            // worker thread only
  std::coroutine_handle<> waiter_;  // worker thread only
};

}  // namespace

std::string theme_css(const ulmot::Palette& palette) {
  const std::string background_alpha = ulmot::hex_to_rgba(palette.background, 0.92f);
  const std::string trough = ulmot::hex_to_rgba(palette.color4, 0.25f);
  return fill_template(CSS_TEMPLATE,
                       {background_alpha, palette.foreground, palette.color4, palette.background, palette.color0, trough});
}

std::string user_stylesheet_path() {
  const char* home = std::getenv("HOME");
  std::string path = home && g_utf8_validate(home, -1, nullptr) ? home : "";
  return path + "/.config/quorlane/style.css";
}

void apply_theme() {
  const std::string css = theme_css(ulmot::load_palette());
  ulmot::apply_css(css, THEME_PROVIDER);
  ulmot::apply_user_css(user_stylesheet_path(), USER_PROVIDER);
}

int reload_theme(void*) {
  runtime::guard_callback([] { apply_theme(); });
  return G_SOURCE_REMOVE;
}

runtime::Task sighup_task() {
  SighupWatch watch;
  for (;;) {
    co_await watch.next();
    // An idle source of its own on the default context: the reload runs on
    // the main thread from its loop, never here, and is not awaited.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(source, &reload_theme, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
}

}  // namespace app
