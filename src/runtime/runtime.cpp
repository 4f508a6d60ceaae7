#include "runtime/runtime.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "runtime/fault.hpp"
#include "runtime/task.hpp"

#if defined(__SANITIZE_THREAD__)
#include <mutex>
#endif

namespace runtime {

void report_current_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown fault\n");
  }
  std::fflush(stderr);
}

void Task::promise_type::unhandled_exception() noexcept { report_current_exception(); }

Runtime::Runtime() : context_(g_main_context_new()) {
  GMainLoop* loop = g_main_loop_new(context_, FALSE);
  // The worker never stops: it is detached and runs until the process exits.
  std::thread([ctx = context_, loop] {
    g_main_context_push_thread_default(ctx);
    g_main_loop_run(loop);
  }).detach();
}

Runtime& get() {
  // Deliberately never destroyed: at exit the worker may still be running
  // tasks that refer to it.
  static Runtime* instance = new Runtime();
  return *instance;
}

namespace {

#if defined(__SANITIZE_THREAD__)
// GLib orders a source's attach before its dispatch on another thread with
// the context's lock, a futex that ThreadSanitizer cannot see, so it takes
// GLib's own memory (the source, its list node) and everything the
// scheduling thread did before as racing with the dispatch. In sanitizer
// builds the attach and the start of the dispatch also pass through a lock
// that it does see. Never destroyed: the worker outlives static destructors.
std::mutex& handover_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
#endif

// Attaches a source that another thread's context will dispatch.
void hand_over(GSource* source, GMainContext* context) {
#if defined(__SANITIZE_THREAD__)
  std::lock_guard lock(handover_lock());
#endif
  g_source_attach(source, context);
}

// First thing in the dispatch of a source attached by hand_over.
void take_over() {
#if defined(__SANITIZE_THREAD__)
  std::lock_guard lock(handover_lock());
#endif
}

struct Invocation {
  std::function<void()> fn;
};

gboolean run_invocation(gpointer data) {
  take_over();
  static_cast<Invocation*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void free_invocation(gpointer data) { std::unique_ptr<Invocation>{static_cast<Invocation*>(data)}; }

gboolean resume_handle(gpointer data) {
  take_over();
  std::coroutine_handle<>::from_address(data).resume();
  return G_SOURCE_REMOVE;
}

}  // namespace

void invoke(GMainContext* context, std::function<void()> fn, int priority) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_invocation, std::make_unique<Invocation>(Invocation{std::move(fn)}).release(),
                        free_invocation);
  hand_over(source, context);
  g_source_unref(source);
}

void schedule(GMainContext* context, std::coroutine_handle<> handle) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, resume_handle, handle.address(), nullptr);
  hand_over(source, context);
  g_source_unref(source);
}

void spawn(Task task) { spawn_on(get().context(), std::move(task)); }

void spawn_on(GMainContext* context, Task task) { schedule(context, task.release()); }

GMainContext* current_context() {
  GMainContext* ctx = g_main_context_get_thread_default();
  return ctx ? ctx : g_main_context_default();
}

}  // namespace runtime
