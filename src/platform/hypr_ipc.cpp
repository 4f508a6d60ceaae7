/*
 * Talks to the compositor over two UNIX sockets in its per-instance runtime folder.
 * request_blocking uses a non-blocking socket and poll against one deadline; request takes the
 * same steps with GIO calls awaited in a coroutine, one Deadline's cancellable bounding the whole
 * exchange. Both send the request, shut down the writing side and collect the reply until the peer
 * closes. EventStream keeps one connection to the event socket and splits what it reads into
 * lines, holding a partial line in its buffer between reads.
 */
#include "platform/hypr_ipc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/await.hpp"

namespace platform::hypr {

using runtime::GErrorPtr;
using runtime::GObjectPtr;

std::optional<std::string> instance_dir() {
  const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
  if (!signature) return std::nullopt;
  std::string dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) {
    dir = xdg;
  } else if (const char* uid = std::getenv("UID")) {
    dir = std::string("/run/user/") + uid;
  } else {
    // UID is a shell variable that is rarely exported; the real uid is what it holds.
    dir = "/run/user/" + std::to_string(getuid());
  }
  // For example XDG_RUNTIME_DIR=/run/user/1000 and the signature abc give /run/user/1000/hypr/abc.
  dir += "/hypr/";
  dir += signature;
  struct stat st {};
  // A path that exists but is not a folder counts as no instance.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return dir;
}

namespace {

std::optional<std::string> socket_path(const char* name) {
  auto dir = instance_dir();
  if (!dir) return std::nullopt;
  return *dir + "/" + name;
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Recomputed on each pass, so a retry after EINTR never waits past the deadline; duration_cast
    // truncates, so less than one millisecond left counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::optional<std::string> request_blocking(std::string_view request, std::chrono::milliseconds limit) {
  // One deadline covers connecting, sending and receiving together, not each step apart.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto path = socket_path(".socket.sock");
  if (!path) return std::nullopt;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, which the memcpy below copies, so a path of
  // exactly sizeof(sun_path) bytes is refused.
  if (path->size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, path->c_str(), path->size() + 1);

  // Non-blocking, so that every step waits through wait_for and the deadline; UniqueFd closes the
  // socket on every return.
  runtime::UniqueFd fd{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (fd.get() < 0) return std::nullopt;
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // A connect that cannot finish at once reports EINPROGRESS or EAGAIN; once the socket is
    // writable, SO_ERROR holds the outcome.
    if (errno != EAGAIN && errno != EINPROGRESS) return std::nullopt;
    if (!wait_for(fd.get(), POLLOUT, deadline)) return std::nullopt;
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
  }

  std::size_t written = 0;
  while (written < request.size()) {
    if (!wait_for(fd.get(), POLLOUT, deadline)) return std::nullopt;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE; a partial send
    // only advances `written`.
    ssize_t n = send(fd.get(), request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    written += static_cast<std::size_t>(n);
  }
  // Hyprland reads a request 1023 bytes at a time and takes a full read as
  // a sign that more follows: without the end of the stream, a request whose length
  // is a multiple of 1023 would hold it (and every other client) until we
  // give up.
  // A peer that has already closed is found out by the reads below.
  shutdown(fd.get(), SHUT_WR);

  std::string reply;
  char buf[8192];
  for (;;) {
    if (!wait_for(fd.get(), POLLIN, deadline)) return std::nullopt;
    ssize_t n = recv(fd.get(), buf, sizeof(buf), 0);
    // Zero is the peer closing: the reply is complete, and it may be empty.
    if (n == 0) return reply;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    reply.append(buf, static_cast<std::size_t>(n));
  }
}

namespace {

// A null connection on failure or cancellation; the error is freed unread. `path` is taken by
// value so that it outlives the suspension.
runtime::Async<GObjectPtr<GSocketConnection>> connect_to(std::string path, GCancellable* cancellable) {
  GObjectPtr<GSocketClient> client{g_socket_client_new()};
  GObjectPtr<GSocketAddress> address{g_unix_socket_address_new(path.c_str())};
  auto res = co_await runtime::gio(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
        g_socket_client_connect_async(client.get(), G_SOCKET_CONNECTABLE(address.get()), c, cb, ud);
      },
      cancellable);
  GError* error = nullptr;
  // The lambda above captured client and address by reference; both stay in the coroutine frame
  // until this finish call.
  GObjectPtr<GSocketConnection> connection{g_socket_client_connect_finish(client.get(), res.get(), &error)};
  GErrorPtr owned{error};
  co_return connection;
}

// One read of up to `max` bytes; nothing on error, an empty text at the end.
runtime::Async<std::optional<std::string>> read_some(GInputStream* in, std::size_t max, GCancellable* cancellable) {
  auto res = co_await runtime::gio(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
        g_input_stream_read_bytes_async(in, max, G_PRIORITY_DEFAULT, c, cb, ud);
      },
      cancellable);
  GError* error = nullptr;
  runtime::GBytesPtr bytes{g_input_stream_read_bytes_finish(in, res.get(), &error)};
  GErrorPtr owned{error};
  if (!bytes) co_return std::nullopt;
  // An empty GBytes, which the stream gives at its end, becomes an empty string.
  co_return runtime::bytes_to_string(bytes.get());
}

}  // namespace

// `request` is taken by value because write_all reads its bytes after the coroutine has suspended.
runtime::Async<std::optional<std::string>> request(std::string request, std::chrono::milliseconds limit) {
  auto path = socket_path(".socket.sock");
  if (!path) co_return std::nullopt;
  runtime::Deadline deadline{limit};
  auto connection = co_await connect_to(*path, deadline.cancellable());
  if (!connection) co_return std::nullopt;

  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
  auto res = co_await runtime::gio(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
        g_output_stream_write_all_async(out, request.data(), request.size(), G_PRIORITY_DEFAULT, c, cb, ud);
      },
      deadline.cancellable());
  GError* error = nullptr;
  // No count of bytes written is asked for: a short write shows up as the error.
  gboolean ok = g_output_stream_write_all_finish(out, res.get(), nullptr, &error);
  GErrorPtr owned{error};
  if (!ok) co_return std::nullopt;
  // Ends the request, as above; never blocks.
  g_socket_shutdown(g_socket_connection_get_socket(connection.get()), FALSE, TRUE, nullptr);

  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
  std::string reply;
  for (;;) {
    // An empty chunk is the compositor closing the connection, which ends the reply.
    auto chunk = co_await read_some(in, 64 * 1024, deadline.cancellable());
    if (!chunk) co_return std::nullopt;
    if (chunk->empty()) co_return reply;
    reply += *chunk;
  }
}

EventStream::EventStream(GObjectPtr<GSocketConnection> connection) : connection_(std::move(connection)) {}

// The deadline bounds only connecting; next_line later waits with no limit.
runtime::Async<std::unique_ptr<EventStream>> EventStream::connect() {
  auto path = socket_path(".socket2.sock");
  if (!path) co_return nullptr;
  runtime::Deadline deadline{kRequestLimit};
  auto connection = co_await connect_to(*path, deadline.cancellable());
  if (!connection) co_return nullptr;
  co_return std::make_unique<EventStream>(std::move(connection));
}

runtime::Async<std::optional<std::string>> EventStream::next_line() {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_.get()));
  for (;;) {
    // For example, with the limit 65536, a line whose "\n" arrives after 70000 bytes overflows the
    // buffer below, sets skipping_ and is dropped, tail included, when its end comes; one of
    // exactly 65536 bytes is kept.
    auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      const bool too_long = skipping_ || end > kMaxEventLine;
      skipping_ = false;
      std::string line = buffer_.substr(0, end);
      // The "\n" goes with the line.
      buffer_.erase(0, end + 1);
      if (too_long) continue;
      co_return line;
    }
    if (buffer_.size() > kMaxEventLine) {
      skipping_ = true;
      buffer_.clear();
    }
    // No cancellable: this waits for as long as the stream stays open.
    auto chunk = co_await read_some(in, 16 * 1024, nullptr);
    // A partial line still in the buffer is dropped here.
    if (!chunk || chunk->empty()) co_return std::nullopt;
    buffer_ += *chunk;
  }
}

}  // namespace platform::hypr
