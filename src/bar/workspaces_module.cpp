#include "bar/workspaces_module.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/hypr_ipc.hpp"
#include "runtime/fault.hpp"

namespace bar {

WorkspacesModule::WorkspacesModule()
    : box_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4)),
      // Each request waits at most the IPC request limit, on the main thread.
      dispatcher_(std::make_shared<WorkspaceDispatcher>(
          [](const std::string& request) { return platform::hypr::request_blocking(request); })) {}

void WorkspacesModule::apply(WorkspaceList msg) {
  auto list = std::move(msg.workspaces);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  list_ = std::move(list);

  while (auto* child = box_->get_first_child()) box_->remove(*child);
  buttons_.clear();

  for (const auto& ws : list_) {
    auto* button = Gtk::make_managed<Gtk::Button>(ws.name);
    button->add_css_class("workspace-btn");
    if (ws.id == active_) button->add_css_class("active");
    button->signal_clicked().connect([dispatcher = dispatcher_, id = ws.id, name = ws.name] {
      runtime::guard_callback([&] { dispatcher->switch_to(id, name); });
    });
    box_->append(*button);
    buttons_[ws.id] = button;
  }
}

void WorkspacesModule::apply(const ActiveWorkspace& msg) {
  if (buttons_.empty()) {
    active_ = msg.id;
    return;
  }
  if (auto it = buttons_.find(active_); it != buttons_.end()) it->second->remove_css_class("active");
  active_ = msg.id;
  if (auto it = buttons_.find(msg.id); it != buttons_.end()) it->second->add_css_class("active");
}

}  // namespace bar
