#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>

#include "bar/messages.hpp"
#include "runtime/handles.hpp"
#include "runtime/task.hpp"

namespace tray {

/// How long one item's reads may take together. An item that never answers
/// would otherwise hold up every later registration; past this its reads
/// count as failed (no icon, empty title) and the item is still added. Long
/// enough for a busy application on a loaded machine to answer a GetAll.
inline constexpr std::chrono::milliseconds kItemReadLimit{3000};

/// A client handle for one tray item's properties on `ITEM_INTERFACE`. The
/// first read fetches every property with one GetAll and serves all reads
/// from that answer; a property the answer lacks is fetched with its own Get.
/// When the GetAll fails, every read fails. Calls go through `connection`
/// and are cut short by `cancellable`. Lives in the awaiting task's frame.
class ItemProxy {
 public:
  /// Nothing when `bus` is not a D-Bus name or `path` not an object path;
  /// nothing is sent on the bus either way.
  static std::optional<ItemProxy> make(GDBusConnection* connection, std::string bus, std::string path,
                                       GCancellable* cancellable);

  /// The property's value when it could be read and has `type`; else empty.
  runtime::Async<runtime::GVariantPtr> read(const char* property, const GVariantType* type);

 private:
  ItemProxy(GDBusConnection* connection, std::string bus, std::string path, GCancellable* cancellable)
      : connection_(connection), bus_(std::move(bus)), path_(std::move(path)), cancellable_(cancellable) {}

  GDBusConnection* connection_;  // borrowed from the task that reads
  std::string bus_;
  std::string path_;
  GCancellable* cancellable_;
  bool fetched_ = false;
  runtime::GVariantPtr all_;  // the GetAll answer, a{sv}; empty when it failed
};

/// What the bar shows of one item.
struct ItemLook {
  std::optional<bar::TrayIcon> icon;
  std::string title;
};

/// Reads one item's icon and title through `connection`, within
/// kItemReadLimit. Never fails: what cannot be read gives no icon or the
/// empty title.
runtime::Async<ItemLook> fetch_item(GDBusConnection* connection, std::string bus, std::string path);

/// The item's icon: the IconPixmap entry nearest PIXMAP_TARGET_SIZE, else
/// (only when IconPixmap is empty or unreadable) a non-empty IconName.
runtime::Async<std::optional<bar::TrayIcon>> fetch_icon(ItemProxy& proxy);

}  // namespace tray
