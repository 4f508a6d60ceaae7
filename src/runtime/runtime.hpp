#pragma once

#include <glib.h>

#include <coroutine>
#include <functional>

namespace runtime {

class Task;

/// The process-wide runtime: one worker thread running a GLib main loop on a
/// context of its own. Created on first use and never torn down: tasks may
/// still be running when the process exits.
class Runtime {
 public:
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// The worker's main context. Tasks spawned with `spawn` run there, and GIO
  /// objects made by those tasks dispatch their callbacks there.
  GMainContext* context() const { return context_; }

 private:
  friend Runtime& get();
  Runtime();

  GMainContext* context_;  // owned; lives for the whole process
};

/// The runtime, created on first use.
Runtime& get();

/// Starts `task` on the worker context, detached.
void spawn(Task task);

/// Starts `task` on `context` (for example the main thread's default
/// context), detached.
void spawn_on(GMainContext* context, Task task);

/// Runs `fn` on `context` at `priority`, from any thread.
void invoke(GMainContext* context, std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

/// Resumes `handle` from `context`'s loop. The only way a coroutine crosses
/// threads: it is always resumed on the context it belongs to.
void schedule(GMainContext* context, std::coroutine_handle<> handle);

/// The context the calling thread runs: its thread-default context, or the
/// global default one. Caller does not own the result.
GMainContext* current_context();

}  // namespace runtime
