#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "runtime/handles.hpp"
#include "runtime/task.hpp"

/// Small awaitable helpers over GDBus for the tasks that talk to a bus, and
/// the one way the program serves an object and claims a name. Each must be
/// awaited from a task on the context that should dispatch the connection's
/// calls and signals (the runtime's worker).
namespace platform::bus {

/// A connection of the task's own to a bus, or why there is none.
struct Opened {
  runtime::GObjectPtr<GDBusConnection> connection;
  runtime::GErrorPtr error;
  // No usable address: the bus's address variable (or its fallback) is
  // missing or not an address GDBus can connect to.
  bool no_address = false;
};

/// Connects, authenticates and registers on the session bus with a new,
/// unshared connection (so closing it ends only this task's traffic, and it
/// never takes the process down when the bus goes away). Never throws.
runtime::Async<Opened> open_session_connection(GCancellable* cancellable = nullptr);

/// The same on the system bus.
runtime::Async<Opened> open_system_connection(GCancellable* cancellable = nullptr);

/// The outcome of one method call: the reply body, or the error.
struct Reply {
  runtime::GVariantPtr body;
  runtime::GErrorPtr error;
};

/// One method call expecting a reply. `params` may be floating (it is sunk);
/// `reply_type` null accepts any body. Never throws.
runtime::Async<Reply> call(GDBusConnection* connection, const char* destination, const char* path,
                           const char* interface, const char* method, GVariant* params,
                           const GVariantType* reply_type, GCancellable* cancellable);

/// Closes `connection` and waits for the close to finish; errors ignored.
runtime::Async<void> close(GDBusConnection* connection);

/// The first interface that `xml` declares, for serving. Out arguments keep
/// no name (the parser would make up "arg_N"; GDBus writes none for a null
/// one). Parse it once and keep it: the result lives as long as the process,
/// like GDBus's own tables. Throws Fault when `xml`, our own text, does not
/// parse.
GDBusInterfaceInfo* parse_interface(const char* xml);

/// Serves `data` through `vtable` at `path` on `connection`; `free_data`, if
/// not null, releases `data` once GDBus is done with it, also when serving
/// fails. The registration id, or 0 with `error` set.
guint serve(GDBusConnection* connection, const char* path, GDBusInterfaceInfo* interface,
            const GDBusInterfaceVTable& vtable, gpointer data, GDestroyNotify free_data, runtime::GErrorPtr& error);

/// Keeps one served object on its connection until it goes.
class Served {
 public:
  Served(GDBusConnection* connection, guint id) : connection_(connection), id_(id) {}
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  ~Served() { unserve(); }
  /// Stops serving at once, as when the connection is lost; later calls do nothing.
  void unserve();
  bool serving() const { return id_ != 0; }

 private:
  GDBusConnection* connection_;  // outlives this: owned by the task that serves
  guint id_;
};

/// Requests `name` on the bus with the flags 7 (allow replacement, replace an
/// existing owner, do not queue), for a connection that already serves what
/// the name stands for. Nothing when the connection is the name's primary
/// owner, now or already; otherwise why not, as a message. Never throws.
runtime::Async<std::optional<std::string>> claim_name(GDBusConnection* connection, const char* name);

}  // namespace platform::bus
