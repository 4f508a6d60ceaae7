/*
 * Reads one tray item's icon and title over D-Bus. ItemProxy::read serves every property from a
 * single cached GetAll answer and falls back to one Get for a property that answer lacks.
 * fetch_icon prefers the best-sized IconPixmap entry, else IconName. fetch_item ties all of an
 * item's calls to one deadline whose cancellable the proxy shares.
 */
#include "tray/items.hpp"

#include <vector>

#include "platform/bus.hpp"
#include "platform/text.hpp"
#include "runtime/await.hpp"
#include "tray/tray_logic.hpp"

namespace tray {

namespace bus = platform::bus;

namespace {

constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

}  // namespace

std::optional<ItemProxy> ItemProxy::make(GDBusConnection* connection, std::string bus, std::string path,
                                         GCancellable* cancellable) {
  if (!g_dbus_is_name(bus.c_str()) || !g_variant_is_object_path(path.c_str())) return std::nullopt;
  return ItemProxy(connection, std::move(bus), std::move(path), cancellable);
}

runtime::Async<runtime::GVariantPtr> ItemProxy::read(const char* property, const GVariantType* type) {
  // fetched_ is set before the await, so a failed GetAll is never retried: all_ stays empty and
  // every later read returns nothing.
  if (!fetched_) {
    fetched_ = true;
    auto reply = co_await bus::call(connection_, bus_.c_str(), path_.c_str(), kPropertiesInterface, "GetAll",
                                    g_variant_new("(s)", ITEM_INTERFACE), G_VARIANT_TYPE("(a{sv})"), cancellable_);
    if (reply.body) all_.reset(g_variant_get_child_value(reply.body.get(), 0));
  }
  if (!all_) co_return nullptr;

  runtime::GVariantPtr value{g_variant_lookup_value(all_.get(), property, nullptr)};
  if (!value) {
    // A property absent from the GetAll answer costs its own Get, whose (v) reply is unboxed just
    // below.
    auto reply = co_await bus::call(connection_, bus_.c_str(), path_.c_str(), kPropertiesInterface, "Get",
                                    g_variant_new("(ss)", ITEM_INTERFACE, property), G_VARIANT_TYPE("(v)"),
                                    cancellable_);
    if (!reply.body) co_return nullptr;
    runtime::GVariantPtr boxed{g_variant_get_child_value(reply.body.get(), 0)};
    value.reset(g_variant_get_variant(boxed.get()));
  }
  // The type is checked whether the value came from GetAll or Get, so a mistyped property reads as
  // empty.
  if (!g_variant_is_of_type(value.get(), type)) co_return nullptr;
  co_return value;
}

runtime::Async<std::optional<bar::TrayIcon>> fetch_icon(ItemProxy& proxy) {
  auto pixmaps = co_await proxy.read("IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  // A missing or mistyped IconPixmap gives a count of 0, which sends control to the IconName path.
  const gsize count = pixmaps ? g_variant_n_children(pixmaps.get()) : 0;
  if (count > 0) {
    std::vector<PixmapSize> sizes(count);
    for (gsize i = 0; i < count; ++i) {
      // Only the sizes are read here; the bytes are taken later from the chosen entry alone.
      g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &sizes[i].width, &sizes[i].height, nullptr);
    }
    const auto chosen = choose_pixmap(sizes);
    // When no entry is chosen the item gets no icon at all; IconName is not tried.
    if (!chosen) co_return std::nullopt;
    runtime::GVariantPtr entry{g_variant_get_child_value(pixmaps.get(), *chosen)};
    runtime::GVariantPtr bytes{g_variant_get_child_value(entry.get(), 2)};
    gsize n = 0;
    // Element size 1 reads the ay as raw bytes, n being their count; the copy is guarded by n so
    // an empty array copies nothing.
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.get(), &n, 1));
    bar::TrayIconPixels pixels;
    pixels.width = sizes[*chosen].width;
    pixels.height = sizes[*chosen].height;
    if (n > 0) pixels.data.assign(data, data + n);
    co_return bar::TrayIcon{std::move(pixels)};
  }

  auto name = co_await proxy.read("IconName", G_VARIANT_TYPE_STRING);
  if (!name) co_return std::nullopt;
  gsize length = 0;
  const char* text = g_variant_get_string(name.get(), &length);
  // An empty IconName counts as no icon.
  if (length == 0) co_return std::nullopt;
  co_return bar::TrayIcon{bar::TrayIconName{std::string(text, length)}};
}

runtime::Async<ItemLook> fetch_item(GDBusConnection* connection, std::string bus, std::string path) {
  ItemLook look;
  runtime::Deadline deadline(kItemReadLimit);
  auto proxy = ItemProxy::make(connection, std::move(bus), std::move(path), deadline.cancellable());
  // An invalid bus name or path gives the empty look without any bus traffic.
  if (!proxy) co_return look;
  look.icon = co_await fetch_icon(*proxy);
  if (auto title = co_await proxy->read("Title", G_VARIANT_TYPE_STRING)) {
    gsize length = 0;
    const char* text = g_variant_get_string(title.get(), &length);
    // Only what a tooltip can show is kept and sent on.
    look.title = platform::text::shown_text(std::string_view(text, length));
  }
  co_return look;
}

}  // namespace tray
