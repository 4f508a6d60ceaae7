// Small helpers shared by the benchmark clients: a monotonic clock, order
// statistics, JSON number output and bus-name lookups.
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

namespace bench {

/// Nanoseconds on CLOCK_MONOTONIC.
inline std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline double ns_to_ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }
inline double ns_to_us(std::int64_t ns) { return static_cast<double>(ns) / 1e3; }

/// Nearest-rank quantile (q in [0, 1]) of `values`; 0 when empty.
inline double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

/// A finite number as JSON text (JSON has no NaN or infinity: null instead).
inline std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

/// `text` as a JSON string literal.
inline std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

[[noreturn]] inline void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

/// The unique name that owns `name` on `bus`, waiting up to `wait_ms` for one
/// to appear; empty if none does.
inline std::string wait_for_owner(GDBusConnection* bus, const char* name, int wait_ms) {
  const std::int64_t deadline = now_ns() + static_cast<std::int64_t>(wait_ms) * 1'000'000;
  while (true) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) {
      const gchar* owner = nullptr;
      g_variant_get(reply, "(&s)", &owner);
      std::string result = owner;
      g_variant_unref(reply);
      return result;
    }
    g_clear_error(&error);
    if (now_ns() >= deadline) return {};
    g_usleep(20'000);
  }
}

/// A connection of its own to the session bus (not the shared singleton), so
/// that each measuring client has its own socket and its own worker queue.
inline GDBusConnection* open_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) die(std::string("no session bus: ") + error->message);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) die(std::string("cannot connect to the session bus: ") + error->message);
  return bus;
}

/// The body of a Notify call: no actions, no hints, `expire_ms` expiry.
inline GVariant* notify_args(int index, int expire_ms) {
  const std::string summary = "bench " + std::to_string(index);
  return g_variant_new("(susss@as@a{sv}i)", "quorlane-bench", 0u, "", summary.c_str(),
                       "a notification from the benchmark client", g_variant_new_strv(nullptr, 0),
                       g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), expire_ms);
}

}  // namespace bench
