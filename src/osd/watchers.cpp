#include "osd/watchers.hpp"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "osd/parse.hpp"
#include "platform/child.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "runtime/handles.hpp"

namespace osd {

namespace {

using runtime::GErrorPtr;
using runtime::GObjectPtr;

constexpr std::size_t kReadBufferSize = 8192;
constexpr std::uint64_t kNoValue = std::numeric_limits<std::uint64_t>::max();

// Lines of a pipe, read through a fixed buffer. A line ends at a line feed,
// which is dropped with a carriage return right before it; text after the
// last line feed is a last line of its own.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  /// The next line, or nothing at the end of the output or on a read error.
  std::optional<std::string> next_line() {
    for (;;) {
      if (const std::size_t lf = pending_.find('\n'); lf != std::string::npos) {
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (eof_) {
        if (pending_.empty()) return std::nullopt;
        return std::exchange(pending_, {});
      }
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) {
        eof_ = true;
      } else {
        pending_.append(buffer_.data(), static_cast<std::size_t>(n));
      }
    }
  }

 private:
  int fd_;
  bool eof_ = false;
  std::string pending_;
  std::array<char, kReadBufferSize> buffer_{};
};

// Starts pactl with `argv` (ending in nullptr) in our environment plus
// LC_ALL=C: pactl translates its event lines and its mute answer ("Ereignis
// »ändern« auf Ziel #0", "Mute: nein"), and what is read here is the English
// text. `launcher` comes from platform::child. Nothing when it cannot be
// started.
GObjectPtr<GSubprocess> start_pactl(GObjectPtr<GSubprocessLauncher> launcher, const char* const* argv) {
  g_subprocess_launcher_setenv(launcher.get(), "LC_ALL", "C", TRUE);
  GError* raw = nullptr;
  GObjectPtr<GSubprocess> process{g_subprocess_launcher_spawnv(launcher.get(), argv, &raw)};
  GErrorPtr error{raw};
  return process;
}

// Runs `pactl ARGUMENT @DEFAULT_SINK@` to completion with standard input on
// the null device; its standard output, or nothing when it cannot be run.
// Standard error is captured so that it never reaches ours, then ignored, as
// is the exit status.
std::optional<std::string> run_pactl(const char* argument) {
  const char* const argv[] = {"pactl", argument, "@DEFAULT_SINK@", nullptr};
  GObjectPtr<GSubprocess> process = start_pactl(
      platform::child::launcher(
          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)),
      argv);
  if (!process) return std::nullopt;

  GErrorPtr error;
  GError* raw = nullptr;
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  const bool ok = g_subprocess_communicate(process.get(), nullptr, nullptr, &out, &err, &raw);
  error.reset(raw);
  runtime::GBytesPtr output{out};
  runtime::GBytesPtr errors{err};
  if (!ok) return std::nullopt;
  return runtime::bytes_to_string(output.get());
}

// The number a sysfs file holds; nothing when it cannot be read or is not one.
std::optional<std::uint64_t> read_u64(const std::filesystem::path& path) {
  const auto text = platform::files::read_trimmed_file(path.string());
  return text ? platform::text::parse_u64(*text) : std::nullopt;
}

// The first entry that listing the folder yields, in directory order.
std::optional<std::filesystem::path> first_entry(const std::filesystem::path& dir) {
  const auto names = platform::files::list_folder(dir.string());
  if (!names || names->empty()) return std::nullopt;
  return dir / names->front();
}

}  // namespace

void watch_volume(OsdSender sender) {
  // Standard input stays ours; pactl's complaints must not land on our
  // standard error, which carries fault messages only. pactl is bound to
  // this thread, which reads it for as long as it runs: it ends when the
  // thread or the whole shell does, even if no event ever comes.
  const char* const argv[] = {"pactl", "subscribe", nullptr};
  GObjectPtr<GSubprocess> subscribe = start_pactl(
      platform::child::bound_launcher(static_cast<GSubprocessFlags>(
          G_SUBPROCESS_FLAGS_STDIN_INHERIT | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)),
      argv);
  if (!subscribe) return;

  GInputStream* out = g_subprocess_get_stdout_pipe(subscribe.get());
  LineReader lines(g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(out)));
  while (auto line = lines.next_line()) {
    if (!platform::text::is_valid_utf8(*line)) break;
    if (!is_sink_change_line(*line)) continue;

    const auto volume_text = run_pactl("get-sink-volume");
    if (!volume_text) continue;
    const auto mute_text = run_pactl("get-sink-mute");
    if (!mute_text) continue;
    const auto percent = parse_volume_percent(*volume_text);
    if (!percent) continue;
    // A failed send means the OSD loop is gone; the stream is still read so
    // that pactl never blocks on a full pipe.
    sender.send_blocking(Volume{parse_muted(*mute_text), *percent});
  }
  // pactl has ended, or (a line that is not UTF-8, a read error) may still
  // run. Dropping the subprocess closes our end of the pipe, but pactl
  // ignores SIGPIPE itself and would write on into it: the end of this
  // thread is what ends it. GLib reaps it.
}

BrightnessWatcher::BrightnessWatcher(std::filesystem::path backlight_dir, std::chrono::milliseconds poll_period)
    : backlight_dir_(std::move(backlight_dir)), poll_period_(poll_period) {}

void BrightnessWatcher::run(OsdSender sender, std::stop_token stop) const {
  const auto device = first_entry(backlight_dir_);
  if (!device) return;
  const auto brightness_file = *device / "brightness";
  const auto max = read_u64(*device / "max_brightness");
  if (!max || *max == 0) return;

  std::uint64_t last = read_u64(brightness_file).value_or(kNoValue);

  std::mutex mutex;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    if (const auto current = read_u64(brightness_file); current && *current != last) {
      sender.send_blocking(Brightness{brightness_percent(*current, *max)});
      last = *current;
    }
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, poll_period_, [] { return false; });
  }
}

void watch_brightness(OsdSender sender) { BrightnessWatcher{}.run(std::move(sender)); }

}  // namespace osd
