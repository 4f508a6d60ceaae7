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
void switch_to_workspace(WorkspaceDispatcher& dispatcher, const WorkspaceTarget& target) {
  const auto deadline = std::chrono::steady_clock::now() + platform::hypr::kRequestLimit;
  dispatcher.switch_to(target, [deadline](const std::string& request) -> std::optional<std::string> {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return platform::hypr::request_blocking(request, left);
  });
}

// Where a workspace's button goes: named ones first, then special ones, then
// the numbered ones by id. Up to Hyprland 0.56 every workspace has an id and
// that order is the ids' own (named ones from -1337 down, special ones from
// -99 to -2); from 0.57 on named and special workspaces have none and keep
// the compositor's order among themselves.
std::pair<int, std::int32_t> place_of(const WorkspaceInfo& ws) {
  if (ws.id) return {2, *ws.id};
  return {ws.type == WorkspaceType::Special ? 1 : 0, 0};
}

}  // namespace

WorkspacesModule::WorkspacesModule()
    : box_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4)),
      dispatcher_(std::make_shared<WorkspaceDispatcher>()) {}

void WorkspacesModule::apply(WorkspaceList msg) {
  auto list = std::move(msg.workspaces);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return place_of(a) < place_of(b); });
  list_ = std::move(list);

  while (auto* child = box_->get_first_child()) box_->remove(*child);
  buttons_.clear();

  const auto shown = list_.begin() + static_cast<std::ptrdiff_t>(std::min(list_.size(), kMaxWorkspaceButtons));
  for (const auto& ws : std::ranges::subrange(list_.begin(), shown)) {
    auto* button = Gtk::make_managed<Gtk::Button>(
        platform::text::cut_shown_text(ws.name, kWorkspaceNameLines, kWorkspaceNameChars));
    button->add_css_class("workspace-btn");
    auto key = key_of(ws);
    if (key == active_) button->add_css_class("active");
    button->signal_clicked().connect([dispatcher = dispatcher_, target = workspace_target(ws)] {
      runtime::guard_callback([&] { switch_to_workspace(*dispatcher, target); });
    });
    box_->append(*button);
    buttons_[std::move(key)] = button;
  }
}

void WorkspacesModule::apply(const ActiveWorkspace& msg) {
  if (buttons_.empty()) {
    active_ = msg.key;
    return;
  }
  if (auto it = buttons_.find(active_); it != buttons_.end()) it->second->remove_css_class("active");
  active_ = msg.key;
  if (auto it = buttons_.find(msg.key); it != buttons_.end()) it->second->add_css_class("active");
}

}  // namespace bar
