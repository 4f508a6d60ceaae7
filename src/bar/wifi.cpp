/*
 * Supplies the bar's Wi-Fi name and icon. It runs `iw dev IFACE link` on the first wireless
 * interface and passes the output through parse_iw_link and wifi_result. wifi_status uses the
 * probe counter to choose between a fresh probe and the cached result. probe_wifi looks up the
 * interface once and runs iw under a deadline through run_iw. Any failure along that path maps to
 * the disconnected result.
 */
#include "bar/wifi.hpp"

#include <gio/gio.h>

#include <utility>

#include "platform/child.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "runtime/await.hpp"
#include "runtime/handles.hpp"

namespace bar {

WifiProbe::WifiProbe(std::string net_dir, std::chrono::milliseconds run_limit)
    : net_dir_(std::move(net_dir)), run_limit_(run_limit) {}

runtime::Async<WifiResult> WifiProbe::wifi_status() {
  if (probe_count_.advance()) {
    WifiResult result = co_await probe_wifi();
    {
      // The cache is written only after the probe has finished, so the lock is never held across
      // the co_await.
      std::lock_guard lock(cache_mutex_);
      cache_ = result;
    }
    co_return result;
  }
  std::lock_guard lock(cache_mutex_);
  co_return cache_;
}

runtime::Async<WifiResult> WifiProbe::probe_wifi() {
  const auto& iface = find_wifi_interface();
  // No wireless interface and a failed iw run both yield the same disconnected result.
  if (!iface) co_return WifiResult{std::string(kNoNetwork), assets::kWifiDisconnect};
  const std::optional<std::string> output = co_await run_iw(*iface);
  if (!output) co_return WifiResult{std::string(kNoNetwork), assets::kWifiDisconnect};
  co_return wifi_result(parse_iw_link(platform::text::utf8_lossy(*output)));
}

const std::optional<std::string>& WifiProbe::find_wifi_interface() {
  if (iface_) return *iface_;
  // The empty inner optional is stored before searching. A folder that cannot be listed, or has no
  // wireless entry, is then remembered as not found.
  iface_.emplace();
  if (const auto entries = platform::files::list_folder(net_dir_)) {
    for (const auto& name : *entries) {
      if (platform::files::is_directory(net_dir_ + "/" + name + "/wireless")) {
        iface_->emplace(platform::text::utf8_lossy(name));
        break;
      }
    }
  }
  return *iface_;
}

runtime::Async<std::optional<std::string>> WifiProbe::run_iw(const std::string& iface) {
  // By bare name through PATH, with an argument vector: no shell ever sees
  // the interface name. Standard input stays ours; stderr is read and dropped
  // so that a chatty iw cannot block on a full pipe.
  const gchar* argv[] = {"iw", "dev", iface.c_str(), "link", nullptr};
  const auto launcher = platform::child::launcher(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_INHERIT | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  GError* raw_error = nullptr;
  runtime::GObjectPtr<GSubprocess> child{g_subprocess_launcher_spawnv(launcher.get(), argv, &raw_error)};
  runtime::GErrorPtr spawn_error{raw_error};
  // A spawn failure, such as iw missing from PATH, returns nullopt. Its error is freed by
  // spawn_error.
  if (!child) co_return std::nullopt;

  // The deadline's cancellable cancels the communicate call once run_limit_ passes. That
  // cancellation makes communicate_finish below return false.
  runtime::Deadline deadline{run_limit_};
  GSubprocess* proc = child.get();
  auto finished = co_await runtime::gio(
      [proc](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        g_subprocess_communicate_async(proc, nullptr, cancellable, done, data);
      },
      deadline.cancellable());
  GBytes* raw_out = nullptr;
  GBytes* raw_err = nullptr;
  raw_error = nullptr;
  const bool communicated = g_subprocess_communicate_finish(proc, finished.get(), &raw_out, &raw_err, &raw_error);
  // The error and both byte buffers are wrapped at once, so each is released on every return path.
  runtime::GErrorPtr communicate_error{raw_error};
  runtime::GBytesPtr output{raw_out};
  runtime::GBytesPtr errors{raw_err};
  if (!communicated) {
    // Cut short by the limit: do not leave it running. GLib reaps it.
    g_subprocess_force_exit(proc);
    co_return std::nullopt;
  }
  // A run that exits with a nonzero status counts as failed, the same as a timeout.
  if (!g_subprocess_get_successful(proc)) co_return std::nullopt;
  co_return runtime::bytes_to_string(output.get());
}

}  // namespace bar
