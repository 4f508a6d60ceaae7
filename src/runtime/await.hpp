#pragma once

#include <gio/gio.h>
#include <glib-unix.h>

#include <chrono>
#include <coroutine>
#include <utility>

#include "runtime/handles.hpp"
#include "runtime/runtime.hpp"

namespace runtime {

/// `co_await sleep_for(d)`: a one-shot GLib timeout on the awaiting task's
/// own context.
class SleepAwaiter {
 public:
  explicit SleepAwaiter(std::chrono::milliseconds d) : delay_(d) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    GSource* source = g_timeout_source_new(static_cast<guint>(delay_.count() < 0 ? 0 : delay_.count()));
    g_source_set_callback(source, &SleepAwaiter::fire, this, nullptr);
    g_source_attach(source, current_context());
    g_source_unref(source);
  }
  void await_resume() const noexcept {}

 private:
  static gboolean fire(gpointer self) {
    static_cast<SleepAwaiter*>(self)->handle_.resume();
    return G_SOURCE_REMOVE;
  }
  std::chrono::milliseconds delay_;
  std::coroutine_handle<> handle_;
};

inline SleepAwaiter sleep_for(std::chrono::milliseconds d) { return SleepAwaiter{d}; }

/// `co_await readable(fd)`: resumes the awaiting task on its own context once
/// `fd` can be read without blocking, or has an error or hang-up to report.
class ReadableAwaiter {
 public:
  explicit ReadableAwaiter(int fd) : fd_(fd) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    GSource* source = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP));
    g_source_set_callback(source, G_SOURCE_FUNC(&ReadableAwaiter::fire), this, nullptr);
    g_source_attach(source, current_context());
    g_source_unref(source);
  }
  void await_resume() const noexcept {}

 private:
  static gboolean fire(gint, GIOCondition, gpointer self) {
    static_cast<ReadableAwaiter*>(self)->handle_.resume();
    return G_SOURCE_REMOVE;
  }
  int fd_;
  std::coroutine_handle<> handle_;
};

inline ReadableAwaiter readable(int fd) { return ReadableAwaiter{fd}; }

/// `co_await gio(start)`: runs one GIO asynchronous operation. `start` is
/// called as start(GCancellable*, GAsyncReadyCallback, gpointer) and must
/// start exactly one operation with that callback. The result is handed back
/// for the operation's _finish function. GIO dispatches the callback on the
/// context that was thread-default when the operation started, which is the
/// awaiting task's own, so the task resumes where it ran.
template <typename Start>
class GioAwaiter {
 public:
  GioAwaiter(Start start, GCancellable* cancellable) : start_(std::move(start)), cancellable_(cancellable) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    start_(cancellable_, &GioAwaiter::done, this);
  }
  GObjectPtr<GAsyncResult> await_resume() noexcept { return std::move(result_); }

 private:
  static void done(GObject*, GAsyncResult* res, gpointer self) {
    auto* me = static_cast<GioAwaiter*>(self);
    me->result_.reset(G_ASYNC_RESULT(g_object_ref(res)));
    me->handle_.resume();
  }
  Start start_;
  GCancellable* cancellable_;
  std::coroutine_handle<> handle_;
  GObjectPtr<GAsyncResult> result_;
};

template <typename Start>
GioAwaiter<Start> gio(Start start, GCancellable* cancellable = nullptr) {
  return GioAwaiter<Start>{std::move(start), cancellable};
}

/// A time limit for GIO operations: its cancellable is cancelled when
/// `limit` has passed on the current context. Hand `cancellable()` to each
/// `gio` call that the limit covers; an operation cut short finishes with
/// G_IO_ERROR_CANCELLED, which callers treat as an ordinary failure.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), source_(g_timeout_source_new(static_cast<guint>(limit.count()))) {
    g_source_set_callback(
        source_,
        [](gpointer c) {
          g_cancellable_cancel(G_CANCELLABLE(c));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(cancellable_.get()), g_object_unref);
    g_source_attach(source_, current_context());
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  GCancellable* cancellable() const { return cancellable_.get(); }
  bool expired() const { return g_cancellable_is_cancelled(cancellable_.get()); }

 private:
  GObjectPtr<GCancellable> cancellable_;
  GSource* source_;
};

}  // namespace runtime
