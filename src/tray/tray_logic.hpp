#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

/// The tray's pure rules: how registrations and item ids split into a bus
/// name and an object path, and which of an item's pixmaps the bar shows.
namespace tray {

inline constexpr char WATCHER_BUS_NAME[] = "org.kde.StatusNotifierWatcher";
inline constexpr char WATCHER_PATH[] = "/StatusNotifierWatcher";
inline constexpr char ITEM_INTERFACE[] = "org.kde.StatusNotifierItem";
inline constexpr char DEFAULT_ITEM_PATH[] = "/StatusNotifierItem";
/// The icon size the pixmap choice aims at.
inline constexpr std::int32_t PIXMAP_TARGET_SIZE = 22;

/// (bus name, object path) of one tray item.
using ItemAddress = std::pair<std::string, std::string>;

/// The argument of RegisterStatusNotifierItem as (bus, path): a text that
/// starts with "/" is a path on the caller's connection (`sender`); otherwise
/// the text up to its first "/" is the bus name and the rest the path, and a
/// text without "/" is a bus name with DEFAULT_ITEM_PATH. Nothing is checked
/// for D-Bus syntax.
ItemAddress split_service(std::string_view service, std::string_view sender);

/// An item id (bus name followed by object path) back into its two parts:
/// split at the first "/", or the whole id with DEFAULT_ITEM_PATH when it
/// holds none.
ItemAddress split_item_id(std::string_view id);

/// The sides of one IconPixmap entry.
struct PixmapSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

/// Index of the entry whose larger side is nearest PIXMAP_TARGET_SIZE; the
/// first one wins a tie. Entries with a side of zero or less never count;
/// nothing when no entry does.
std::optional<std::size_t> choose_pixmap(std::span<const PixmapSize> sizes);

}  // namespace tray
