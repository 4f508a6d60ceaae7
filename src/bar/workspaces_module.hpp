#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bar/messages.hpp"
#include "bar/workspace_dispatch.hpp"

namespace Gtk {
class Box;
class Button;
}  // namespace Gtk

namespace bar {

/// The workspace buttons at the bar's start: one per workspace (named ones,
/// then special ones, then the numbered ones by id), the active one marked
/// "active", a click asking the compositor to switch.
/// Main thread; the widgets belong to the window's tree.
class WorkspacesModule {
 public:
  WorkspacesModule();
  WorkspacesModule(const WorkspacesModule&) = delete;
  WorkspacesModule& operator=(const WorkspacesModule&) = delete;

  /// Replaces every button by the list's, sorted stably into that order; the
  /// list's first 500 get one (no output has room for more).
  void apply(WorkspaceList msg);
  /// Moves the mark to the button of `msg.key`, if there is one.
  void apply(const ActiveWorkspace& msg);

  /// The box of buttons (managed), to be placed once.
  Gtk::Box& widget() const { return *box_; }
  const std::vector<WorkspaceInfo>& list() const { return list_; }
  /// The workspace the compositor last reported active; 1 until it reports one.
  const WorkspaceKey& active() const { return active_; }

 private:
  Gtk::Box* box_;
  std::vector<WorkspaceInfo> list_;
  WorkspaceKey active_ = 1;
  // A later button with the same key takes the entry; the earlier one stays in
  // the box, unmarked by later switches.
  std::map<WorkspaceKey, Gtk::Button*> buttons_;
  // Shared with every button's click handler, which may outlive this module
  // in the window's tree; main thread only.
  std::shared_ptr<WorkspaceDispatcher> dispatcher_;
};

}  // namespace bar
