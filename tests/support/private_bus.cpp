#include "private_bus.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>

#include <gio/gio.h>

namespace quorlane::test {

namespace {

const char* env_name(PrivateBus::Kind kind) {
  return kind == PrivateBus::Kind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
}

// True once `pid` has exited. A zombie counts: it is reaped by whoever
// adopted it, which is us only when this process is a subreaper.
bool exited(pid_t pid) {
  if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(stat_file, stat);
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] == 'Z';
}

// The daemon forks away from us, so it is usually not our child: poll until
// it is gone.
void stop_foreign_process(pid_t pid) {
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return;
  for (int i = 0; i < 200; ++i) {
    if (exited(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
}

}  // namespace

PrivateBus::PrivateBus(Kind kind) : kind_(kind) {
  gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                   const_cast<gchar*>("--fork"), const_cast<gchar*>("--print-address=1"),
                   const_cast<gchar*>("--print-pid=1"), nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool spawned = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                                    &err, &status, &error);
  std::string output = out ? out : "";
  std::string errors = err ? err : "";
  g_free(out);
  g_free(err);
  if (!spawned) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot start dbus-daemon: " + message);
  }
  const auto newline = output.find('\n');
  if (status != 0 || newline == std::string::npos) {
    throw std::runtime_error("dbus-daemon failed: " + errors);
  }
  address_ = output.substr(0, newline);
  pid_ = static_cast<pid_t>(std::atol(output.c_str() + newline + 1));
  if (address_.empty() || pid_ <= 0) {
    stop_foreign_process(pid_);
    throw std::runtime_error("unexpected dbus-daemon output: " + output);
  }

  if (const char* old = std::getenv(env_name(kind_))) previous_env_ = old;
  setenv(env_name(kind_), address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
  // GIO's shared bus connection raises SIGTERM in this process when its bus
  // goes away (exit-on-close), which would kill the test binary at teardown.
  // g_bus_get_sync hands out that shared connection (making it if needed).
  const char* current = std::getenv(env_name(kind_));
  if (current && address_ == current) {
    const GBusType type = kind_ == Kind::Session ? G_BUS_TYPE_SESSION : G_BUS_TYPE_SYSTEM;
    if (GDBusConnection* shared = g_bus_get_sync(type, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
  }
  stop_foreign_process(pid_);
  if (previous_env_) {
    setenv(env_name(kind_), previous_env_->c_str(), 1);
  } else {
    unsetenv(env_name(kind_));
  }
}

}  // namespace quorlane::test
