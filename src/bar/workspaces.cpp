#include "bar/workspaces.hpp"

#include <optional>
#include <string>
#include <utility>

#include "bar/workspace_reply.hpp"
#include "platform/hypr_ipc.hpp"

namespace bar {

namespace {

// Fetches the whole list and sends it; a failed request or an unreadable reply
// sends nothing. False when the compositor gave no answer (an unreadable one
// would only come again if asked again).
runtime::Async<bool> send_workspace_list(const BarSender& tx) {
  auto reply = co_await platform::hypr::request("j/workspaces");
  if (!reply) co_return false;
  if (auto list = read_workspace_list(*reply)) tx.send(WorkspaceList{std::move(*list)});
  co_return true;
}

}  // namespace

runtime::Task workspaces_task(BarSender tx) {
  // A list the compositor gave no answer for in time (busy drawing, say) is
  // asked for again with the next event line of any kind, so one slow answer
  // does not leave the buttons stale until a workspace next comes or goes.
  bool list_owed = !co_await send_workspace_list(tx);
  if (auto reply = co_await platform::hypr::request("j/activeworkspace")) {
    if (auto active = read_workspace(*reply)) tx.send(ActiveWorkspace{key_of(*active)});
  }

  // Connected only now: events written while the two requests ran are not seen.
  auto stream = co_await platform::hypr::EventStream::connect();
  if (!stream) co_return;
  // The stream's end or a read error ends the task for good; nothing reconnects.
  while (auto line = co_await stream->next_line()) {
    // A line of one of the three events whose workspace cannot be read is dropped
    // like any other event: one odd line must not end the workspace source.
    auto event = workspace_event(parse_event_line(*line));
    const bool lists_anyway =
        event && (event->kind == WorkspaceEventKind::Created || event->kind == WorkspaceEventKind::Destroyed);
    if (list_owed && !lists_anyway) list_owed = !co_await send_workspace_list(tx);
    if (!event) continue;
    switch (event->kind) {
      case WorkspaceEventKind::Activated:
        tx.send(ActiveWorkspace{std::move(event->key)});
        break;
      case WorkspaceEventKind::Created:
      case WorkspaceEventKind::Destroyed:
        // Awaited before the next line, so the lists sent follow the events' order.
        list_owed = !co_await send_workspace_list(tx);
        break;
    }
  }
}

}  // namespace bar
