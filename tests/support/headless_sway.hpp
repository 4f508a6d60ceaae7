#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "temp_dir.hpp"

namespace quorlane::test {

/// A headless sway (one 1280x720 output, HEADLESS-1) for this process's GTK
/// clients. sway refuses to run as root, so as root it runs as uid/gid 65534
/// in a runtime folder of its own; the client side gets a separate root-owned
/// XDG_RUNTIME_DIR, since GTK will not open a display without one.
///
/// Sets WAYLAND_DISPLAY (the socket's absolute path) and XDG_RUNTIME_DIR for
/// the process and restores both in the destructor, which also stops sway and
/// removes every file. Throws std::runtime_error (with sway's log) if sway
/// does not come up.
class HeadlessSway {
public:
  HeadlessSway();
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  /// Absolute path of the Wayland socket (the WAYLAND_DISPLAY value).
  const std::string& wayland_display() const { return display_; }
  /// The root-owned runtime folder set as XDG_RUNTIME_DIR for clients.
  std::string client_runtime_dir() const { return (dir_ / "client-runtime").string(); }
  pid_t pid() const { return pid_; }

  /// Writes a PNG of the whole output with grim; false (and grim's message on
  /// stderr) on failure.
  bool screenshot(const std::filesystem::path& png) const;

  /// Runs `swaymsg` with the given arguments (e.g. "create_output") against
  /// this sway; returns its exit status.
  int swaymsg(const std::string& args) const;

  /// sway's own log so far, for failure messages.
  std::string log() const;

private:
  TempDir dir_{"quorlane-sway"};
  std::string display_;
  std::string ipc_socket_;
  pid_t pid_ = -1;
  std::optional<std::string> previous_display_;
  std::optional<std::string> previous_runtime_;
};

}  // namespace quorlane::test
