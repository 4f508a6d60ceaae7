#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bar/messages.hpp"

/// Reading what the compositor sends about its workspaces: the JSON replies
/// of "j/workspaces" and "j/activeworkspace", and the lines of the event
/// socket. Pure functions: no I/O.
namespace bar {

/// The reply of "j/workspaces": a JSON array of complete workspace objects,
/// in the compositor's order. Nothing when the reply is not valid UTF-8, is
/// not exactly one such array (JSON whitespace may follow it, nothing else),
/// or any element lacks a required key, repeats a key, or holds a value of the
/// wrong type or out of its range. Keys the bar does not know are ignored.
/// An object without "id" (a named or special workspace of Hyprland 0.57 and
/// later) is complete only with a string "address" and a "type" of "normal"
/// or "special"; in an object with an id those two keys are read when they
/// have that form and otherwise ignored.
std::optional<std::vector<WorkspaceInfo>> read_workspace_list(std::string_view reply);

/// The reply of "j/activeworkspace": one complete workspace object, read as
/// strictly as the elements above.
std::optional<WorkspaceInfo> read_workspace(std::string_view reply);

/// One line of the event socket: the name before the first ">>" and the text
/// after it split at every ",". A line without ">>" is a name alone.
struct EventLine {
  std::string name;
  std::vector<std::string> args;
};
EventLine parse_event_line(std::string_view line);

/// The three events the workspace source acts on.
enum class WorkspaceEventKind { Activated, Created, Destroyed };

struct WorkspaceEvent {
  WorkspaceEventKind kind;
  WorkspaceKey key;
  std::string name;
};

/// The workspace event of "workspacev2", "createworkspacev2" or
/// "destroyworkspacev2": the first argument is the id, a signed 32-bit
/// decimal, or, when it is not a decimal number at all, the address of a
/// named or special workspace (Hyprland 0.57 and later); the rest of the line
/// after it is the name, which may itself hold "," (the compositor does not
/// escape it). Nothing for every other event, and for one of these three
/// whose first argument is empty or a number out of the 32-bit range.
std::optional<WorkspaceEvent> workspace_event(const EventLine& event);

}  // namespace bar
