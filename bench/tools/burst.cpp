// burst: N Notify calls sent as fast as one connection can send them
// (pipelined, all outstanding at once), the time until the last is answered,
// and the longest stall of the server's threads seen from outside.
//
// Stall probes: each probe is a thread of its own with a connection of its
// own that calls one cheap method every --interval ms (waiting for each
// answer before the next) and keeps the time of every answer. A thread of the
// server that is busy cannot answer, so the longest gap between two answers
// is the longest time that thread was unavailable, plus at most one interval.
// Probes:
//   gtk-app:APP_ID[:PATH]  org.freedesktop.DBus.Properties.Get(org.gtk.Application, Busy)
//                          on the application's object: GApplication answers it
//                          on its main context, i.e. the GTK main thread.
//   server-info            org.freedesktop.Notifications.GetServerInformation on the
//                          notification server: answered wherever Notify is handled.
// The probes run for --baseline ms before the burst (idle gaps, for comparison)
// and for --tail ms after the last answer (work queued by the burst, such as
// showing and expiring cards, may go on after the answers).
#include <atomic>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common.hpp"

namespace {

constexpr int kCallTimeoutMs = 60'000;

struct ProbeSpec {
  std::string text;
  std::string name;  // well-known name whose owner is asked
  std::string path;
  bool gtk_app = false;
};

struct Options {
  int count = 1000;
  int expire_ms = 1;
  int wait_ms = 5000;
  int interval_ms = 2;
  int baseline_ms = 500;
  int tail_ms = 1000;
  std::vector<ProbeSpec> probes;
};

void usage() {
  std::fprintf(stderr,
               "usage: burst [--count N] [--expire MS] [--wait MS] [--interval MS] [--baseline MS] [--tail MS]\n"
               "             [--probe gtk-app:APP_ID[:PATH] | --probe server-info]...\n");
  std::exit(2);
}

ProbeSpec parse_probe(const std::string& text) {
  ProbeSpec p;
  p.text = text;
  if (text == "server-info") {
    p.name = "org.freedesktop.Notifications";
    p.path = "/org/freedesktop/Notifications";
    return p;
  }
  if (text.rfind("gtk-app:", 0) != 0) usage();
  std::string rest = text.substr(8);
  const auto colon = rest.find(':');
  p.gtk_app = true;
  p.name = rest.substr(0, colon);
  if (colon != std::string::npos) {
    p.path = rest.substr(colon + 1);
  } else {
    // GApplication's default object path: the id with dots as slashes.
    p.path = "/" + p.name;
    for (char& c : p.path) c = c == '.' ? '/' : c;
  }
  if (!g_dbus_is_name(p.name.c_str()) || !g_variant_is_object_path(p.path.c_str())) usage();
  return p;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (!std::strcmp(argv[i], "--count")) o.count = std::atoi(value());
    else if (!std::strcmp(argv[i], "--expire")) o.expire_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--wait")) o.wait_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--interval")) o.interval_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--baseline")) o.baseline_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--tail")) o.tail_ms = std::atoi(value());
    else if (!std::strcmp(argv[i], "--probe")) o.probes.push_back(parse_probe(value()));
    else usage();
  }
  if (o.count < 1 || o.interval_ms < 1 || o.baseline_ms < 0 || o.tail_ms < 0) usage();
  return o;
}

class Probe {
 public:
  Probe(ProbeSpec spec, int interval_ms, int wait_ms) : spec_(std::move(spec)), interval_ms_(interval_ms) {
    bus_ = bench::open_session_bus();
    owner_ = bench::wait_for_owner(bus_, spec_.name.c_str(), wait_ms);
    if (owner_.empty()) bench::die("probe " + spec_.text + ": nobody owns " + spec_.name);
    if (!call()) bench::die("probe " + spec_.text + ": the probe call fails: " + error_);
  }
  ~Probe() {
    stop();
    g_object_unref(bus_);
  }

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  /// Longest gap between answers (or from `from` to the first answer) whose
  /// end lies in [from, to]; a call still unanswered at `to` counts up to `to`.
  double max_gap_ms(std::int64_t from, std::int64_t to) const {
    std::int64_t prev = from, worst = 0;
    for (std::int64_t t : answers_) {
      if (t < from) {
        prev = t;
        continue;
      }
      if (t > to) {
        worst = std::max(worst, to - prev);
        return bench::ns_to_ms(worst);
      }
      worst = std::max(worst, t - prev);
      prev = t;
    }
    return bench::ns_to_ms(std::max(worst, to - prev));
  }
  std::size_t answers_between(std::int64_t from, std::int64_t to) const {
    std::size_t n = 0;
    for (std::int64_t t : answers_) n += t >= from && t <= to;
    return n;
  }
  const ProbeSpec& spec() const { return spec_; }
  int failures() const { return failures_; }

 private:
  bool call() {
    GError* error = nullptr;
    GVariant* reply =
        spec_.gtk_app
            ? g_dbus_connection_call_sync(bus_, owner_.c_str(), spec_.path.c_str(), "org.freedesktop.DBus.Properties",
                                          "Get", g_variant_new("(ss)", "org.gtk.Application", "Busy"), nullptr,
                                          G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error)
            : g_dbus_connection_call_sync(bus_, owner_.c_str(), spec_.path.c_str(), "org.freedesktop.Notifications",
                                          "GetServerInformation", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                          kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      error_ = error->message;
      g_error_free(error);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }

  // Only this thread writes answers_ and failures_; the owner reads them
  // after stop() has joined it.
  void run() {
    const std::int64_t interval = static_cast<std::int64_t>(interval_ms_) * 1'000'000;
    while (!stop_) {
      const std::int64_t sent = bench::now_ns();
      if (call()) {
        answers_.push_back(bench::now_ns());
      } else {
        ++failures_;
      }
      const std::int64_t next = sent + interval, now = bench::now_ns();
      if (next > now) g_usleep(static_cast<gulong>((next - now) / 1000));
    }
  }

  ProbeSpec spec_;
  int interval_ms_;
  GDBusConnection* bus_ = nullptr;
  std::string owner_;
  std::string error_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<std::int64_t> answers_;
  int failures_ = 0;
};

struct Burst {
  int expected = 0;
  int answered = 0;
  int errors = 0;
  std::string first_error;
  std::int64_t last_answer = 0;
  std::vector<double> latency_ms;
  std::vector<std::int64_t> sent_at;
  GMainLoop* loop = nullptr;
};

struct CallData {
  Burst* burst;
  int index;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<CallData*>(data);
  Burst& b = *call->burst;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  const std::int64_t now = bench::now_ns();
  if (reply) {
    g_variant_unref(reply);
  } else {
    if (b.first_error.empty()) b.first_error = error->message;
    g_error_free(error);
    ++b.errors;
  }
  b.latency_ms.push_back(bench::ns_to_ms(now - b.sent_at[static_cast<std::size_t>(call->index)]));
  b.last_answer = now;
  delete call;
  if (++b.answered == b.expected) g_main_loop_quit(b.loop);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  GDBusConnection* bus = bench::open_session_bus();
  const std::string owner = bench::wait_for_owner(bus, "org.freedesktop.Notifications", o.wait_ms);
  if (owner.empty()) bench::die("nobody owns org.freedesktop.Notifications on the session bus");

  std::vector<std::unique_ptr<Probe>> probes;
  for (const auto& spec : o.probes) probes.push_back(std::make_unique<Probe>(spec, o.interval_ms, o.wait_ms));

  const std::int64_t probe_start = bench::now_ns();
  for (auto& p : probes) p->start();
  g_usleep(static_cast<gulong>(o.baseline_ms) * 1000);

  Burst b;
  b.expected = o.count;
  b.sent_at.resize(static_cast<std::size_t>(o.count));
  b.loop = g_main_loop_new(nullptr, FALSE);
  const std::int64_t burst_start = bench::now_ns();
  for (int i = 0; i < o.count; ++i) {
    b.sent_at[static_cast<std::size_t>(i)] = bench::now_ns();
    g_dbus_connection_call(bus, owner.c_str(), "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                           "Notify", bench::notify_args(i, o.expire_ms), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kCallTimeoutMs, nullptr, on_reply, new CallData{&b, i});
  }
  const std::int64_t sent_all = bench::now_ns();
  g_main_loop_run(b.loop);
  const std::int64_t burst_end = b.last_answer;
  g_usleep(static_cast<gulong>(o.tail_ms) * 1000);
  const std::int64_t tail_end = bench::now_ns();
  for (auto& p : probes) p->stop();

  const double total_ms = bench::ns_to_ms(burst_end - burst_start);
  std::string probes_json = "[";
  std::string human;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = *probes[i];
    const double idle_gap = p.max_gap_ms(probe_start, burst_start);
    const double burst_gap = p.max_gap_ms(burst_start, burst_end);
    const double tail_gap = p.max_gap_ms(burst_start, tail_end);
    if (i) probes_json += ",";
    probes_json += "{\"probe\":" + bench::json_string(p.spec().text) +
                   ",\"idle_max_gap_ms\":" + bench::json_number(idle_gap) +
                   ",\"burst_max_gap_ms\":" + bench::json_number(burst_gap) +
                   ",\"burst_and_tail_max_gap_ms\":" + bench::json_number(tail_gap) +
                   ",\"answers_during_burst\":" + std::to_string(p.answers_between(burst_start, burst_end)) +
                   ",\"failures\":" + std::to_string(p.failures()) + "}";
    char line[256];
    std::snprintf(line, sizeof line, "; %s: longest gap %.1f ms (idle %.1f ms, with %d ms tail %.1f ms)",
                  p.spec().text.c_str(), burst_gap, idle_gap, o.tail_ms, tail_gap);
    human += line;
  }
  probes_json += "]";

  std::printf(
      "{\"tool\":\"burst\",\"owner\":%s,\"count\":%d,\"expire_ms\":%d,\"errors\":%d,\"first_error\":%s,"
      "\"send_ms\":%s,\"total_ms\":%s,\"answers_per_s\":%s,\"latency_median_ms\":%s,\"latency_max_ms\":%s,"
      "\"probe_interval_ms\":%d,\"probes\":%s}\n",
      bench::json_string(owner).c_str(), o.count, o.expire_ms, b.errors, bench::json_string(b.first_error).c_str(),
      bench::json_number(bench::ns_to_ms(sent_all - burst_start)).c_str(), bench::json_number(total_ms).c_str(),
      bench::json_number(o.count / (total_ms / 1000.0)).c_str(),
      bench::json_number(bench::quantile(b.latency_ms, 0.5)).c_str(),
      bench::json_number(bench::quantile(b.latency_ms, 1.0)).c_str(), o.interval_ms, probes_json.c_str());
  std::fprintf(stderr, "burst: %d Notify calls answered in %.1f ms (%d errors)%s\n", o.count, total_ms, b.errors,
               human.c_str());
  g_main_loop_unref(b.loop);
  g_object_unref(bus);
  return b.errors ? 1 : 0;
}
