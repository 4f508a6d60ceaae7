#pragma once

#include <gio/gio.h>

#include "runtime/handles.hpp"
#include "runtime/task.hpp"

/// Small awaitable helpers over GDBus for the tasks that talk to the session
/// bus. Each must be awaited from a task on the context that should dispatch
/// the connection's calls and signals (the runtime's worker).
namespace platform::bus {

/// A connection of the task's own to the session bus, or why there is none.
struct Opened {
  runtime::GObjectPtr<GDBusConnection> connection;
  runtime::GErrorPtr error;
  // No usable address: DBUS_SESSION_BUS_ADDRESS (or its fallback) is missing
  // or not an address GDBus can connect to.
  bool no_address = false;
};

/// Connects, authenticates and registers on the session bus with a new,
/// unshared connection (so closing it ends only this task's traffic, and it
/// never takes the process down when the bus goes away). Never throws.
runtime::Async<Opened> open_session_connection(GCancellable* cancellable = nullptr);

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

}  // namespace platform::bus
