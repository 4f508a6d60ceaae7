#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace quorlane::test {

/// Which configuration the fake compositor runs with; it decides how a
/// "dispatch" request is read, as in Hyprland 0.55 and later.
enum class HyprConfig {
  /// hyprlang: "dispatch NAME ARG" runs the dispatcher NAME with ARG (the
  /// rest of the request); an unknown NAME is answered "Invalid dispatcher".
  Classic,
  /// Lua: the text after "dispatch " is evaluated by a real Lua interpreter
  /// as the chunk `return hl.dispatch(TEXT)`, answered "ok", or the Lua error
  /// as Hyprland words it (error: [string "return hl.dispatch(..."]:1: ...
  /// plus its note on dispatch syntax when TEXT has no "(").
  Lua,
};

/// Which Hyprland the fake compositor answers as.
enum class HyprVersion {
  /// 0.55 and 0.56: replies come only from set_reply(), events only from
  /// send_event().
  V0_55,
  /// 0.57: a Lua config whatever set_config() says (0.57 has no other), and
  /// workspaces kept by the compositor itself: "j/workspaces" and
  /// "j/activeworkspace" are answered from them (unless set_reply() gave a
  /// reply) in 0.57's form, where named and special workspaces have no "id"
  /// but an "address" and a "type"; a workspace dispatch switches to or
  /// toggles one, creating it when missing, and sends the events 0.57 sends,
  /// with the address where older versions put the id.
  V0_57,
};

/// A stand-in for Hyprland's IPC, served on a thread of its own.
///
/// Under RUNTIME/hypr/SIGNATURE/ it listens on ".socket.sock" (one request per
/// connection, read as Hyprland reads it: blocking reads of 1023 bytes until
/// one is shorter or the stream ends, each taken up to its first NUL; then it
/// writes the reply and closes) and ".socket2.sock" (events: whatever
/// send_event() is given goes to every connected client as is). Like
/// Hyprland, it serves nobody else while a request has not ended.
///
/// Dispatch requests without a reply of their own are carried out as the
/// configuration says (Lua unless set otherwise); the workspace dispatchers
/// of both forms are known ("workspace", "togglespecialworkspace";
/// hl.dsp.focus({ workspace = ... }), hl.dsp.workspace.toggle_special(NAME)).
/// Lua dispatches see the dsp table, hl.dispatch and the base, string, table
/// and math libraries; os.execute is a tripwire that only records its command.
///
/// RUNTIME is the folder given to the constructor; when empty, the current
/// $XDG_RUNTIME_DIR (GTK clients need that variable too, so the two share it),
/// and when that is unset too, a TempDir of its own. The destructor removes
/// hypr/SIGNATURE (and hypr/ if that leaves it empty), never RUNTIME itself.
///
/// All methods are thread-safe.
class FakeHypr {
public:
  explicit FakeHypr(std::string runtime_dir = "", std::string signature = "");
  ~FakeHypr();
  FakeHypr(const FakeHypr&) = delete;
  FakeHypr& operator=(const FakeHypr&) = delete;

  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& signature() const { return signature_; }
  std::string request_socket() const;
  std::string event_socket() const;

  /// Sets HYPRLAND_INSTANCE_SIGNATURE, and XDG_RUNTIME_DIR only when the
  /// runtime folder is this object's own. Not restored: pair with ScopedEnv
  /// when that matters.
  void apply_env() const;

  /// The reply for an exact request (e.g. "j/workspaces"); requests with no
  /// reply set get "unknown request", like Hyprland's answer to a bad command.
  void set_reply(const std::string& request, const std::string& reply);
  /// How dispatch requests are read from now on.
  void set_config(HyprConfig config);
  /// Which version to answer as; switching to 0.57 starts with workspace 1,
  /// active, on the monitor "Virtual-1".
  void set_version(HyprVersion version);
  /// 0.57: a workspace as a window opening on it makes it ("3": numbered,
  /// "special:NAME": special, anything else named), announced with 0.57's
  /// events. Nothing when it exists already.
  void add_workspace(const std::string& name);
  /// While on, requests are read and recorded but neither answered nor closed.
  /// Turning it off answers the held requests with the replies set by then.
  void set_hang(bool on);

  /// Every request received so far, in order of arrival, with every byte
  /// the client sent (NULs included).
  std::vector<std::string> requests() const;
  /// The requests, as the compositor read them, whose answer could not be
  /// sent because the client had gone.
  std::vector<std::string> lost_answers() const;
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout);
  /// Called on the server thread with each request as it arrives, under the
  /// server's lock and before `wait_for_requests` sees it: the callback must
  /// not call back into this object.
  void on_request(std::function<void(const std::string&)> callback);

  /// Every dispatch carried out, in order, as the classic dispatcher and
  /// argument it amounts to ("workspace 5", "workspace name:web",
  /// "togglespecialworkspace scratch"), and "os.execute CMD" for every call of
  /// the tripwire.
  std::vector<std::string> actions() const;
  /// Called on the server thread with each action, under the server's lock.
  void on_action(std::function<void(const std::string&)> callback);

  std::size_t event_clients() const;
  bool wait_for_event_clients(std::size_t n, std::chrono::milliseconds timeout);
  /// Writes `bytes` as they are (no newline added) to every event client; a
  /// client that has gone is dropped. Returns once the bytes are in the
  /// kernel's buffers.
  void send_event(const std::string& bytes);
  /// Closes every event connection, as a compositor that went away would.
  void close_event_clients();

private:
  struct Held {
    int fd;
    std::string request;
  };

  void serve();
  void wake() const;
  void handle_request_connection(int fd);
  void answer(int fd, const std::string& request);
  std::string reply_for(const std::string& request);
  std::string dispatch(HyprConfig config, const std::string& command);
  void record_action(const std::string& action);
  struct Workspace {
    std::optional<int> id;  // numbered ones only
    std::string name;
    bool special = false;
  };
  std::string workspace_json_locked(const Workspace& ws) const;
  std::string workspaces_reply_locked(const std::string& command) const;
  Workspace& workspace_locked(const std::string& name, bool special);
  void carry_out_locked(const std::string& action);
  void send_event_locked(const std::string& bytes);
  void retire_event_fd_locked(int fd);

  std::unique_ptr<TempDir> own_dir_;
  std::string runtime_dir_;
  std::string signature_;
  std::string folder_;
  bool made_hypr_folder_ = false;

  int request_listener_ = -1;
  int event_listener_ = -1;
  int wake_fd_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_; written by the caller's thread and the server thread.
  std::map<std::string, std::string> replies_;
  std::vector<std::string> requests_;
  std::vector<int> event_fds_;
  std::vector<int> closing_fds_;  // shut down, closed by the server thread
  std::function<void(const std::string&)> on_request_;
  std::vector<std::string> actions_;
  std::vector<std::string> lost_;
  std::function<void(const std::string&)> on_action_;
  HyprConfig config_ = HyprConfig::Lua;
  HyprVersion version_ = HyprVersion::V0_55;
  std::vector<Workspace> workspaces_;  // in the order Hyprland lists them
  std::string active_;                 // name of the active workspace
  std::string shown_special_;          // name of the special workspace shown, if any
  bool hang_ = false;
  bool stopping_ = false;
  // Touched by the server thread only.
  std::vector<int> pending_fds_;
  std::vector<Held> held_;

  std::thread thread_;
};

}  // namespace quorlane::test
