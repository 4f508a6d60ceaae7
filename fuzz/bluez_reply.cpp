// BlueZ's GetManagedObjects reply as it arrives: serialised bytes of the
// method's type, possibly not in normal form. The reading must not depend on
// the form, and must agree with a plain lookup of every device.
#include <cstdint>

#include <glib.h>

#include "bar/stats_text.hpp"
#include "check.hpp"

namespace {

bool any_connected(GVariant* reply) {
  GVariant* objects = g_variant_get_child_value(reply, 0);
  bool connected = false;
  for (gsize i = 0; i < g_variant_n_children(objects); ++i) {
    GVariant* entry = g_variant_get_child_value(objects, i);
    GVariant* interfaces = g_variant_get_child_value(entry, 1);
    GVariant* device = g_variant_lookup_value(interfaces, "org.bluez.Device1", G_VARIANT_TYPE("a{sv}"));
    // Only the first "Connected" of a device counts, as a lookup finds it.
    gboolean value = FALSE;
    if (device && g_variant_lookup(device, "Connected", "b", &value) && value) connected = true;
    if (device) g_variant_unref(device);
    g_variant_unref(interfaces);
    g_variant_unref(entry);
  }
  g_variant_unref(objects);
  return connected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* reply = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(a{oa{sa{sv}}})"), bytes, FALSE));
  GVariant* normal = g_variant_get_normal_form(reply);

  const auto seen = bar::bluez_any_connected(reply);
  FUZZ_CHECK(seen.has_value());
  FUZZ_CHECK(bar::bluez_any_connected(normal) == seen);
  FUZZ_CHECK(any_connected(reply) == *seen);

  g_variant_unref(normal);
  g_variant_unref(reply);
  g_bytes_unref(bytes);
  return 0;
}
