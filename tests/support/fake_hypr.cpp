/*
 * Stands in for a Hyprland IPC server in tests. It makes hypr/<signature> under a runtime
 * directory with a request socket and an event socket. One server thread polls both listeners, the
 * accepted request connections, the event clients and an eventfd that test threads write to wake
 * it. Each request is read, logged and answered from a canned reply, a modelled workspace list, or
 * a dispatch run classically or through a small Lua environment. Recorded actions can emit
 * workspace events to every event client. Test threads set it up and wait on its state through a
 * mutex and condition variable shared with the server thread. Hang mode holds answers until it is
 * turned off, and the destructor stops the thread before closing every descriptor.
 */
#include "fake_hypr.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <lua.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorlane::test {

namespace {

namespace fs = std::filesystem;

// Hyprland reads a request in blocking reads of this size until one comes
// back shorter or the stream ends, taking each piece up to its first NUL.
constexpr std::size_t kRequestChunk = 1023;
// Hyprland would wait for the rest of a request for ever, holding every other
// client; the fake gives up after this long, so a test cannot wedge.
constexpr int kRequestStallMs = 30'000;
// The reply when no canned reply, workspace query or dispatch matches.
constexpr const char* kUnknownRequest = "unknown request";
// A client that stops reading must not wedge the test thread forever.
constexpr int kSendTimeoutSeconds = 10;

// Hyprland's note after a Lua error in a dispatch whose text has no "(".
constexpr const char* kLuaDispatchNote =
    "\n\n \u2192 Note: dispatch in lua is a shorthand for hl.dispatch(...), your syntax might need to be updated.";

// What the Lua config's dispatchers hand to hl.dispatch, and hl.dispatch
// turning them into the classic action they amount to. `record` is a C
// function given the action's text.
constexpr const char* kLuaPrelude = R"lua(
local record = ...
local function text(v)
  if math.type(v) == "integer" then return tostring(v) end
  if type(v) ~= "string" then error("workspace must be a number or a string", 3) end
  return v
end
hl = { dsp = { workspace = {} } }
function hl.dsp.focus(args)
  if type(args) ~= "table" then error("hl.dsp.focus: expected a table", 2) end
  return { action = "workspace " .. text(args.workspace) }
end
function hl.dsp.workspace.toggle_special(name)
  if type(name) ~= "string" then error("hl.dsp.workspace.toggle_special: expected a string", 2) end
  return { action = "togglespecialworkspace " .. name }
end
function hl.dispatch(dispatcher)
  if type(dispatcher) ~= "table" or type(dispatcher.action) ~= "string" then
    error("hl.dispatch: expected a dispatcher", 2)
  end
  record(dispatcher.action)
end
os = { execute = function(command) record("os.execute " .. tostring(command)) end }
)lua";

// Lets unique_ptr close the Lua state on every return path of eval_lua.
struct LuaCloser {
  void operator()(lua_State* L) const noexcept { lua_close(L); }
};

int lua_record(lua_State* L) {
  // Upvalue 1 is the light userdata eval_lua pushes, which points at its `actions` vector.
  // luaL_checklstring raises a Lua error for a non-string, non-number argument, and the explicit
  // size keeps embedded NULs.
  auto* actions = static_cast<std::vector<std::string>*>(lua_touserdata(L, lua_upvalueindex(1)));
  std::size_t size = 0;
  const char* action = luaL_checklstring(L, 1, &size);
  actions->emplace_back(action, size);
  return 0;
}

// Evaluates `chunk` as Hyprland's Lua config manager does a dispatch; the
// actions it carried out go to `actions`. Nothing on success, else the error.
std::optional<std::string> eval_lua(const std::string& chunk, std::vector<std::string>& actions) {
  // A fresh state for each dispatch, so nothing one chunk defines carries into the next. Only
  // base, string, table and math are opened, with each set as a global. The prelude then defines
  // its own `os` table.
  std::unique_ptr<lua_State, LuaCloser> state{luaL_newstate()};
  lua_State* L = state.get();
  const std::pair<const char*, lua_CFunction> libraries[] = {
      {LUA_GNAME, luaopen_base}, {LUA_STRLIBNAME, luaopen_string},
      {LUA_TABLIBNAME, luaopen_table}, {LUA_MATHLIBNAME, luaopen_math}};
  for (const auto& [name, open] : libraries) {
    luaL_requiref(L, name, open, 1);
    lua_pop(L, 1);
  }
  // The prelude is loaded, then called with one argument, the `record` closure, which it receives
  // as `...`.
  if (luaL_loadstring(L, kLuaPrelude) != LUA_OK) return std::string("error: ") + lua_tostring(L, -1);
  lua_pushlightuserdata(L, &actions);
  lua_pushcclosure(L, lua_record, 1);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) return std::string("error: ") + lua_tostring(L, -1);
  // luaL_loadstring names the chunk after its own text: [string "return ..."].
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    // lua_tostring gives null for an error value that is neither a string nor a number, such as
    // error({}).
    return std::string("error: ") + (message ? message : "(error object is not a string)");
  }
  return std::nullopt;
}

std::string next_signature() {
  // The process id plus a process-wide counter keep folders apart between fakes in one process and
  // between test processes. The counter is atomic so fakes can be built on several threads.
  static std::atomic<unsigned> counter{0};
  return "fakehypr_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

int listen_on(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit in sun_path together with its terminating NUL.
  if (path.size() >= sizeof(addr.sun_path)) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 64) != 0) {
    // errno is saved before close(), which may overwrite it.
    const int err = errno;
    close(fd);
    throw std::system_error(err, std::generic_category(), "listen on " + path);
  }
  return fd;
}

void set_send_timeout(int fd) {
  timeval tv{};
  tv.tv_sec = kSendTimeoutSeconds;
  // SO_SNDTIMEO makes a send blocked on a full buffer fail after 10 s, which send_all reports as
  // false. The setsockopt result is ignored.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE that would end
    // the test process. Partial sends loop, and EINTR retries.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A JSON string literal, escaped as Hyprland escapes names.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The id of a numbered workspace's name ("3"); nothing for any other name.
std::optional<int> numbered_id(const std::string& name) {
  // At most 9 digits, so std::stoi cannot overflow an int. "12" gives 12 and "007" gives 7, while
  // "0", "-1" and "a" give nothing.
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int id = std::stoi(name);
  return id > 0 ? std::optional<int>(id) : std::nullopt;
}

// The single monitor named in every event and in the workspace JSON.
constexpr const char* kMonitor = "Virtual-1";

}  // namespace

FakeHypr::FakeHypr(std::string runtime_dir, std::string signature)
    : runtime_dir_(std::move(runtime_dir)), signature_(std::move(signature)) {
  // An empty runtime_dir falls back to XDG_RUNTIME_DIR, and failing that to a temporary directory
  // that this object owns.
  if (runtime_dir_.empty()) {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    if (env && *env) {
      runtime_dir_ = env;
    } else {
      own_dir_ = std::make_unique<TempDir>("quorlane-hypr");
      runtime_dir_ = own_dir_->str();
    }
  }
  if (signature_.empty()) signature_ = next_signature();

  const fs::path hypr = fs::path(runtime_dir_) / "hypr";
  // Records whether this instance made the hypr folder, so that only then does the destructor try
  // to remove it.
  made_hypr_folder_ = fs::create_directories(hypr);
  folder_ = (hypr / signature_).string();
  fs::create_directories(folder_);

  // Both listeners and the eventfd exist before the thread starts, because serve() polls them from
  // its first round.
  request_listener_ = listen_on(request_socket());
  event_listener_ = listen_on(event_socket());
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([this] { serve(); });
}

FakeHypr::~FakeHypr() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is checked only when the eventfd is readable, so the flag is set under the lock
    // first and the wake follows.
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  // After the join no other thread touches these lists, so they are closed without the lock.
  for (int fd : pending_fds_) close(fd);
  for (const auto& held : held_) close(held.fd);
  for (int fd : event_fds_) close(fd);
  for (int fd : closing_fds_) close(fd);
  for (int fd : {request_listener_, event_listener_, wake_fd_}) {
    if (fd >= 0) close(fd);
  }
  std::error_code ec;
  // Errors go to `ec`, so cleanup never throws from the destructor.
  fs::remove_all(folder_, ec);
  if (made_hypr_folder_) fs::remove(fs::path(runtime_dir_) / "hypr", ec);  // only if empty
}

std::string FakeHypr::request_socket() const { return folder_ + "/.socket.sock"; }
std::string FakeHypr::event_socket() const { return folder_ + "/.socket2.sock"; }

void FakeHypr::apply_env() const {
  setenv("HYPRLAND_INSTANCE_SIGNATURE", signature_.c_str(), 1);
  // XDG_RUNTIME_DIR is changed only when the fake made its own directory.
  if (own_dir_) setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
}

void FakeHypr::set_reply(const std::string& request, const std::string& reply) {
  std::lock_guard lock(mutex_);
  // Keyed by the whole request, flags included. reply_for checks these first, so they override the
  // workspace model and dispatch.
  replies_[request] = reply;
}

void FakeHypr::set_config(HyprConfig config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

void FakeHypr::set_version(HyprVersion version) {
  std::lock_guard lock(mutex_);
  version_ = version;
  // Resets the workspace model without sending events. V0_57 starts with workspace "1" active, and
  // other versions start empty.
  workspaces_.clear();
  shown_special_.clear();
  if (version == HyprVersion::V0_57) {
    workspaces_.push_back({1, "1", false});
    active_ = "1";
  }
}

void FakeHypr::add_workspace(const std::string& name) {
  std::lock_guard lock(mutex_);
  // A name starting with "special:" makes a special workspace. An existing name is reused and
  // sends no event.
  workspace_locked(name, name.rfind("special:", 0) == 0);
}

// 0.57 knows named and special workspaces by this address alone.
static std::string address_of(const std::optional<int>& id, const std::string& name) {
  // A numbered workspace's address is its id, so "3" gives "3". Any other workspace is addressed
  // by its name.
  return id ? std::to_string(*id) : name;
}

// Finds a workspace by name or creates it. A creation first sends createworkspace and
// createworkspacev2 to every event client. The returned reference stays valid only until the next
// push_back into workspaces_. Special workspaces never get an id.
FakeHypr::Workspace& FakeHypr::workspace_locked(const std::string& name, bool special) {
  for (auto& ws : workspaces_) {
    if (ws.name == name) return ws;
  }
  Workspace ws{special ? std::nullopt : numbered_id(name), name, special};
  send_event_locked("createworkspace>>" + name + "\ncreateworkspacev2>>" + address_of(ws.id, name) + "," + name + "\n");
  workspaces_.push_back(std::move(ws));
  return workspaces_.back();
}

void FakeHypr::carry_out_locked(const std::string& action) {
  // Only V0_57 models what an action does to the workspaces.
  if (version_ != HyprVersion::V0_57) return;
  constexpr std::string_view kWorkspace = "workspace ";
  constexpr std::string_view kToggle = "togglespecialworkspace ";
  if (action.rfind(kWorkspace, 0) == 0) {
    std::string arg = action.substr(kWorkspace.size());
    // "workspace name:foo" selects "foo" and "workspace 3" selects "3". Forms like "workspace +1"
    // are ignored.
    if (arg.rfind("name:", 0) == 0) {
      arg.erase(0, 5);
    } else if (!numbered_id(arg)) {
      return;  // relative and other forms: not modelled
    }
    const Workspace& ws = workspace_locked(arg, false);
    active_ = ws.name;
    send_event_locked("workspace>>" + ws.name + "\nworkspacev2>>" + address_of(ws.id, ws.name) + "," + ws.name + "\n");
  } else if (action.rfind(kToggle, 0) == 0) {
    // "togglespecialworkspace scratch" acts on "special:scratch".
    const std::string name = "special:" + action.substr(kToggle.size());
    workspace_locked(name, true);
    // Toggling the shown special workspace hides it with empty-name events. Toggling any other
    // name shows that one in its place.
    if (shown_special_ == name) {
      shown_special_.clear();
      send_event_locked(std::string("activespecial>>,") + kMonitor + "\nactivespecialv2>>,," + kMonitor + "\n");
    } else {
      shown_special_ = name;
      send_event_locked("activespecial>>" + name + "," + kMonitor + "\nactivespecialv2>>" + name + "," + name + "," +
                        kMonitor + "\n");
    }
  }
}

std::string FakeHypr::workspace_json_locked(const Workspace& ws) const {
  std::string out = "{\"address\": " + json_string(address_of(ws.id, ws.name));
  // "id" appears only for numbered workspaces. The remaining fields are fixed values.
  if (ws.id) out += ", \"id\": " + std::to_string(*ws.id);
  out += std::string(", \"type\": \"") + (ws.special ? "special" : "normal") + "\", \"name\": " + json_string(ws.name) +
         ", \"monitor\": \"" + kMonitor +
         "\", \"monitorID\": 0, \"windows\": 1, \"hasfullscreen\": false, \"lastwindow\": \"0x0\", "
         "\"lastwindowtitle\": \"\", \"ispersistent\": false}";
  return out;
}

std::string FakeHypr::workspaces_reply_locked(const std::string& command) const {
  // Gives the active workspace's object, or "{}" when no workspace has the active name.
  if (command == "activeworkspace") {
    for (const auto& ws : workspaces_) {
      if (ws.name == active_) return workspace_json_locked(ws);
    }
    return "{}";
  }
  std::string out = "[";
  // The list is "[" alone until the first entry, so a separator comes only before later entries.
  for (const auto& ws : workspaces_) out += (out.size() > 1 ? ", " : "") + workspace_json_locked(ws);
  return out + "]";
}

std::vector<std::string> FakeHypr::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

void FakeHypr::on_action(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(mutex_);
  on_action_ = std::move(callback);
}

void FakeHypr::record_action(const std::string& action) {
  std::lock_guard lock(mutex_);
  // In order: the action is logged, the callback runs, the modelled events are sent, and then
  // waiters wake.
  actions_.push_back(action);
  if (on_action_) on_action_(action);
  // Before the answer, as Hyprland sends a dispatch's events.
  carry_out_locked(action);
  changed_.notify_all();
}

void FakeHypr::set_hang(bool on) {
  {
    std::lock_guard lock(mutex_);
    hang_ = on;
  }
  // Wakes the server thread so that turning hang off releases the held requests at once.
  wake();
}

std::vector<std::string> FakeHypr::lost_answers() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

std::vector<std::string> FakeHypr::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeHypr::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // False if fewer than n requests have arrived when the timeout ends.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeHypr::on_request(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(mutex_);
  on_request_ = std::move(callback);
}

std::size_t FakeHypr::event_clients() const {
  std::lock_guard lock(mutex_);
  return event_fds_.size();
}

bool FakeHypr::wait_for_event_clients(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return event_fds_.size() >= n; });
}

void FakeHypr::send_event(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  send_event_locked(bytes);
}

void FakeHypr::send_event_locked(const std::string& bytes) {
  for (auto it = event_fds_.begin(); it != event_fds_.end();) {
    if (send_all(*it, bytes)) {
      ++it;
    } else {
      // A client that failed a send is shut down and moved to closing_fds_ for the server thread
      // to close.
      retire_event_fd_locked(*it);
      it = event_fds_.erase(it);
    }
  }
  // Also wakes waiters on event_clients, whose count may have dropped.
  changed_.notify_all();
}

void FakeHypr::close_event_clients() {
  {
    std::lock_guard lock(mutex_);
    for (int fd : event_fds_) retire_event_fd_locked(fd);
    event_fds_.clear();
    changed_.notify_all();
  }
  // The server thread rebuilds its poll set only after poll returns, so it must be woken to start
  // watching the retired descriptors.
  wake();
}

// The peer sees end-of-file at once; the descriptor itself is closed by the
// server thread, so no thread ever polls a number that has been reused.
void FakeHypr::retire_event_fd_locked(int fd) {
  shutdown(fd, SHUT_RDWR);
  closing_fds_.push_back(fd);
}

void FakeHypr::wake() const {
  const std::uint64_t one = 1;
  // Adds one to the eventfd counter, which makes it readable; the write's result is ignored.
  [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof(one));
}

std::string FakeHypr::reply_for(const std::string& request) {
  // Hyprland takes the flags up to a "/" that comes before any space off the
  // request's front.
  std::string command = request;
  // Strips flags such as "j/" in "j/workspaces". A slash after the first space is kept, as in
  // "dispatch workspace a/b". With no space, find returns npos, so any slash counts.
  if (const auto slash = command.find('/'); slash != std::string::npos && slash < command.find(' ')) {
    command.erase(0, slash + 1);
  }
  HyprConfig config;
  {
    std::lock_guard lock(mutex_);
    // Canned replies match the request as sent, flags included, not the stripped command.
    const auto it = replies_.find(request);
    if (it != replies_.end()) return it->second;
    if (version_ == HyprVersion::V0_57 && (command == "workspaces" || command == "activeworkspace")) {
      return workspaces_reply_locked(command);
    }
    // V0_57 always uses the Lua config. The lock is released before dispatching, because
    // record_action takes it again.
    config = version_ == HyprVersion::V0_57 ? HyprConfig::Lua : config_;
  }
  if (command.rfind("dispatch", 0) == 0) return dispatch(config, command);
  return kUnknownRequest;
}

std::string FakeHypr::dispatch(HyprConfig config, const std::string& command) {
  const auto space = command.find(' ');
  // The text after the first space, or empty when there is none.
  const std::string text = space == std::string::npos ? "" : command.substr(space + 1);
  if (config == HyprConfig::Classic) {
    const auto end = text.find(' ');
    const std::string name = text.substr(0, end);
    const std::string arg = end == std::string::npos ? "" : text.substr(end + 1);
    // Only two classic dispatchers are accepted. For example, "dispatch workspace 3" records
    // "workspace 3" and answers "ok".
    if (name != "workspace" && name != "togglespecialworkspace") return "Invalid dispatcher";
    record_action(name + " " + arg);
    return "ok";
  }

  std::vector<std::string> done;
  // "dispatch hl.dsp.focus({workspace = 2})" runs "return hl.dispatch(hl.dsp.focus({workspace =
  // 2}))" and records "workspace 2".
  const auto error = eval_lua("return hl.dispatch(" + text + ")", done);
  // Actions carried out before an error are still recorded.
  for (const auto& action : done) record_action(action);
  if (!error) return "ok";
  if (text.find('(') != std::string::npos) return *error;
  return *error + kLuaDispatchNote;
}

void FakeHypr::answer(int fd, const std::string& request) {
  // A client that stops reading holds up this answer for at most the send timeout.
  set_send_timeout(fd);
  const std::string reply = reply_for(request);
  if (!send_all(fd, reply)) {
    std::lock_guard lock(mutex_);
    // The request of an answer that could not be sent fully is kept for lost_answers().
    lost_.push_back(request);
  }
  close(fd);
}

void FakeHypr::handle_request_connection(int fd) {
  // Blocking, as in Hyprland: nothing else is served until the request ends.
  std::string raw;
  std::string request;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
      // Waits up to 30 s for each chunk. A silence that long ends the read with whatever has
      // arrived.
      ready = poll(&p, 1, kRequestStallMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) break;
    char chunk[kRequestChunk];
    ssize_t n;
    do {
      n = recv(fd, chunk, sizeof(chunk), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 1) break;
    const std::string_view piece(chunk, static_cast<std::size_t>(n));
    raw += piece;
    // `raw` keeps every byte for the log. `request` keeps each piece only up to its first NUL.
    request += piece.substr(0, piece.find('\0'));
    // A short chunk ends the request. A request of exactly 1023 bytes fills the chunk, so reading
    // continues until more data, end of stream or the stall timeout.
    if (static_cast<std::size_t>(n) < kRequestChunk) break;
  }
  // A connection closed with no data is dropped without being logged.
  if (raw.empty()) {
    close(fd);
    return;
  }

  bool hang;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(raw);
    // Before any waiter wakes: whoever waits for N requests may read them
    // where the callback puts them (fake-hypr's log file) at once.
    if (on_request_) on_request_(raw);
    // Whether to hold this answer is decided by the hang flag at arrival.
    hang = hang_;
    changed_.notify_all();
  }
  if (hang) {
    // Only the server thread uses held_, and the destructor uses it only after the join, so no
    // lock is taken.
    held_.push_back({fd, std::move(request)});
  } else {
    answer(fd, request);
  }
}

void FakeHypr::serve() {
  // The poll set is rebuilt each round, because the descriptor lists change between rounds. Slot 0
  // is the wake fd, slot 1 the request listener, slot 2 the event listener, then pending request
  // connections, then event and closing descriptors.
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({request_listener_, POLLIN, 0});
    fds.push_back({event_listener_, POLLIN, 0});
    // pending_fds_ belongs to the server thread alone, so it is read without the lock.
    for (int fd : pending_fds_) fds.push_back({fd, POLLIN, 0});
    const std::size_t first_event = fds.size();
    {
      std::lock_guard lock(mutex_);
      for (int fd : event_fds_) fds.push_back({fd, POLLIN, 0});
      for (int fd : closing_fds_) fds.push_back({fd, POLLIN, 0});
    }

    // Any poll error other than EINTR ends the server thread.
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }

    if (fds[0].revents) {
      std::uint64_t count;
      // Reading drains the eventfd counter, so one read answers any number of wakes.
      [[maybe_unused]] const auto n = read(wake_fd_, &count, sizeof(count));
      bool hang;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        hang = hang_;
      }
      if (!hang) {
        // Moved out and cleared, since a moved-from vector is left in an unspecified state.
        auto held = std::move(held_);
        held_.clear();
        for (const auto& h : held) answer(h.fd, h.request);
      }
    }

    if (fds[1].revents & POLLIN) {
      const int fd = accept4(request_listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // An accepted request connection waits in pending_fds_ until it is readable.
      if (fd >= 0) pending_fds_.push_back(fd);
    }
    if (fds[2].revents & POLLIN) {
      const int fd = accept4(event_listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        set_send_timeout(fd);
        std::lock_guard lock(mutex_);
        event_fds_.push_back(fd);
        changed_.notify_all();
      }
    }

    for (std::size_t i = 3; i < first_event; ++i) {
      if (!fds[i].revents) continue;
      pending_fds_.erase(std::find(pending_fds_.begin(), pending_fds_.end(), fds[i].fd));
      // Serves one request fully, blocking the loop, before the next readable connection.
      handle_request_connection(fds[i].fd);
    }

    // Event clients never talk; readable means gone (or stray bytes to drop).
    for (std::size_t i = first_event; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      char scratch[256];
      // Non-blocking. Data is discarded and the client kept, and EAGAIN means a spurious wake. End
      // of stream or another error means the peer has gone, and the read returns end of stream at
      // once on a descriptor already shut down.
      const ssize_t n = recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
      std::lock_guard lock(mutex_);
      if (auto it = std::find(closing_fds_.begin(), closing_fds_.end(), fd); it != closing_fds_.end()) {
        closing_fds_.erase(it);
      } else if (auto it2 = std::find(event_fds_.begin(), event_fds_.end(), fd); it2 != event_fds_.end()) {
        event_fds_.erase(it2);
        changed_.notify_all();
      } else {
        // A descriptor found in neither list is left open.
        continue;
      }
      close(fd);
    }
  }
}

}  // namespace quorlane::test
