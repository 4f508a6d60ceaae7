#pragma once

#include <gio/gio.h>

#include "runtime/handles.hpp"

/// Launchers for the commands the shell runs. The shell ignores SIGPIPE, and
/// an ignored signal stays ignored across exec: a child would then write to a
/// pipe we closed and fail quietly instead of ending. (GLib's spawning puts
/// SIGPIPE back as well, without promising to.)
namespace platform::child {

/// A launcher (with `flags`) whose children start with SIGPIPE at its
/// default action.
runtime::GObjectPtr<GSubprocessLauncher> launcher(GSubprocessFlags flags);

/// The same, for a child that must not outlive us: the kernel kills it when
/// the thread that spawns it ends, so when the process ends, however it ends.
/// Spawn only from a thread that lives at least as long as the child should.
runtime::GObjectPtr<GSubprocessLauncher> bound_launcher(GSubprocessFlags flags);

}  // namespace platform::child
