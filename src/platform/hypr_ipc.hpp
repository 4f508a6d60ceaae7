#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/handles.hpp"
#include "runtime/task.hpp"

/// Client of Hyprland's two IPC sockets: one connection per request on
/// ".socket.sock", and the line-oriented event stream on ".socket2.sock".
namespace platform::hypr {

/// How long a request may take before it counts as failed. The compositor
/// answers in microseconds; a hung one must not hold up the caller.
inline constexpr std::chrono::milliseconds kRequestLimit{1000};

/// Event lines longer than this are skipped whole: no event of interest
/// comes near it, and the buffer must not grow without bound.
inline constexpr std::size_t kMaxEventLine = 64 * 1024;

/// $XDG_RUNTIME_DIR (else /run/user/$UID) + "/hypr/" + $HYPRLAND_INSTANCE_SIGNATURE,
/// or nothing when the signature is unset or the folder does not exist.
std::optional<std::string> instance_dir();

/// Sends `request` unchanged, shuts down the connection's sending side so
/// that the compositor sees where the request ends, and reads the reply until
/// the compositor closes the connection, blocking the calling thread for at most `limit`. Nothing
/// on any failure (no compositor, refused, timed out, broken).
std::optional<std::string> request_blocking(std::string_view request,
                                            std::chrono::milliseconds limit = kRequestLimit);

/// The same, awaited on the calling task's context without blocking it.
runtime::Async<std::optional<std::string>> request(std::string request,
                                                   std::chrono::milliseconds limit = kRequestLimit);

/// The compositor's event socket, read one line at a time.
class EventStream {
 public:
  /// Connects; nullptr when the socket cannot be reached.
  static runtime::Async<std::unique_ptr<EventStream>> connect();

  /// The next complete line, without its "\n". Nothing at the end of the
  /// stream or on a read error; a partial line cut off by the end is dropped.
  runtime::Async<std::optional<std::string>> next_line();

  explicit EventStream(runtime::GObjectPtr<GSocketConnection> connection);

 private:
  runtime::GObjectPtr<GSocketConnection> connection_;
  std::string buffer_;
  bool skipping_ = false;  // inside an over-long line, dropping until its end
};

}  // namespace platform::hypr
