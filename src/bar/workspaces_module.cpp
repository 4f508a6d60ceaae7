#include "bar/workspaces_module.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <utility>

#include "platform/hypr_ipc.hpp"
#include "platform/text.hpp"
#include "runtime/fault.hpp"

namespace bar {

namespace {

// What a button in a 32-pixel bar can show of a name: one line, and more
// characters than the widest output has room for beside the clock. The
// toolkit shapes a label's whole text before it clips it, so a name of a
// megabyte would cost seconds, and one of many lines a button taller than
// anything can draw.
constexpr int kWorkspaceNameLines = 1;
constexpr std::size_t kWorkspaceNameChars = 512;

// Buttons past this many lie beyond the edge of any output, cut off: making
// them would only cost the main thread (about 25 ms per thousand here) on
// every list the compositor sends.
constexpr std::size_t kMaxWorkspaceButtons = 500;

// On the main thread, which waits: the click's requests share one request
// limit, also when a click sends two.
void switch_to_workspace(WorkspaceDispatcher& dispatcher, std::int32_t id, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + platform::hypr::kRequestLimit;
  dispatcher.switch_to(id, name, [deadline](const std::string& request) -> std::optional<std::string> {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return platform::hypr::request_blocking(request, left);
  });
}

}  // namespace

WorkspacesModule::WorkspacesModule()
    : box_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4)),
      dispatcher_(std::make_shared<WorkspaceDispatcher>()) {}

void WorkspacesModule::apply(WorkspaceList msg) {
  auto list = std::move(msg.workspaces);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  list_ = std::move(list);

  while (auto* child = box_->get_first_child()) box_->remove(*child);
  buttons_.clear();

  const auto shown = list_.begin() + static_cast<std::ptrdiff_t>(std::min(list_.size(), kMaxWorkspaceButtons));
  for (const auto& ws : std::ranges::subrange(list_.begin(), shown)) {
    auto* button = Gtk::make_managed<Gtk::Button>(
        platform::text::cut_shown_text(ws.name, kWorkspaceNameLines, kWorkspaceNameChars));
    button->add_css_class("workspace-btn");
    if (ws.id == active_) button->add_css_class("active");
    button->signal_clicked().connect([dispatcher = dispatcher_, id = ws.id, name = ws.name] {
      runtime::guard_callback([&] { switch_to_workspace(*dispatcher, id, name); });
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
