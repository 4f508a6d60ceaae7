#pragma once

#include "bar/sender.hpp"
#include "runtime/task.hpp"

namespace bar {

/// Tells the bar which compositor workspaces exist and which is active: sends
/// WorkspaceList and ActiveWorkspace once at start, then follows the event
/// socket (a switch sends ActiveWorkspace, a creation or destruction sends the
/// list fetched again). Failed requests send nothing. Ends, silently and for
/// good, when the event stream cannot be had, breaks or ends; a send after the
/// App loop has ended is its fault.
runtime::Task workspaces_task(BarSender tx);

}  // namespace bar
