#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bar/assets.hpp"

/// The values the bar's data sources and the tray service send to the bar.
/// Plain values, moved whole through the bar's input queue.
namespace bar {

/// What Hyprland 0.57 and later say a workspace is ("type"); older versions
/// say nothing, and their special workspaces are told by their id.
enum class WorkspaceType { Unstated, Normal, Special };

/// One compositor workspace as its JSON replies give it.
struct WorkspaceInfo {
  /// Absent for the named and special workspaces of Hyprland 0.57 and later,
  /// which are known by their address instead.
  std::optional<std::int32_t> id;
  /// "address", when it is a string: 0.57's name for a workspace in its events.
  std::optional<std::string> address;
  WorkspaceType type = WorkspaceType::Unstated;
  std::string name;
  std::string monitor;
  std::optional<__int128> monitor_id;  // "monitorID": absent when missing or null
  std::uint16_t windows = 0;
  bool hasfullscreen = false;
  std::string lastwindow;
  std::string lastwindowtitle;
};

/// One statistics sample, texts ready to show.
struct Stats {
  std::string cpu;
  std::string mem;
  std::string power;
  std::string bat;
  assets::IconAsset bat_icon;
  bool ac_connected = false;
  assets::IconAsset bt_icon;
  std::string wifi_ssid;
  assets::IconAsset wifi_icon;
};

/// A tray item's icon: an icon-theme name, or ARGB32 pixels in network byte
/// order exactly as the item sent them (the bar checks the length).
struct TrayIconName {
  std::string name;
};
struct TrayIconPixels {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> data;
};
using TrayIcon = std::variant<TrayIconName, TrayIconPixels>;

/// `id` is the item's bus name followed directly by its object path.
struct TrayAdd {
  std::string id;
  std::optional<TrayIcon> icon;
  std::string title;
};
struct TrayRemove {
  std::string id;
};
using TrayEvent = std::variant<TrayAdd, TrayRemove>;

struct WorkspaceList {
  std::vector<WorkspaceInfo> workspaces;  // in the compositor's order
};
/// How the compositor's events name a workspace: its id, or, for one that
/// has none, its address.
using WorkspaceKey = std::variant<std::int32_t, std::string>;

/// The key a workspace's events use: its id, else its address.
inline WorkspaceKey key_of(const WorkspaceInfo& ws) {
  if (ws.id) return *ws.id;
  return ws.address.value_or(std::string());
}

struct ActiveWorkspace {
  WorkspaceKey key = 0;
};
struct ClockTick {};
struct StatsUpdate {
  Stats stats;
};
struct TrayUpdate {
  TrayEvent event;
};

/// The only input of the bar.
using BarMsg = std::variant<WorkspaceList, ActiveWorkspace, ClockTick, StatsUpdate, TrayUpdate>;

}  // namespace bar
