#include "runtime/runtime.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "runtime/fault.hpp"
#include "runtime/task.hpp"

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

struct Invocation {
  std::function<void()> fn;
};

gboolean run_invocation(gpointer data) {
  static_cast<Invocation*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void free_invocation(gpointer data) { std::unique_ptr<Invocation>{static_cast<Invocation*>(data)}; }

gboolean resume_handle(gpointer data) {
  std::coroutine_handle<>::from_address(data).resume();
  return G_SOURCE_REMOVE;
}

}  // namespace

void invoke(GMainContext* context, std::function<void()> fn, int priority) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_invocation, std::make_unique<Invocation>(Invocation{std::move(fn)}).release(),
                        free_invocation);
  g_source_attach(source, context);
  g_source_unref(source);
}

void schedule(GMainContext* context, std::coroutine_handle<> handle) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, resume_handle, handle.address(), nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

void spawn(Task task) { spawn_on(get().context(), std::move(task)); }

void spawn_on(GMainContext* context, Task task) { schedule(context, task.release()); }

GMainContext* current_context() {
  GMainContext* ctx = g_main_context_get_thread_default();
  return ctx ? ctx : g_main_context_default();
}

}  // namespace runtime
