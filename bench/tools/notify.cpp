// notify: round trips of org.freedesktop.Notifications.Notify against the bare
// org.freedesktop.DBus.Peer.Ping to the same server connection.
//
// Calls are synchronous (one outstanding call at a time) and alternate
// Ping/Notify, so both series see the same machine load. Both go to the
// owner's unique name, so the only difference between them is the work the
// server does for a Notify. The pause (--gap) comes before every call, Ping
// and Notify alike: a call that follows the other at once finds the server's
// threads awake and would be the faster for that alone. Prints one JSON
// object on standard output and a human-readable line on standard error.
#include <cstring>
#include <string>
#include <vector>

#include "common.hpp"

namespace {

struct Options {
  int count = 500;
  int warmup = 20;
  int expire_ms = 1;
  int wait_ms = 5000;
  int gap_ms = 0;
  std::string name = "org.freedesktop.Notifications";
};

void usage() {
  std::fprintf(stderr,
               "usage: notify [--count N] [--warmup N] [--expire MS] [--gap MS] [--wait MS] [--name BUS_NAME]\n"
               "  Sends N Notify calls (replaces_id 0, expire_timeout MS, default 1) and N Peer.Ping\n"
               "  calls, alternating, to the owner of BUS_NAME (default org.freedesktop.Notifications),\n"
               "  with a pause of MS before every call (--gap, default 0).\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (!std::strcmp(argv[i], "--count")) o.count = std::atoi(value());
    else if (!std::strcmp(argv[i], "--warmup")) o.warmup = std::atoi(value());
    else if (!std::strcmp(argv[i], "--expire")) o.expire_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--wait")) o.wait_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--gap")) o.gap_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--name")) o.name = value();
    else usage();
  }
  if (o.count < 1 || o.warmup < 0 || o.gap_ms < 0) usage();
  return o;
}

constexpr int kCallTimeoutMs = 10'000;

// Round trip of one call in nanoseconds; dies on an error reply, because a
// failed call would measure the error path instead of the server's work.
std::int64_t timed_call(GDBusConnection* bus, const std::string& dest, const char* path, const char* iface,
                        const char* method, GVariant* args) {
  GError* error = nullptr;
  const std::int64_t start = bench::now_ns();
  GVariant* reply = g_dbus_connection_call_sync(bus, dest.c_str(), path, iface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  const std::int64_t end = bench::now_ns();
  if (!reply) bench::die(std::string(iface) + "." + method + " failed: " + error->message);
  g_variant_unref(reply);
  return end - start;
}

std::string server_name(GDBusConnection* bus, const std::string& dest) {
  GVariant* reply = g_dbus_connection_call_sync(bus, dest.c_str(), "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                                                G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, nullptr);
  if (!reply) return "";
  const gchar* name = nullptr;
  g_variant_get(reply, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
  std::string result = name;
  g_variant_unref(reply);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  GDBusConnection* bus = bench::open_session_bus();
  const std::string owner = bench::wait_for_owner(bus, o.name.c_str(), o.wait_ms);
  if (owner.empty()) bench::die("nobody owns " + o.name + " on the session bus");
  const std::string server = server_name(bus, owner);

  auto ping = [&] {
    return timed_call(bus, owner, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr);
  };
  auto notify = [&](int i) {
    return timed_call(bus, owner, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
                      bench::notify_args(i, o.expire_ms));
  };

  auto pause = [&] {
    if (o.gap_ms) g_usleep(static_cast<gulong>(o.gap_ms) * 1000);
  };
  for (int i = 0; i < o.warmup; ++i) {
    pause();
    ping();
    pause();
    notify(i);
  }
  std::vector<double> ping_us, notify_us;
  double notify_total_s = 0;
  for (int i = 0; i < o.count; ++i) {
    pause();
    ping_us.push_back(bench::ns_to_us(ping()));
    pause();
    const std::int64_t n = notify(o.warmup + i);
    notify_us.push_back(bench::ns_to_us(n));
    notify_total_s += static_cast<double>(n) / 1e9;
  }

  const double n_med = bench::quantile(notify_us, 0.5), n_p99 = bench::quantile(notify_us, 0.99);
  const double p_med = bench::quantile(ping_us, 0.5), p_p99 = bench::quantile(ping_us, 0.99);
  // Closed-loop throughput: one call outstanding at a time.
  const double throughput = static_cast<double>(o.count) / notify_total_s;
  const double ratio = p_med > 0 ? n_med / p_med : 0;

  std::printf(
      "{\"tool\":\"notify\",\"server\":%s,\"owner\":%s,\"count\":%d,\"expire_ms\":%d,\"gap_ms\":%d,"
      "\"notify_median_us\":%s,\"notify_p99_us\":%s,\"notify_mean_us\":%s,\"notify_max_us\":%s,"
      "\"ping_median_us\":%s,\"ping_p99_us\":%s,\"notify_over_ping_median\":%s,"
      "\"throughput_per_s\":%s}\n",
      bench::json_string(server).c_str(), bench::json_string(owner).c_str(), o.count, o.expire_ms, o.gap_ms,
      bench::json_number(n_med).c_str(), bench::json_number(n_p99).c_str(),
      bench::json_number(bench::mean(notify_us)).c_str(), bench::json_number(bench::quantile(notify_us, 1.0)).c_str(),
      bench::json_number(p_med).c_str(), bench::json_number(p_p99).c_str(), bench::json_number(ratio).c_str(),
      bench::json_number(throughput).c_str());
  std::fprintf(stderr,
               "notify: %s (%s): Notify median %.0f us, p99 %.0f us; Ping median %.0f us, p99 %.0f us; "
               "Notify/Ping %.2fx; %.0f calls/s closed-loop (%d calls, expire %d ms)\n",
               server.empty() ? "?" : server.c_str(), owner.c_str(), n_med, n_p99, p_med, p_p99, ratio, throughput,
               o.count, o.expire_ms);
  g_object_unref(bus);
  return 0;
}
