/*
 * Starts a headless sway compositor as a child process, waits for its Wayland and IPC sockets to
 * appear in its runtime folder, and then points this process's Wayland clients at it through the
 * environment. As root, sway is launched through setpriv under a fixed uid/gid, and clients use a
 * second runtime folder. Short-lived helper clients (grim, swaymsg) are spawned with adjusted
 * environments. The destructor stops sway and restores the two variables the constructor replaced.
 */
#include "headless_sway.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

extern char** environ;

namespace quorlane::test {

namespace {

namespace fs = std::filesystem;

// The uid and gid that setpriv switches sway to when the test runs as root; sway's runtime folder
// is chowned to them.
constexpr uid_t kSwayUid = 65534;
constexpr gid_t kSwayGid = 65534;
// sway is normally ready in about 0.1 s; this is for a loaded machine.
constexpr auto kStartTimeout = std::chrono::seconds(20);

const char* const kConfig =
    "xwayland disable\n"
    "output HEADLESS-1 resolution 1280x720 position 0 0\n";

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Waits for our own child, escalating to SIGKILL if it ignores SIGTERM.
void stop_child(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // 500 polls of 10 ms give the child about five seconds to exit on SIGTERM before it gets
  // SIGKILL.
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Copies this process's environment, drops each entry whose name matches an override, then appends
// the overrides; matching on "NAME=" keeps an entry such as WAYLAND_DISPLAY_X from being dropped
// for WAYLAND_DISPLAY.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : overrides) {
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The returned pointers point into `strings`, which must outlive the result and must not be
// resized; the trailing null ends the list, as argv and envp require.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs a short-lived client of this sway; returns its exit status, or -1.
int run_client(std::vector<std::string> argv, const std::vector<std::pair<std::string, std::string>>& env) {
  auto envs = environment_with(env);
  auto c_argv = c_strings(argv);
  auto c_env = c_strings(envs);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, c_argv.data(), c_env.data(), static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN),
                    nullptr, nullptr, nullptr, nullptr, &status, &error)) {
    std::cerr << argv[0] << ": " << (error ? error->message : "cannot run") << '\n';
    g_clear_error(&error);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

HeadlessSway::HeadlessSway() {
  const bool as_root = geteuid() == 0;
  // sway's allocator needs a world-writable /dev/shm to share buffers.
  struct stat shm {};
  if (as_root && stat("/dev/shm", &shm) == 0 && (shm.st_mode & 07777) != 01777) chmod("/dev/shm", 01777);

  const fs::path sway_runtime = dir_ / "sway-runtime";
  const fs::path client_runtime = dir_ / "client-runtime";
  const fs::path config = dir_ / "sway.conf";
  const fs::path log_file = dir_ / "sway.log";
  // sway (as nobody) must traverse our folder to reach its runtime dir and config.
  chmod(dir_.path().c_str(), 0711);
  fs::create_directory(sway_runtime);
  fs::create_directory(client_runtime);
  chmod(sway_runtime.c_str(), 0700);
  chmod(client_runtime.c_str(), 0700);
  // Only sway's folder is handed over; the client folder stays owned by the test process.
  if (as_root && chown(sway_runtime.c_str(), kSwayUid, kSwayGid) != 0) {
    throw std::runtime_error("cannot chown " + sway_runtime.string());
  }
  dir_.write_file("sway.conf", kConfig);
  chmod(config.c_str(), 0644);

  std::vector<std::string> argv;
  // As root, the command becomes setpriv with the uid, the gid and no supplementary groups,
  // followed by "sway -c <config>"; otherwise it is just the sway part.
  if (as_root) {
    argv = {"setpriv", "--reuid=" + std::to_string(kSwayUid), "--regid=" + std::to_string(kSwayGid),
            "--clear-groups"};
  }
  argv.insert(argv.end(), {"sway", "-c", config.string()});
  // A clean environment: the test's own WAYLAND_DISPLAY or DBUS_* must not
  // leak into sway, which would then nest or talk to the wrong bus.
  std::vector<std::string> env = {
      "PATH=" + get_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin"),
      "HOME=" + sway_runtime.string(),
      "XDG_RUNTIME_DIR=" + sway_runtime.string(),
      "WLR_BACKENDS=headless",
      "WLR_RENDERER=pixman",
      "WLR_LIBINPUT_NO_DEVICES=1",
  };
  auto c_argv = c_strings(argv);
  auto c_env = c_strings(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin comes from /dev/null, and stdout and stderr both go to the truncated sway.log, which
  // log() reads for failure messages; the dup2 must follow the open.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int rc = posix_spawnp(&pid_, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start sway: ") + std::strerror(rc));

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // Polls every 20 ms until both sockets exist; either may appear first, so a name found in one
  // pass is kept for the next.
  while (display_.empty() || ipc_socket_.empty()) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sway_runtime, ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_socket(ec)) continue;
      if (name.rfind("wayland-", 0) == 0) display_ = entry.path().string();
      if (name.rfind("sway-ipc.", 0) == 0) ipc_socket_ = entry.path().string();
    }
    if (!display_.empty() && !ipc_socket_.empty()) break;
    int status = 0;
    const bool exited = waitpid(pid_, &status, WNOHANG) == pid_;
    if (exited || std::chrono::steady_clock::now() >= deadline) {
      // An exited child was just reaped by waitpid, so pid_ becomes -1 and stop_child skips it;
      // the log is read before a still-running sway is stopped.
      if (exited) pid_ = -1;
      const std::string message = "headless sway did not start; its log:\n" + log();
      stop_child(pid_);
      throw std::runtime_error(message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The environment changes only after sway is up, so a throwing constructor leaves it untouched;
  // the saved values let the destructor restore it.
  previous_display_ = get_env("WAYLAND_DISPLAY");
  previous_runtime_ = get_env("XDG_RUNTIME_DIR");
  setenv("WAYLAND_DISPLAY", display_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", client_runtime.c_str(), 1);
}

HeadlessSway::~HeadlessSway() {
  stop_child(pid_);
  restore_env("WAYLAND_DISPLAY", previous_display_);
  restore_env("XDG_RUNTIME_DIR", previous_runtime_);
}

bool HeadlessSway::screenshot(const std::filesystem::path& png) const {
  // Both variables are passed explicitly, so grim reaches this instance even after another
  // HeadlessSway has overwritten the process environment.
  return run_client({"grim", png.string()},
                    {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", client_runtime_dir()}}) == 0;
}

// args is split on whitespace with no quoting, so "output HEADLESS-1 scale 2" becomes four
// arguments after "-s <socket>".
int HeadlessSway::swaymsg(const std::string& args) const {
  std::vector<std::string> argv = {"swaymsg", "-s", ipc_socket_};
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  return run_client(argv, {{"SWAYSOCK", ipc_socket_}});
}

std::string HeadlessSway::log() const {
  std::ifstream in(dir_ / "sway.log");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace quorlane::test
